#include "desktop/signed_in_layout.hpp"

#include "reactive/hooks.hpp"
#include "reactive/router.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/workbench.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop {

using namespace tarno::reactive;

namespace {

struct SectionPageProps {
  std::string section;
  bool operator==(const SectionPageProps&) const = default;
};

// The place of a page that does not exist yet: its title and nothing else.
Node section_page(Scope& cx, const SectionPageProps& p) {
  const auto& g = ui::i18n::use_copy(cx, ui::chat::glossary::TABLE);
  const std::string_view title = p.section == "stations" ? g[2]
                                 : p.section == "skills" ? g[3]
                                                         : g[4];
  return h("main")
      .cls("workbench-page")
      .id("main-content")
      .child(ui::chat::PageHeader({std::string(title), "", std::nullopt}));
}

}  // namespace

std::optional<std::string> workbench_section(std::string_view path) {
  if (path == "/chat/app/stations") return "stations";
  if (path == "/chat/app/skills") return "skills";
  if (path == "/chat/app/activity") return "activity";
  return std::nullopt;
}

Node signed_in_layout(Scope& cx) {
  // The chat at "/chat/app" has no page yet, so it is not a route: its link changes nothing.
  const auto& router =
      provide_context(cx, Router({"/chat/app/stations", "/chat/app/skills", "/chat/app/activity"},
                                 "/chat/app/activity"));
  const std::string section = workbench_section(router.path().read()).value_or("activity");
  return fragment({
      head_title("Tarno Chat"),
      ui::chat::ProductWorkbench(section,
                                 component(section_page, SectionPageProps{section}, section)),
  });
}

}  // namespace tarno::desktop
