/*
 * Builds the start page: the service origin and a status line for it. status first settles the
 * cases that need no request, an unset or a refused origin, and only otherwise mounts reach, which
 * runs the probe and shows its answer.
 */
#include "desktop/start_page.hpp"

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"

namespace tarno::desktop {

using namespace tarno::reactive;

namespace {

struct ReachProps {
  std::function<Future<ServiceReach>()> probe;
  // std::function has no comparison of its own, and a new probe from the parent must not count as
  // changed props.
  bool operator==(const ReachProps&) const { return true; }  // asked once per page
};

Node reach(Scope& cx, const ReachProps& props) {
  auto answer = use_resource(cx, props.probe);
  // Null until the probe has answered, which is when the waiting text shows.
  const ServiceReach* got = answer.get();
  if (!got) return h("dd").attr("data-testid", "service-status").child("Asking…");
  if (got->answers) return h("dd").attr("data-testid", "service-status").child("Answers.");
  return h("dd")
      .attr("data-testid", "service-status")
      .attr("role", "alert")
      .child("Does not answer: " + got->detail);
}

// The order matters: a missing origin is reported even if refused is set too, and reach is mounted
// only when neither applies.
Node status(const StartPageProps& props) {
  if (props.origin.empty())
    return h("dd")
        .attr("data-testid", "service-status")
        .child(
            "No service is set. `make run` starts the local service and points the app at it; "
            "otherwise set TARNO_SERVICE_ORIGIN.");
  if (!props.refused.empty())
    return h("dd")
        .attr("data-testid", "service-status")
        .attr("role", "alert")
        .child("Refused: " + props.refused);
  return component(reach, ReachProps{props.probe});
}

}  // namespace

Node start_page(Scope&, const StartPageProps& props) {
  return h("main").cls("demo").children({
      head_title("Tarno Chat"),
      h("h1").child("Tarno Chat"),
      h("p").cls("demo-note").child("The app is running. The sign-in page arrives next."),
      h("section")
          .cls("demo-card")
          .children({
              h("h2").child("Service"),
              h("dl").children({
                  h("dt").child("Origin"),
                  h("dd")
                      .attr("data-testid", "service-origin")
                      .child(props.origin.empty() ? std::string("none") : props.origin),
                  h("dt").child("Status"),
                  status(props),
              }),
          }),
  });
}

}  // namespace tarno::desktop
