/*
 * Captures sound from PulseAudio and hands it on as mono float samples. Opening a tap connects to
 * the server, looks up the default devices, reads the chosen device's format and starts a record
 * stream; after that the main loop's own thread runs the callbacks, which push into the channel.
 * Requests to the server are asynchronous: the caller sleeps on the loop, which frees its lock
 * meanwhile, and a callback must signal to wake it. Listing the playing applications makes a
 * short-lived connection of the same kind for one query.
 */
#include "platform/recorder/pulse.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include "core/unicode.h"

#ifdef TOLVANE_LAZY_LIBPULSE
#include "core/lazy_library.h"

extern "C" tolvane_lazy_library tolvane_lazy_libpulse_so_0;
#endif

namespace tolvane::recorder::pulse {

namespace {

// libpulse is opened on its first call (cmake/lazy_library.cmake), so no
// command that doesn't record loads it. Opening it here first turns a
// missing library into an error.
Result<void> loaded() {
#ifdef TOLVANE_LAZY_LIBPULSE
  if (auto opened = open_lazy_library(tolvane_lazy_libpulse_so_0); !opened)
    return fail(std::move(opened).error().context("loading libpulse"));
#endif
  return {};
}

// A connection to the server on a threaded main loop of its own. Every
// call on the context or a stream holds the loop's lock.
struct Connection {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  // The loop must be unlocked here, since stopping joins its thread. Once that thread is gone the
  // context can be dropped without the lock; the loop goes last because the context uses its API.
  // The null checks cover a connect that failed halfway.
  ~Connection() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }

  std::string error() const { return pa_strerror(pa_context_errno(context)); }

  static void on_state(pa_context*, void* self) {
    auto* c = static_cast<Connection*>(self);
    pa_threaded_mainloop_signal(c->loop, 0);
  }

  // Called unlocked; leaves the loop running and unlocked.
  Result<void> connect() {
    loop = pa_threaded_mainloop_new();
    if (!loop) return fail("couldn't start a PulseAudio main loop");
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tolvane");
    if (!context) return fail("couldn't make a PulseAudio context");
    pa_context_set_state_callback(context, &Connection::on_state, this);
    // Locked before the thread starts, so no state change falls between a check below and its
    // wait.
    pa_threaded_mainloop_lock(loop);
    if (pa_threaded_mainloop_start(loop) < 0) {
      pa_threaded_mainloop_unlock(loop);
      return fail("couldn't start a PulseAudio main loop");
    }
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
      // Copied before unlocking, while no other call can change the context's last error.
      std::string why = error();
      pa_threaded_mainloop_unlock(loop);
      return fail(Error(why).context("couldn't reach the sound server"));
    }
    for (;;) {
      auto state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        std::string why = error();
        pa_threaded_mainloop_unlock(loop);
        return fail(Error(why).context("couldn't reach the sound server"));
      }
      // Also woken by the steps in between, such as authorizing, so the state is read again each
      // time.
      pa_threaded_mainloop_wait(loop);
    }
    pa_threaded_mainloop_unlock(loop);
    return {};
  }

  // Runs an operation to its end; the callbacks signal the loop. Locked.
  void wait_for(pa_operation* op) {
    // No operation means the request could not be made. The caller's result then keeps its
    // defaults, an empty name or found = false, and that is what callers test.
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
  }
};

// Lives on the caller's stack while the loop's thread fills it, which works because wait_for
// blocks until the operation ends. The names are copied: libpulse's own are valid only during the
// callback.
struct ServerInfo {
  Connection* c = nullptr;
  std::string default_sink;
  std::string default_source;
};

struct DeviceInfo {
  Connection* c = nullptr;
  bool found = false;
  bool is_monitor = false;
  pa_sample_spec spec{};
};

}  // namespace

// The callbacks hold this object's address, so it stays in one place on the heap while its
// unique_ptr moves.
struct Tap::Impl {
  Connection connection;
  pa_stream* stream = nullptr;
  std::shared_ptr<Channel> channel;
  std::uint32_t channels = 1;
  bool ready = false;  // set once the stream runs: failures after it are sent
  // One failure is sent at most, though losing the server can fail both the context and the
  // stream.
  bool told = false;

  // The loop still runs here, so the callbacks are removed under its lock before anything they use
  // goes. The connection, a member, is destroyed after this body and so outlives the stream.
  ~Impl() {
    if (stream) {
      pa_threaded_mainloop_lock(connection.loop);
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_context_set_state_callback(connection.context, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      pa_threaded_mainloop_unlock(connection.loop);
    }
  }

  void tell(std::string text) {
    // Before `ready`, open() returns the failure itself, so a message would report it twice.
    if (!ready || told) return;
    told = true;
    channel->push(AudioMessage{AudioMessage::Kind::Failed, {}, std::move(text)});
  }

  static void on_read(pa_stream* s, std::size_t, void* self) {
    auto* t = static_cast<Impl*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Null data with a nonzero size is a hole in the stream: it yields no samples but must still
    // be dropped. A size of zero means the buffer is empty, and nothing is dropped.
    while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      if (data) {
        const std::size_t frames = bytes / (sizeof(float) * t->channels);
        std::vector<float> mono(frames);
        const auto* in = static_cast<const float*>(data);
        for (std::size_t f = 0; f < frames; ++f) {
          // The mean keeps the mix within the range of its channels: 0.2 and 0.6 give 0.4, not
          // 0.8.
          float sum = 0;
          for (std::uint32_t ch = 0; ch < t->channels; ++ch) sum += in[f * t->channels + ch];
          mono[f] = sum / static_cast<float>(t->channels);
        }
        if (!mono.empty()) t->channel->push(AudioMessage{AudioMessage::Kind::Samples, std::move(mono), {}});
      }
      pa_stream_drop(s);
    }
  }

  static void on_stream_state(pa_stream* s, void* self) {
    auto* t = static_cast<Impl*>(self);
    auto state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED) t->tell(fmt::format("the audio stream failed: {}", t->connection.error()));
    pa_threaded_mainloop_signal(t->connection.loop, 0);
  }

  // Takes over from Connection::on_state once there is a stream, and must signal as well because
  // open() may still be waiting.
  static void on_context_state(pa_context* c, void* self) {
    auto* t = static_cast<Impl*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
      t->tell(fmt::format("lost the sound server: {}", t->connection.error()));
    pa_threaded_mainloop_signal(t->connection.loop, 0);
  }
};

// Loads the library where it is opened lazily; whether a server is running is not asked.
bool available() { return loaded().has_value(); }

Result<std::unique_ptr<Tap>> Tap::open(Device device, std::shared_ptr<Channel> channel) {
  const bool mic = device == Device::Microphone;
  const std::string_view what = mic ? "couldn't open the microphone" : "couldn't read this computer's audio";
  if (auto api = loaded(); !api) {
    if (!mic) return fail("recording this computer's audio needs a sound server with an output device");
    return fail(std::move(api).error().context(std::string(what)));
  }
  auto impl = std::make_unique<Impl>();
  impl->channel = std::move(channel);
  Connection& c = impl->connection;
  if (auto connected = c.connect(); !connected)
    return fail(std::move(connected).error().context(std::string(what)));
  pa_threaded_mainloop_lock(c.loop);
  // Declared after `impl`, so an early return unlocks before ~Impl stops the loop.
  struct Unlock {
    Connection& c;
    ~Unlock() { pa_threaded_mainloop_unlock(c.loop); }
  } unlock{c};

  ServerInfo server{&c, {}, {}};
  c.wait_for(pa_context_get_server_info(
      c.context,
      [](pa_context*, const pa_server_info* i, void* self) {
        auto* s = static_cast<ServerInfo*>(self);
        if (i && i->default_sink_name) s->default_sink = i->default_sink_name;
        if (i && i->default_source_name) s->default_source = i->default_source_name;
        pa_threaded_mainloop_signal(s->c->loop, 0);
      },
      &server));

  DeviceInfo info{&c, false, false, {}};
  std::string source;
  if (mic) {
    if (!server.default_source.empty())
      c.wait_for(pa_context_get_source_info_by_name(
          c.context, server.default_source.c_str(),
          [](pa_context*, const pa_source_info* i, int eol, void* self) {
            auto* d = static_cast<DeviceInfo*>(self);
            // The callback runs once for the device and again with a nonzero eol and no info,
            // which must not overwrite what was found.
            if (eol == 0 && i) {
              d->found = true;
              d->is_monitor = i->monitor_of_sink != PA_INVALID_INDEX;
              d->spec = i->sample_spec;
            }
            pa_threaded_mainloop_signal(d->c->loop, 0);
          },
          &info));
    // Without a capture device the server offers a sink's monitor as the
    // default source: that is no microphone.
    if (!info.found || info.is_monitor) return fail("this computer has no microphone");
    source = server.default_source;
  } else {
    if (!server.default_sink.empty())
      c.wait_for(pa_context_get_sink_info_by_name(
          c.context, server.default_sink.c_str(),
          [](pa_context*, const pa_sink_info* i, int eol, void* self) {
            auto* d = static_cast<DeviceInfo*>(self);
            if (eol == 0 && i) {
              d->found = true;
              d->spec = i->sample_spec;
            }
            pa_threaded_mainloop_signal(d->c->loop, 0);
          },
          &info));
    if (!info.found) return fail("recording this computer's audio needs a sound server with an output device");
    // The server resolves this name itself; the sink was looked up to learn that one exists and
    // its format.
    source = "@DEFAULT_MONITOR@";
  }

  const char* starting = mic ? "couldn't start the microphone" : "couldn't start reading this computer's audio";
  // The device's own rate and channel count are kept. At least one channel, because on_read
  // divides by the count.
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, info.spec.rate, std::max<std::uint8_t>(1, info.spec.channels)};
  impl->channels = spec.channels;
  impl->stream = pa_stream_new(c.context, "Sermon recording", &spec, nullptr);
  if (!impl->stream) return fail(Error(c.error()).context(std::string(what)));
  pa_stream_set_state_callback(impl->stream, &Impl::on_stream_state, impl.get());
  pa_stream_set_read_callback(impl->stream, &Impl::on_read, impl.get());
  pa_context_set_state_callback(c.context, &Impl::on_context_state, impl.get());
  // About 100 ms a fragment: shorter ones left an idle monitor silent.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // In bytes: 48000 Hz stereo gives 4800 frames * 2 channels * 4 bytes = 38400.
  attr.fragsize = spec.rate / 10 * spec.channels * static_cast<std::uint32_t>(sizeof(float));
  if (pa_stream_connect_record(impl->stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    return fail(Error(c.error()).context(starting));
  for (;;) {
    auto state = pa_stream_get_state(impl->stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state))
      return fail(Error(c.error()).context(starting));
    pa_threaded_mainloop_wait(c.loop);
  }
  impl->ready = true;
  const double rate = spec.rate;
  return std::unique_ptr<Tap>(new Tap(std::move(impl), rate));
}

Tap::Tap(std::unique_ptr<Impl> impl, double rate) : impl_(std::move(impl)), rate_(rate) {}
// Defined here because deleting Impl needs its full definition.
Tap::~Tap() = default;

// "Player Helper (Renderer)" becomes "Player", so helper processes share one name with their
// application.
std::string application_name(std::string_view name) {
  if (const std::size_t helper = name.find(" Helper"); helper != std::string_view::npos) name = name.substr(0, helper);
  return std::string(unicode::trim(name));
}

// Any failure gives an empty list, the same as nothing playing.
std::vector<std::string> playing_applications() {
  std::vector<std::string> names;
  if (!loaded()) return names;
  Connection c;
  if (!c.connect()) return names;
  struct Listing {
    Connection* c;
    std::vector<std::string>* names;
    std::string own;
  } listing{&c, &names, std::to_string(::getpid())};
  pa_threaded_mainloop_lock(c.loop);
  c.wait_for(pa_context_get_sink_input_info_list(
      c.context,
      [](pa_context*, const pa_sink_input_info* i, int eol, void* self) {
        auto* l = static_cast<Listing*>(self);
        // A corked stream is paused, so it doesn't count as playing.
        if (eol == 0 && i && !i->corked) {
          const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
          const char* raw = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_NAME);
          const std::string name = raw ? application_name(raw) : std::string();
          // A stream without a process id is kept, as it can't be matched to this process.
          if (!name.empty() && !(pid && l->own == pid) &&
              std::find(l->names->begin(), l->names->end(), name) == l->names->end())
            l->names->push_back(name);
        }
        if (eol != 0) pa_threaded_mainloop_signal(l->c->loop, 0);
      },
      &listing));
  // Must come before `c` is destroyed, which stops the loop.
  pa_threaded_mainloop_unlock(c.loop);
  return names;
}

}  // namespace tolvane::recorder::pulse
