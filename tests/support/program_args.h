#pragma once
// The vectors posix_spawn takes for a run of the program: its path and
// words, and the variables given followed by the inherited ones (the first
// of a name wins, so the given ones override).

#include <unistd.h>  // environ

#include <string>
#include <vector>

#include "tests/support/build_paths.h"

namespace tolvane::test_support {

class ProgramArgs {
 public:
  ProgramArgs(const std::vector<std::string>& args, std::vector<std::string> vars) : vars_(std::move(vars)) {
    words_.emplace_back(TOLVANE_EXE);
    words_.insert(words_.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) vars_.emplace_back(*e);
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    for (std::string& v : vars_) envp_.push_back(v.data());
    envp_.push_back(nullptr);
  }
  ProgramArgs(const ProgramArgs&) = delete;
  ProgramArgs& operator=(const ProgramArgs&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> words_, vars_;
  std::vector<char*> argv_, envp_;
};

}  // namespace tolvane::test_support
