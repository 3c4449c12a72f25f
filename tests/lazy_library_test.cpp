// Libraries opened on first call: the first call through a stub reaches the
// function with every argument as passed, and the program itself names none
// of them, so a terminal command starts without loading them.

#include "tests/support/build_paths.h"
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

extern "C" {
char* g_strdup_printf(const char* format, ...);
char* g_ascii_dtostr(char* buffer, int length, double value);
void g_free(void* memory);
}

namespace tolvane {
namespace {

TEST(LazyLibrary, FirstCallsKeepIntegerFloatAndVariadicArguments) {
  char buffer[32];
  // Each process starts with unresolved slots: these are first calls.
  ASSERT_EQ(std::string(g_ascii_dtostr(buffer, sizeof buffer, 3.25)), "3.25");
  char* text = g_strdup_printf("%d %.2f %s %.1f", 7, 2.5, "x", -1.5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), "7 2.50 x -1.5");
  g_free(text);
  text = g_strdup_printf("%.3f", 0.125);
  EXPECT_EQ(std::string(text), "0.125");
  g_free(text);
}

TEST(LazyLibrary, TheProgramNeedsNoneOfThem) {
  const std::string command = std::string("readelf -d '") + TOLVANE_EXE + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0) << command;
  ASSERT_NE(out.find("NEEDED"), std::string::npos) << out;
  for (const char* lib : {"libcurl", "libssl", "libcrypto", "libsecret", "libgio", "libgobject", "libglib", "libavcodec",
                          "libavutil", "libpulse", "libzip", "libm.so", "libsqlite3"})
    EXPECT_EQ(out.find(lib), std::string::npos) << lib << " is loaded at start:\n" << out;
}

}  // namespace
}  // namespace tolvane
