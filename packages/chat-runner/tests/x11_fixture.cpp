/*
 * Supplies X11 tests with a display that never answers, a real Xvfb server, a compositor, windows
 * with known properties and colours, and a PNG decoder to check pixels. Both display types point
 * the process-wide DISPLAY at themselves and restore the old value when destroyed, so their
 * lifetimes must nest. The compositor and the windows connect through DISPLAY, so they must be
 * created after the virtual display and destroyed before it.
 */
#include "x11_fixture.hpp"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarno::chat_runner::testing {
namespace {

// The 0 asks the server to create the atom if it is not there yet; a failed request gives
// XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace

// Process id 12345 gives display 62345. Two processes get the same number only when their ids
// differ by a multiple of 5000; the later bind then fails and bound_ is false.
SilentDisplay::SilentDisplay() : number_(60'000 + ::getpid() % 5'000) {
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(number_);
  std::copy(name.begin(), name.end(), address.sun_path + 1);  // the abstract name xcb tries
  // Every byte within the length is part of an abstract name, so trailing zeros must be left out.
  // For ":62345" that is 2 + 1 + 21 = 24 bytes.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
           ::listen(listener_, 64) == 0;
  // Accepted connections are kept open without a reply: closing one would make the client fail at
  // once instead of waiting.
  holder_ = std::thread([this] {
    std::vector<int> held;
    // After 20 seconds the held sockets are closed even without a stop, which releases a client
    // still waiting on them.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop_ && std::chrono::steady_clock::now() < give_up) {
      pollfd ready{listener_, POLLIN, 0};
      // The 20 ms timeout lets the loop notice stop_ while no client is connecting.
      if (::poll(&ready, 1, 20) == 1)
        held.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    }
    for (const int fd : held) ::close(fd);
  });
  if (const char* display = std::getenv("DISPLAY")) previous_ = display;
  ::setenv("DISPLAY", (":" + std::to_string(number_)).c_str(), 1);
}

SilentDisplay::~SilentDisplay() {
  stop_ = true;
  // The thread polls listener_, so it must end before that descriptor is closed.
  holder_.join();
  ::close(listener_);
  if (previous_)
    ::setenv("DISPLAY", previous_->c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

VirtualDisplay::VirtualDisplay() {
  // Saved before any early return, because the destructor restores DISPLAY even when the server
  // never started.
  if (const char* display = std::getenv("DISPLAY")) previous_ = display;
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The write end is not close-on-exec, so it survives into Xvfb, which picks a free display
    // number and writes it there followed by a newline.
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return;
  }
  pid_ = pid;
  // "99" and a newline give ":99". The parent has closed its own write end, so a child that exits
  // early ends the read at once and leaves the number empty; otherwise each byte may take up to 10
  // seconds.
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&wait, 1, 10'000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
  // The check matters: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (previous_)
    ::setenv("DISPLAY", previous_->c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

Compositor::Compositor() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("picom", "picom", "--backend", "xrender", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return;
  pid_ = pid;
  // Running once it owns the screen's compositing selection (or never, when it cannot start).
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_atom_t selection = intern(c, "_NET_WM_CM_S0");
  // Up to 500 tries 10 ms apart, so about five seconds.
  for (int i = 0; i < 500 && !running_; ++i) {
    auto* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    running_ = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    // A compositor that has exited is reaped here, and pid_ is cleared so that the destructor does
    // not signal a process id that may have been reused.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    if (!running_) ::usleep(10'000);
  }
  xcb_disconnect(c);
}

Compositor::~Compositor() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

TestWindows::TestWindows() : connection_(xcb_connect(nullptr, nullptr)) {}

TestWindows::~TestWindows() {
  xcb_disconnect(connection_);
}

std::uint32_t TestWindows::open(const TestWindowSpec& spec) {
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  const xcb_window_t window = xcb_generate_id(connection_);
  // The values must follow the order of the mask bits, back pixel before override-redirect.
  const std::uint32_t values[] = {spec.background, 1};  // override-redirect: no manager
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, spec.x, spec.y,
                    spec.width, spec.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  // WM_CLASS holds two zero-terminated strings, instance then class. Class "Foo" gives 11 + 1 + 3
  // + 1 = 16 bytes, the last being the terminator that size() leaves out.
  const std::string wm_class = "test-window" + std::string(1, '\0') + spec.class_name;
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, wm_class.size() + 1, wm_class.c_str());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window,
                      intern(connection_, "_NET_WM_NAME"), intern(connection_, "UTF8_STRING"), 8,
                      spec.title.size(), spec.title.data());
  const std::uint32_t pid = spec.pid != 0 ? spec.pid : static_cast<std::uint32_t>(::getpid());
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window,
                      intern(connection_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  // A child window covering pixels 8 to 23 in both directions puts a second colour at a known
  // place.
  const xcb_window_t corner = xcb_generate_id(connection_);
  const std::uint32_t corner_values[] = {spec.corner};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, corner, window, 8, 8, 16, 16, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                    corner_values);
  // Mapped before its parent, the corner becomes visible together with it.
  xcb_map_window(connection_, corner);
  xcb_map_window(connection_, window);
  // The server handles a connection's requests in order, so waiting for this reply flushes the
  // buffered ones and proves they were processed before the caller uses the window.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return window;
}

void TestWindows::close(std::uint32_t window) {
  xcb_destroy_window(connection_, window);
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::uint32_t DecodedPng::at(std::uint32_t x, std::uint32_t y) const {
  // Rows are packed at three bytes a pixel: in a 640-wide image (2, 1) starts at (640 + 2) * 3 =
  // 1926. The coordinates must lie inside the image.
  const auto* p = rgb.data() + (std::size_t{y} * width + x) * 3;
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  DecodedPng decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means tightly packed rows, which the offset in at() relies on.
  if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return decoded;
}

}  // namespace tarno::chat_runner::testing
