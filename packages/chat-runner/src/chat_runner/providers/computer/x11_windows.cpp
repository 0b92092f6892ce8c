#include "chat_runner/providers/computer/x11_windows.hpp"

#include <png.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace tarno::chat_runner::providers {
namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

enum class WaitFailure { Cancelled, TimedOut, Failed };

class Display {
 public:
  Display() : connection_(xcb_connect(nullptr, &screen_number_)) {}
  ~Display() { xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  bool usable() const { return connection_ != nullptr && !xcb_connection_has_error(connection_); }
  xcb_connection_t* get() const { return connection_; }

  xcb_screen_t* screen() const {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number_ && it.rem > 0; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data : nullptr;
  }

  // The reply to one request, waited for without blocking past the deadline or a cancellation.
  template <class T>
  std::expected<Reply<T>, WaitFailure> wait(unsigned int sequence, Clock::time_point deadline,
                                            const runtime::CancellationToken& cancellation) {
    xcb_flush(connection_);
    while (true) {
      if (cancellation.is_cancelled()) return std::unexpected(WaitFailure::Cancelled);
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
        std::free(error);
        if (reply == nullptr) return std::unexpected(WaitFailure::Failed);
        return Reply<T>(static_cast<T*>(reply));
      }
      if (xcb_connection_has_error(connection_)) return std::unexpected(WaitFailure::Failed);
      const auto now = Clock::now();
      if (now >= deadline) return std::unexpected(WaitFailure::TimedOut);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count() + 1, 50)));
    }
  }

 private:
  int screen_number_ = 0;
  xcb_connection_t* connection_;
};

ProviderError lookup_error(WaitFailure failure) {
  switch (failure) {
    case WaitFailure::Cancelled:
      return ProviderError::Cancelled{};
    case WaitFailure::TimedOut:
      return ProviderError::Execution{"target-window query timed out"};
    case WaitFailure::Failed:
      break;
  }
  return ProviderError::Execution{"target-window query failed"};
}

ProviderError unavailable_target() {
  return ProviderError::Execution{"the exact target application/window is unavailable"};
}

class Session {
 public:
  Session(Display& display, const runtime::CancellationToken& cancellation)
      : display_(display), cancellation_(cancellation), deadline_(Clock::now() + kX11WaitLimit) {}

  std::expected<xcb_atom_t, ProviderError> atom(std::string_view name) {
    const auto cookie =
        xcb_intern_atom(display_.get(), 0, static_cast<std::uint16_t>(name.size()), name.data());
    auto reply = display_.wait<xcb_intern_atom_reply_t>(cookie.sequence, deadline_, cancellation_);
    if (!reply) return std::unexpected(lookup_error(reply.error()));
    return (*reply)->atom;
  }

  // A property's bytes; none when the window has no such property of that type.
  std::expected<std::optional<std::string>, ProviderError> property(xcb_window_t window,
                                                                    xcb_atom_t name,
                                                                    xcb_atom_t type) {
    const auto cookie = xcb_get_property(display_.get(), 0, window, name, type, 0, 16'384);
    auto reply = display_.wait<xcb_get_property_reply_t>(cookie.sequence, deadline_, cancellation_);
    if (!reply) return std::unexpected(lookup_error(reply.error()));
    if ((*reply)->type == XCB_ATOM_NONE || (*reply)->type != type)
      return std::optional<std::string>();
    const auto length = xcb_get_property_value_length(reply->get());
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply->get()));
    return std::optional<std::string>(std::string(bytes, static_cast<std::size_t>(length)));
  }

  template <class T>
  std::expected<Reply<T>, ProviderError> wait(unsigned int sequence) {
    auto reply = display_.wait<T>(sequence, deadline_, cancellation_);
    if (!reply) return std::unexpected(lookup_error(reply.error()));
    return std::move(*reply);
  }

 private:
  Display& display_;
  const runtime::CancellationToken& cancellation_;
  Clock::time_point deadline_;
};

std::string class_name(const std::string& wm_class) {
  // "instance\0class\0": the class is the second string.
  const auto first = wm_class.find('\0');
  if (first == std::string::npos) return {};
  auto rest = wm_class.substr(first + 1);
  if (const auto end = rest.find('\0'); end != std::string::npos) rest.resize(end);
  return rest;
}

std::uint32_t cardinal_of(const std::string& bytes) {
  std::uint32_t value = 0;
  if (bytes.size() >= sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

struct Candidate {
  xcb_window_t window = 0;
  std::int32_t pid = 0;
};

struct WindowAtoms {
  xcb_atom_t net_name = 0;
  xcb_atom_t utf8 = 0;
  xcb_atom_t net_pid = 0;
};

std::expected<WindowAtoms, ProviderError> window_atoms(Session& session) {
  auto net_name = session.atom("_NET_WM_NAME");
  auto utf8 = session.atom("UTF8_STRING");
  auto net_pid = session.atom("_NET_WM_PID");
  for (const auto* atom : {&net_name, &utf8, &net_pid})
    if (!*atom) return std::unexpected(atom->error());
  return WindowAtoms{*net_name, *utf8, *net_pid};
}

struct SeenWindow {
  bool of_application = false;  // its class is the target's
  bool viewable = false;
  bool titled = false;  // its title is exactly the target's
  std::int32_t pid = 0;
};

std::expected<SeenWindow, ProviderError> read_window(Session& session, Display& display,
                                                     xcb_window_t window, const WindowAtoms& atoms,
                                                     const TargetRequest& target) {
  SeenWindow seen;
  auto wm_class = session.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  if (!wm_class) return std::unexpected(wm_class.error());
  if (!*wm_class || class_name(**wm_class) != target.bundle_id) return seen;
  seen.of_application = true;
  auto pid = session.property(window, atoms.net_pid, XCB_ATOM_CARDINAL);
  if (!pid) return std::unexpected(pid.error());
  seen.pid = static_cast<std::int32_t>(*pid ? cardinal_of(**pid) : 0);
  auto attributes = session.wait<xcb_get_window_attributes_reply_t>(
      xcb_get_window_attributes(display.get(), window).sequence);
  if (!attributes) return std::unexpected(attributes.error());
  seen.viewable = (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE;
  auto title = session.property(window, atoms.net_name, atoms.utf8);
  if (!title) return std::unexpected(title.error());
  if (!*title) {
    title = session.property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (!title) return std::unexpected(title.error());
  }
  seen.titled = *title && **title == target.window_title;
  return seen;
}

std::expected<ObservedWindow, ProviderError> observe(Session& session, Display& display,
                                                     xcb_window_t root, Candidate chosen) {
  auto geometry = session.wait<xcb_get_geometry_reply_t>(
      xcb_get_geometry(display.get(), chosen.window).sequence);
  if (!geometry) return std::unexpected(geometry.error());
  auto origin = session.wait<xcb_translate_coordinates_reply_t>(
      xcb_translate_coordinates(display.get(), chosen.window, root, 0, 0).sequence);
  if (!origin) return std::unexpected(origin.error());
  return ObservedWindow{chosen.pid,         (*origin)->dst_x,    (*origin)->dst_y,
                        (*geometry)->width, (*geometry)->height, chosen.window};
}

std::expected<ObservedWindow, ProviderError> resolve(Display& display, const TargetRequest& target,
                                                     const runtime::CancellationToken& cancel) {
  Session session(display, cancel);
  auto* screen = display.screen();
  if (screen == nullptr) return std::unexpected(lookup_error(WaitFailure::Failed));
  const xcb_window_t root = screen->root;
  auto stacking = session.atom("_NET_CLIENT_LIST_STACKING");
  auto active = session.atom("_NET_ACTIVE_WINDOW");
  auto atoms = window_atoms(session);
  if (!stacking) return std::unexpected(stacking.error());
  if (!active) return std::unexpected(active.error());
  if (!atoms) return std::unexpected(atoms.error());

  // Bottom to top: a window manager's client list, else the root's children.
  std::vector<xcb_window_t> windows;
  auto listed = session.property(root, *stacking, XCB_ATOM_WINDOW);
  if (!listed) return std::unexpected(listed.error());
  if (*listed && !(*listed)->empty()) {
    windows.resize((*listed)->size() / sizeof(xcb_window_t));
    std::memcpy(windows.data(), (*listed)->data(), windows.size() * sizeof(xcb_window_t));
  } else {
    auto tree = session.wait<xcb_query_tree_reply_t>(xcb_query_tree(display.get(), root).sequence);
    if (!tree) return std::unexpected(tree.error());
    const auto* children = xcb_query_tree_children(tree->get());
    windows.assign(children, children + xcb_query_tree_children_length(tree->get()));
  }
  std::reverse(windows.begin(), windows.end());

  std::set<std::int32_t> processes;
  std::vector<Candidate> titled;
  for (const auto window : windows) {
    auto seen = read_window(session, display, window, *atoms, target);
    if (!seen) return std::unexpected(seen.error());
    if (!seen->of_application) continue;
    processes.insert(seen->pid);
    if (seen->viewable && seen->titled) titled.push_back({window, seen->pid});
  }
  // As on macOS: exactly one process of the application, and enough windows of that title.
  if (processes.size() != 1 || titled.size() < target.window_index)
    return std::unexpected(unavailable_target());
  const auto chosen = titled[target.window_index - 1];

  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = chosen.window;
  message.type = *active;
  message.data.data32[0] = 2;  // asked for on the user's behalf, as a pager does
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(display.get(), 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(display.get(), chosen.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);

  return observe(session, display, root, chosen);
}

const xcb_visualtype_t* find_visual(xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem > 0;
       xcb_depth_next(&depth)) {
    for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0;
         xcb_visualtype_next(&visual)) {
      if (visual.data->visual_id == id) return visual.data;
    }
  }
  return nullptr;
}

std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const auto shift = std::countr_zero(mask);
  const auto bits = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> shift;
  const std::uint32_t top = (1u << bits) - 1;
  return static_cast<std::uint8_t>(value * 255u / top);
}

void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// Plain C state only between setjmp and its longjmp.
bool encode_png(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height,
                std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t row = 0; row < height; ++row)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t{row} * width * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool x11_display_reachable() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  Display display;
  return display.usable();
}

std::expected<ObservedWindow, ProviderError> x11_resolve_target(
    const TargetRequest& target, const runtime::CancellationToken& cancellation) {
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  Display display;
  if (!display.usable())
    return std::unexpected(ProviderError::Unavailable{"X11 target-window service is unavailable"});
  return resolve(display, target, cancellation);
}

std::expected<ObservedWindow, ProviderError> x11_confirm_target(
    std::uint32_t window, const TargetRequest& target,
    const runtime::CancellationToken& cancellation) {
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  Display display;
  auto* screen = display.usable() ? display.screen() : nullptr;
  if (screen == nullptr)
    return std::unexpected(ProviderError::Unavailable{"X11 target-window service is unavailable"});
  Session session(display, cancellation);
  auto atoms = window_atoms(session);
  if (!atoms) return std::unexpected(atoms.error());
  // A window that is gone answers with an error, which reads as a failed query.
  auto seen = read_window(session, display, window, *atoms, target);
  if (!seen) return std::unexpected(seen.error());
  if (!seen->of_application || !seen->viewable || !seen->titled)
    return std::unexpected(unavailable_target());
  return observe(session, display, screen->root, {window, seen->pid});
}

std::expected<std::string, ProviderError> x11_capture_png(
    std::uint32_t window, const runtime::CancellationToken& cancellation) {
  const auto failed = [] {
    return std::unexpected(ProviderError(ProviderError::Execution{"target-window capture failed"}));
  };
  const auto waited = [&](WaitFailure failure) {
    if (failure == WaitFailure::Cancelled)
      return std::unexpected(ProviderError(ProviderError::Cancelled{}));
    return failed();
  };
  if (cancellation.is_cancelled()) return std::unexpected(ProviderError::Cancelled{});
  Display display;
  auto* screen = display.usable() ? display.screen() : nullptr;
  if (screen == nullptr)
    return std::unexpected(ProviderError::Execution{"screen capture process failed"});
  const auto deadline = Clock::now() + kX11WaitLimit;
  auto attributes = display.wait<xcb_get_window_attributes_reply_t>(
      xcb_get_window_attributes(display.get(), window).sequence, deadline, cancellation);
  if (!attributes) return waited(attributes.error());
  auto geometry = display.wait<xcb_get_geometry_reply_t>(
      xcb_get_geometry(display.get(), window).sequence, deadline, cancellation);
  if (!geometry) return waited(geometry.error());
  const std::uint32_t width = (*geometry)->width;
  const std::uint32_t height = (*geometry)->height;
  const auto* visual = find_visual(screen, (*attributes)->visual);
  if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || width == 0 ||
      height == 0 || std::uint64_t{width} * height > kMaxCapturePixels)
    return failed();
  auto image = display.wait<xcb_get_image_reply_t>(
      xcb_get_image(display.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                    static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u)
          .sequence,
      deadline, cancellation);
  if (!image) return waited(image.error());

  const auto* setup = xcb_get_setup(display.get());
  std::uint8_t bits_per_pixel = 0;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0;
       xcb_format_next(&format)) {
    if (format.data->depth == (*image)->depth) bits_per_pixel = format.data->bits_per_pixel;
  }
  if (bits_per_pixel != 32) return failed();
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image->get()));
  const std::size_t stride = length / height;
  if (stride < std::size_t{width} * 4) return failed();
  const auto* data = xcb_get_image_data(image->get());
  const bool big_endian = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = data + y * stride + std::size_t{x} * 4;
      const std::uint32_t pixel = big_endian
                                      ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                         std::uint32_t{p[2]} << 8 | p[3])
                                      : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                         std::uint32_t{p[1]} << 8 | p[0]);
      auto* out = rgb.data() + (std::size_t{y} * width + x) * 3;
      out[0] = channel(pixel, visual->red_mask);
      out[1] = channel(pixel, visual->green_mask);
      out[2] = channel(pixel, visual->blue_mask);
    }
  }
  std::string png;
  if (!encode_png(rgb, width, height, png)) return failed();
  return png;
}

}  // namespace tarno::chat_runner::providers
