#pragma once
// The recording commands: record (a sermon from the microphone or this
// computer's audio, with a meter, until Enter), sermons (the transcribed
// ones) and sermon (one recording's details, shown or set).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/error.h"
#include "core/study/store.h"
#include "core/sync/handle.h"
#include "platform/recorder/recorder.h"

namespace tolvane::cli {

// The running sync engine as record uses it while it uploads.
class LiveUpload {
 public:
  virtual ~LiveUpload() = default;
  // The engine has claimed the library for the signed-in account.
  virtual bool claimed() = 0;
  // Wakes the engine; the store runs it after each outbox write.
  virtual std::function<void()> notifier() = 0;
  // The engine's status in its debug form ("Synced", "Offline(2)").
  virtual std::string status() = 0;
};

struct Upload {
  std::unique_ptr<study::StudyStore> store;
  std::unique_ptr<LiveUpload> engine;
};

// What record runs on; tests replace the recorder's input and the engine.
struct RecordSetup {
  // Gives the study database with a running engine when this device
  // uploads as it records; none otherwise.
  std::function<Result<std::optional<Upload>>(const std::filesystem::path&)> upload_library;
  recorder::Options recorder;
  std::chrono::milliseconds tick{250};
  std::chrono::milliseconds claim_limit{30'000};
  int input_fd = 0;  // where Enter is read
};

// The backend the engine talks to; the hosted one by default.
using MakeBackend = std::function<Result<std::unique_ptr<sync::Backend>>()>;

// Opens the study database (a failure ends the command); when this device
// is signed in and agreed to sync the library, starts the engine with the
// backend `make` gives and wires it to the database's outbox. None
// otherwise: the recording then waits for the window's next sync.
Result<std::optional<Upload>> upload_library(const std::filesystem::path& data_dir, const MakeBackend& make,
                                             const sync::Options& options = {});

// record on the hosted backend of TOLVANE_CONVEX_URL and the recorder's
// own input.
RecordSetup default_record_setup();

Result<void> record(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io,
                    RecordSetup setup = {});
void sermons(const std::filesystem::path& data_dir, Output io);
Result<void> sermon(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

// The meter: "▮" for min(√(level × 4), 1) × 30 marks.
std::string meter(float level);

}  // namespace tolvane::cli
