#pragma once

// A private virtual X display for one test, and test windows drawn on it: solid colours the
// server itself paints, so nothing has to answer expose events.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarno::chat_runner::testing {

// A display that accepts connections and never answers them (held until it is destroyed, or 20
// s pass), with DISPLAY pointed at it meanwhile.
class SilentDisplay {
 public:
  SilentDisplay();
  ~SilentDisplay();
  SilentDisplay(const SilentDisplay&) = delete;
  SilentDisplay& operator=(const SilentDisplay&) = delete;
  bool bound() const { return bound_; }

 private:
  int number_;
  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_ = false;
  std::thread holder_;
  std::optional<std::string> previous_;
};

class VirtualDisplay {
 public:
  VirtualDisplay();  // starts Xvfb and points DISPLAY at it; usable() tells whether it runs
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool usable() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> previous_;
};

// A compositing window manager ("picom", from Debian's package) on the current display, which
// redirects every window and paints the screen itself; running() once it owns the
// compositing selection.
class Compositor {
 public:
  Compositor();
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  bool running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

struct TestWindowSpec {
  std::string class_name;
  std::string title;
  std::uint16_t width = 64;
  std::uint16_t height = 48;
  std::uint32_t background = 0xff0000;  // 0xRRGGBB
  std::uint32_t corner = 0x0000ff;      // a 16 by 16 square at (8, 8)
  std::int16_t x = 20;
  std::int16_t y = 30;
  std::uint32_t pid = 0;  // its _NET_WM_PID; 0 for this process
};

// The test's own client: its windows live until it is destroyed.
class TestWindows {
 public:
  TestWindows();
  ~TestWindows();
  TestWindows(const TestWindows&) = delete;
  TestWindows& operator=(const TestWindows&) = delete;

  // Maps a new top-level window above the others; its id.
  std::uint32_t open(const TestWindowSpec& spec);
  void close(std::uint32_t window);

 private:
  xcb_connection_t* connection_;
};

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const;  // 0xRRGGBB
};
std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& bytes);

}  // namespace tarno::chat_runner::testing
