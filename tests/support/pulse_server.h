#pragma once
// A PulseAudio daemon of our own for the recording tests: a null sink
// "speakers" (48 kHz stereo) and a 440 Hz sine source "mic" (44.1 kHz) on
// a private socket, no autospawn. Started and stopped by its process id.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include "tests/support/wait.h"

namespace tolvane::test {

class PulseServer {
 public:
  PulseServer() {
    char tmpl[] = "/tmp/tolvane-pulse-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::ofstream(dir_ / "client.conf") << "autospawn = no\n";
    std::ofstream(dir_ / "test.pa") << fmt::format(
        "load-module module-native-protocol-unix socket={}/native auth-anonymous=1\n"
        "load-module module-null-sink sink_name=speakers rate=48000 channels=2\n"
        "load-module module-sine-source source_name=mic rate=44100 frequency=440\n"
        "set-default-sink speakers\n"
        "set-default-source mic\n",
        dir_.string());
    ::setenv("PULSE_SERVER", fmt::format("unix:{}/native", dir_.string()).c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir_ / "client.conf").c_str(), 1);
    // The daemon wants a runtime folder of its own even as root.
    ::setenv("PULSE_RUNTIME_PATH", (dir_ / "runtime").c_str(), 1);
    ::setenv("PULSE_STATE_PATH", (dir_ / "state").c_str(), 1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string script = (dir_ / "test.pa").string();
      const std::string log = "--log-target=file:" + (dir_ / "log").string();
      ::execlp("pulseaudio", "pulseaudio", "-n", "-F", script.c_str(), "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--disable-shm=yes", "--system=false", log.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once pactl can talk to it (a few tenths of a second).
    ready_ = test_support::wait_until([&] { return pactl("info >/dev/null 2>&1") == 0; },
                                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
  }
  ~PulseServer() {
    kill();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ready() const { return ready_; }
  const std::filesystem::path& dir() const { return dir_; }
  int pactl(const std::string& args) const { return std::system(("pactl " + args).c_str()); }

  // Ends the daemon at once, as a crash would.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Plays a tone into "speakers" with paplay until `stop_playing`.
  void play(double seconds = 6) {
    const auto wav = dir_ / "tone.wav";
    std::system(fmt::format("ffmpeg -v quiet -y -f lavfi -i sine=frequency=1000:duration={} -ar 48000 -ac 2 '{}'",
                            seconds, wav.string())
                    .c_str());
    player_ = ::fork();
    if (player_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::execlp("paplay", "paplay", "--device=speakers", wav.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void stop_playing() {
    if (player_ <= 0) return;
    ::kill(player_, SIGTERM);
    ::waitpid(player_, nullptr, 0);
    player_ = -1;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  pid_t player_ = -1;
  bool ready_ = false;
};

}  // namespace tolvane::test
