#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::puts("tolvane 0.4.2");
    return 0;
  }
  std::fputs("tolvane: the window and the other commands are not built yet\n", stderr);
  return 1;
}
