#pragma once

// The web view's keys and mouse buttons, kept in the order the user made them (input_order.hpp):
// an event that must wait for the page is held here and handed to the view once the page has
// seen what came before it. The window feeds it what the page reports.

#include <cstdint>
#include <memory>
#include <string>

struct _GtkWidget;

namespace tarno::desktop::platform {

class ViewInput {
 public:
  // Listens to `view`'s key and button events until destroyed; asks the page for its totals in
  // the script world `world`, where the interpreter runs.
  ViewInput(_GtkWidget* view, std::string world);
  ~ViewInput();
  ViewInput(const ViewInput&) = delete;
  ViewInput& operator=(const ViewInput&) = delete;

  // The page's totals of key and button presses since it loaded.
  void page_saw(std::uint64_t keys, std::uint64_t buttons);
  // A new document counts from zero.
  void page_reset();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarno::desktop::platform
