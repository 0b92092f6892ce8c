#include "desktop/demo_page.hpp"

#include <string>

#include "reactive/hooks.hpp"

namespace tarno::desktop {

using namespace tarno::reactive;

namespace {

Node counter(Scope& cx) {
  auto count = use_signal(cx, 0);
  return h("section")
      .cls("demo-card")
      .children({
          h("h2").child("Counter"),
          h("p")
              .attr("data-testid", "count")
              .child("Clicked " + std::to_string(count()) + " times"),
          h("button")
              .attr("type", "button")
              .attr("data-testid", "increment")
              .on_click([count](const Event&) { count.update([](int& c) { ++c; }); })
              .child("Click me"),
      });
}

Node greeter(Scope& cx) {
  auto name = use_signal(cx, std::string());
  auto greeted = use_signal(cx, std::string());
  return h("section")
      .cls("demo-card")
      .children({
          h("h2").child("Form"),
          h("form")
              .on_submit([name, greeted](const Event&) { greeted.set(name.peek()); },
                         prevent::always())
              .children({
                  h("label").children({
                      text("Your name "),
                      h("input")
                          .attr("name", "name")
                          .attr("autocomplete", "off")
                          .value(name())
                          .on_input([name](const Event& e) { name.set(e.value); }),
                  }),
                  h("button").attr("type", "submit").child("Greet"),
              }),
          when(!greeted().empty(),
               h("p").attr("role", "status").child("Hello, " + greeted() + "!")),
      });
}

}  // namespace

Node demo_page(Scope&) {
  return h("main").cls("demo").children({
      head_title("Tarno Chat"),
      h("h1").child("Tarno Chat"),
      h("p").cls("demo-note").child("The desktop shell is running. The app's pages arrive next."),
      component(counter),
      component(greeter),
      svg("svg")
          .attr("width", "64")
          .attr("height", "64")
          .attr("viewBox", "0 0 64 64")
          .attr("aria-hidden", "true")
          .children({
              svg("rect")
                  .attr("width", "64")
                  .attr("height", "64")
                  .attr("rx", "12")
                  .attr("fill", "#45e0a6"),
              svg("rect")
                  .attr("x", "19")
                  .attr("y", "16")
                  .attr("width", "5")
                  .attr("height", "22")
                  .attr("fill", "#06231a"),
              svg("rect")
                  .attr("x", "39")
                  .attr("y", "26")
                  .attr("width", "5")
                  .attr("height", "22")
                  .attr("fill", "#06231a"),
          }),
  });
}

}  // namespace tarno::desktop
