#include <gtest/gtest.h>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

struct PickerProps {
  Signal<std::string> choice;
  Signal<std::vector<std::string>> options;
  bool operator==(const PickerProps&) const = default;
};

Node select_picker(Scope&, const PickerProps& p) {
  std::vector<Node> options;
  for (const auto& o : p.options()) options.push_back(h("option").attr("value", o).child(o).key(o));
  return h("select").value(p.choice()).children(std::move(options));
}

// A browser picks the option whose value matches when the value is written;
// written before the options exist, it picks none.
TEST(Select, TheFirstRenderShowsTheChosenOption) {
  auto choice = make_signal(std::string("de"));
  auto options = make_signal(std::vector<std::string>{"en", "fr", "de"});
  TestApp app(component(select_picker, PickerProps{choice, options}));
  EXPECT_EQ(app.by_role("combobox")->value(), "de");

  // An option that arrives with the value it is chosen by.
  options.update([](auto& v) { v.push_back("pl"); });
  choice.set("pl");
  app.settle();
  EXPECT_EQ(app.by_role("combobox")->value(), "pl");
}

}  // namespace
}  // namespace tarno::reactive
