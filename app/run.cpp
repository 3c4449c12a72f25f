#include "app/run.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/cli/cli.h"
#include "app/window_entry.h"
#include "core/program_module.h"
#include "core/unicode.h"

namespace tolvane::app {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16'384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// The window lives in a module of its own, so a terminal command never
// loads its libraries.
Result<void> open_window(const fs::path& dir, Instant started) {
  auto entry = program_module_entry(WINDOW_MODULE, WINDOW_ENTRY);
  if (!entry) return fail(std::move(entry.error()).context("loading the window"));
  Result<void> result;
  reinterpret_cast<WindowEntry>(*entry)(dir, started, result);
  return result;
}

// Standard output for the commands, written to descriptor 1 and keeping
// the reason of the first write the system refused (a full disk, a
// file-size limit), so that the command can fail with it: "writing
// standard output: {reason}". Line by line to a terminal, in blocks
// elsewhere, as the C library does.
class StandardOutput final : public std::streambuf {
 public:
  StandardOutput() : line_by_line_(::isatty(STDOUT_FILENO) == 1) { setp(buffer_, buffer_ + sizeof buffer_); }

  // Writes what is held and closes the descriptor (which reports what a
  // network file system kept back).
  Result<void> finish() {
    drain();
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && error_ == 0) error_ = errno;
    if (error_ != 0) return fail(Error(std::strerror(error_)).context("writing standard output"));
    return {};
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
      if (line_by_line_ && c == '\n' && !drain()) return traits_type::eof();
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize put = std::streambuf::xsputn(s, n);
    if (line_by_line_ && put > 0 && std::char_traits<char>::find(s, static_cast<std::size_t>(put), '\n') && !drain())
      return 0;
    return put;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  // Writes the buffer out; false once a write has failed (later output is
  // dropped: the command fails anyway).
  bool drain() {
    const char* at = pbase();
    while (error_ == 0 && at < pptr()) {
      const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      at += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0;
  }

  char buffer_[65536];
  bool line_by_line_;
  int error_ = 0;
};

}  // namespace

// Every start runs this and `run` (and the command table's dispatch and
// the UTF-8 check): marked hot, they are laid out beside the start-up code,
// so that a start faults in no further page of code for them.
[[gnu::hot]] fs::path data_dir() {
  if (const char* home = std::getenv("TOLVANE_HOME")) return fs::path(home);
  // Relative values are not valid XDG folders and are passed over.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / "tolvane";
  }
  if (auto home = home_dir()) return *home / ".local" / "share" / "tolvane";
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / "tolvane";
}

std::string debug_form(const Error& error) {
  std::string out = error.message();
  if (!error.causes().empty()) {
    out += "\n\nCaused by:";
    for (std::size_t i = 0; i < error.causes().size(); ++i) {
      out += fmt::format("\n    {}: {}", i, error.causes()[i]);
    }
  }
  return out;
}

[[gnu::hot]] Result<void> run(std::span<const char* const> argv) {
  const Instant started = std::chrono::steady_clock::now();
  // Past a file-size limit a write fails with "File too large", which the
  // writer reports and cleans up after, instead of the signal ending the
  // process mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args;
  args.reserve(argv.size());
  for (const char* a : argv) {
    std::string arg(a);
    // A byte that is not UTF-8 would only make a wrong command or path.
    if (!unicode::is_valid_utf8(arg)) {
      std::string shown;
      for (std::size_t i = 0; i < arg.size();) unicode::append_utf8(shown, unicode::next_char(arg, i));
      std::fprintf(stderr, "error: argument is not valid UTF-8: %s\n", shown.c_str());
      std::exit(1);
    }
    args.push_back(std::move(arg));
  }

  const fs::path dir = data_dir();
  StandardOutput standard_output;
  std::ostream out_stream(&standard_output);
  if (std::optional<Result<void>> ran = cli::run(args, dir, cli::Output{out_stream, std::cerr})) {
    // A result that never reached standard output (a full disk behind the
    // redirection) is a failure of the command.
    Result<void> out = standard_output.finish();
    if (!*ran || !out) {
      std::string line = fmt::format("error: {:#}\n", !*ran ? ran->error() : out.error());
      std::fputs(line.c_str(), stderr);
      std::exit(1);
    }
    return {};
  }
  return open_window(dir, started);
}

}  // namespace tolvane::app
