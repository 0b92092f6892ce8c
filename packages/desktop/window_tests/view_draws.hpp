#pragma once

// What the window's web view draws on the screen and when: the pixels a change in the page costs
// to show.

#include <chrono>
#include <vector>

namespace tarno::desktop::platform {

struct ViewDraw {
  std::chrono::steady_clock::time_point at;
  long long pixels = 0;  // of the draw's clip
};

// Records the draws of the shown window's view while it lives.
class ViewDraws {
 public:
  ViewDraws();
  ~ViewDraws();
  ViewDraws(const ViewDraws&) = delete;
  ViewDraws& operator=(const ViewDraws&) = delete;

  // False when there was no view to watch.
  bool watching() const { return view_ != nullptr; }
  long long view_pixels() const;
  // The pixels drawn in [from, to).
  long long drawn(std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to) const;

 private:
  void* view_ = nullptr;
  unsigned long handler_ = 0;
  std::vector<ViewDraw> draws_;
};

}  // namespace tarno::desktop::platform
