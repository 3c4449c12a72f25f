#include "platform/file_dialog.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace tolvane::platform {
namespace {

using Args = std::vector<std::string>;
using Answer = Result<std::optional<std::filesystem::path>>;

// "*.json *.md" for the extensions of a filter.
std::string patterns(const FileFilter& filter) {
  std::string out;
  for (const auto& ext : filter.extensions) {
    if (!out.empty()) out += ' ';
    out += "*." + ext;
  }
  return out;
}

// The same for zenity, whose patterns match case-sensitively: each letter
// of an extension in both cases, so "*.[jJ][pP][gG]" takes IMG_0412.JPG.
std::string zenity_patterns(const FileFilter& filter) {
  std::string out;
  for (const auto& ext : filter.extensions) {
    if (!out.empty()) out += ' ';
    out += "*.";
    for (const char c : ext) {
      const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
      if (!lower && !upper) {
        out += c;
        continue;
      }
      const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
      out += {'[', l, static_cast<char>(l - 'a' + 'A'), ']'};
    }
  }
  return out;
}

Args zenity_save(std::string_view title, std::string_view file_name) {
  // zenity 3 overwrites silently without --confirm-overwrite; later ones
  // always ask and take the option as a no-op.
  return {"zenity", "--file-selection", "--save", "--confirm-overwrite", fmt::format("--title={}", title),
          fmt::format("--filename={}", file_name)};
}

Args zenity_open(std::string_view title, const std::optional<FileFilter>& filter) {
  Args args{"zenity", "--file-selection"};
  if (!title.empty()) args.push_back(fmt::format("--title={}", title));
  if (filter) args.push_back(fmt::format("--file-filter={} | {}", filter->name, zenity_patterns(*filter)));
  return args;
}

Args zenity_folder(std::string_view title) {
  return {"zenity", "--file-selection", "--directory", fmt::format("--title={}", title)};
}

Args kdialog_folder(std::string_view title) {
  return {"kdialog", "--title", std::string(title), "--getexistingdirectory", "."};
}

Args kdialog_save(std::string_view title, std::string_view file_name) {
  return {"kdialog", "--title", std::string(title), "--getsavefilename", std::string(file_name)};
}

Args kdialog_open(std::string_view title, const std::optional<FileFilter>& filter) {
  Args args{"kdialog"};
  if (!title.empty()) args.insert(args.end(), {"--title", std::string(title)});
  args.push_back("--getopenfilename");
  // The filter is the second operand, so the start folder must be given:
  // the current one, which is where kdialog starts anyway.
  if (filter) args.insert(args.end(), {".", fmt::format("{} ({})", filter->name, patterns(*filter))});
  return args;
}

struct Finished {
  int status = 0;  // exit status, or -signal
  std::string out;
};

std::string errno_text(int e) { return std::strerror(e); }

// `name` as the shell would find it on PATH; none when it is nowhere.
std::optional<std::string> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// The dialog programs running now, so a closing window can end them.
class Running {
 public:
  // Forks under the lock, so `close_all` never misses a child; -1 with
  // errno ECANCELED once closed.
  template <class Child>
  pid_t start(Child child) {
    std::lock_guard lock(mutex_);
    if (closed_) {
      errno = ECANCELED;
      return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) child();
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }
  // Before the child is reaped, so its pid is never another process's.
  void ended(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::erase(pids_, pid);
  }
  void close_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const pid_t pid : pids_) ::kill(pid, SIGTERM);
  }

 private:
  std::mutex mutex_;
  std::vector<pid_t> pids_;
  bool closed_ = false;
};

// Starts args[0] from PATH (no shell) and reads its standard output to the
// end; none when there is no such program. The program is also told to end
// (SIGTERM) when the thread that waits for it goes, which it does only with
// the whole process: a window that ends without closing its dialogs still
// takes them with it.
Result<std::optional<Finished>> run(Running& running, const Args& args) {
  const std::optional<std::string> program = find_program(args[0]);
  if (!program) return std::nullopt;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail("making a pipe: {}", errno_text(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = running.start([&] {
    // Only calls that are safe between fork and exec. A parent gone
    // before the request was made would never send the signal.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fds[1], STDOUT_FILENO);
    ::execve(program->c_str(), argv.data(), environ);
    ::_exit(127);
  });
  const int forked = errno;
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return fail("starting {}: {}", args[0], errno_text(forked));
  }

  Finished done;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      done.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  // Waited for before it is reaped: a closing window's signal never reaches
  // a process that took its pid.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      running.ended(pid);
      return fail("waiting for {}: {}", args[0], errno_text(errno));
    }
  }
  running.ended(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("waiting for {}: {}", args[0], errno_text(errno));
  }
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  if (done.status == 127) return fail("starting {}: it could not be run", args[0]);
  return done;
}

// Asks the first of the dialog programs that exists; its output without
// the final line break, none when the user cancelled.
Result<std::optional<std::string>> ask_text(Running& running, const std::vector<Args>& candidates) {
  for (const auto& args : candidates) {
    const std::optional<Finished> finished = TRY(run(running, args));
    if (!finished) continue;
    const Finished& f = *finished;
    // Both programs exit with 1 when the user cancels.
    if (f.status == 1) return std::nullopt;
    if (f.status < 0) return fail("{} was stopped by signal {}", args[0], -f.status);
    if (f.status != 0) return fail("{} exited with status {}", args[0], f.status);
    std::string out = f.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) return std::nullopt;
    return out;
  }
  return fail("no file dialog program found: install zenity or kdialog");
}

class ProgramDialog final : public FileDialog {
 public:
  bool waits() const override { return true; }
  void close_all() override { running_.close_all(); }
  Answer save(std::string_view title, std::string_view file_name) override {
    return ask({zenity_save(title, file_name), kdialog_save(title, file_name)});
  }
  Answer save_as(std::string_view title, std::string_view file_name, const FileFilter& filter) override {
    Args zenity = zenity_save(title, file_name);
    zenity.push_back(fmt::format("--file-filter={} | {}", filter.name, zenity_patterns(filter)));
    Args kdialog = kdialog_save(title, file_name);
    kdialog.push_back(fmt::format("{} ({})", filter.name, patterns(filter)));
    return ask({zenity, kdialog});
  }
  Answer open(std::string_view title, const std::optional<FileFilter>& filter) override {
    return ask({zenity_open(title, filter), kdialog_open(title, filter)});
  }
  Answer open_folder(std::string_view title) override {
    return ask({zenity_folder(title), kdialog_folder(title)});
  }
  Result<std::vector<std::filesystem::path>> open_many(std::string_view title,
                                                       const std::optional<FileFilter>& filter) override {
    // One path a line: a file name with a line break in it is not offered.
    Args zenity = zenity_open(title, filter);
    zenity.insert(zenity.end(), {"--multiple", "--separator=\n"});
    Args kdialog = kdialog_open(title, filter);
    kdialog.insert(kdialog.begin() + 1, {"--multiple", "--separate-output"});
    auto out = TRY(ask_text(running_, {zenity, kdialog}));
    std::vector<std::filesystem::path> paths;
    if (!out) return paths;
    std::size_t start = 0;
    while (start <= out->size()) {
      const std::size_t end = std::min(out->find('\n', start), out->size());
      if (end > start) paths.emplace_back(out->substr(start, end - start));
      start = end + 1;
    }
    return paths;
  }

 private:
  Answer ask(const std::vector<Args>& candidates) {
    auto out = TRY(ask_text(running_, candidates));
    if (!out) return std::nullopt;
    return std::filesystem::path(*out);
  }

  Running running_;
};

}  // namespace

std::shared_ptr<FileDialog> system_file_dialog() { return std::make_shared<ProgramDialog>(); }

}  // namespace tolvane::platform
