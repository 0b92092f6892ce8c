// tarno-chat-icon FILE: writes the window icon as a PNG (make install-desktop uses it).

#include <cstdio>

#include "desktop/entry/icon_png.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tarno-chat-icon FILE\n", stderr);
    return 2;
  }
  if (auto written = tarno::desktop::entry::write_app_icon_png(argv[1]); !written) {
    std::fprintf(stderr, "tarno-chat-icon: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
