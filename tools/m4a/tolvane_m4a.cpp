// tolvane_m4a <recording-folder>: assembles the folder's "audio.m4a" and
// prints its path, else the error (exit 1).
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "core/study/assemble.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tolvane_m4a <recording-folder>\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  auto made = tolvane::study::assemble_m4a(folder);
  if (!made) {
    fmt::print(stderr, "error: {:#}\n", made.error());
    return 1;
  }
  if (!*made) {
    fmt::print(stderr, "error: {} has no audio to assemble\n", folder.string());
    return 1;
  }
  fmt::print("{}\n", (folder / "audio.m4a").string());
  return 0;
}
