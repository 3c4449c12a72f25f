#include "platform/open_url.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace tolvane::platform {
namespace {

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Starts xdg-open with one argument and lets it go: the child is reaped by
// a short-lived grandparent so no zombie stays behind.
void launch(const std::string& argument) {
  pid_t middle = fork();
  if (middle < 0) return;
  if (middle == 0) {
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
    _exit(0);
  }
  int status = 0;
  waitpid(middle, &status, 0);
}

}  // namespace

bool openable_url(std::string_view url) {
  if (!(starts_with_ci(url, "https://") || starts_with_ci(url, "http://") || starts_with_ci(url, "mailto:")))
    return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

void open_url(std::string_view url) {
  if (!openable_url(url)) return;
  launch(std::string(url));
}

void reveal(std::string_view path) {
  if (path.empty()) return;
  std::string arg(path);
  // A leading "-" would read as an option; a relative path is made explicit.
  if (arg.front() == '-') arg = "./" + arg;
  launch(arg);
}

}  // namespace tolvane::platform
