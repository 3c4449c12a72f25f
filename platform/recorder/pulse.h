#pragma once
// Audio from the PulseAudio server (or PipeWire's): a record stream on the
// default source (the microphone) or on the default sink's monitor (what
// this computer plays), float32 at the device's rate and channels, mixed to
// mono in the stream's callback and sent to the recorder's channel.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/recorder/audio.h"

namespace tolvane::recorder::pulse {

enum class Device : std::uint8_t { Microphone, Monitor };

class Tap {
 public:
  // Connects, checks the device and starts the stream. A stream that fails
  // or a server that goes away later sends `Failed`.
  static Result<std::unique_ptr<Tap>> open(Device device, std::shared_ptr<Channel> channel);
  ~Tap();
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

  // The device's sample rate.
  double rate() const { return rate_; }

  struct Impl;

 private:
  Tap(std::unique_ptr<Impl> impl, double rate);
  std::unique_ptr<Impl> impl_;
  double rate_ = 0;
};

// Whether libpulse can be loaded at all.
bool available();

// The applications now playing: the uncorked sink inputs'
// "application.name" as `application_name` gives it, in the server's order,
// without repeats; this process's own streams are passed over. Empty when
// the server cannot be reached.
std::vector<std::string> playing_applications();

// An application's name for a recording: a browser's or a call program's
// helper process ("Chromium Helper (Renderer)") counts as the program
// itself, so the name is cut before its first " Helper", then trimmed.
std::string application_name(std::string_view name);

}  // namespace tolvane::recorder::pulse
