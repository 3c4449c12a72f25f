/*
 * Hands the arguments after the program name to the application and turns its error into exit
 * status 1.
 */
#include <cstdio>
#include <span>

#include "app/run.h"

int main(int argc, char** argv) {
  auto result = tolvane::app::run(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", tolvane::app::debug_form(result.error()).c_str());
    return 1;
  }
  return 0;
}
