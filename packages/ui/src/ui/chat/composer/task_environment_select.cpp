/*
 * Turns the props into the option list of a search select on each render. The cloud comes first
 * and is open only while no Skill is selected; every other entry is open when
 * selection_supports_environment accepts its key. The chosen key leaves through the caller's
 * on_select.
 */
#include "ui/chat/composer/task_environment_select.hpp"

#include <fmt/format.h>

#include "ui/chat/composer/task_checks.hpp"
#include "ui/console/search_select.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {
// Used both as the id of the help text and as the select's aria-describedby; if the two differ, a
// screen reader no longer reads the help with the field.
constexpr const char* kHelpId = "chat-task-environment-help";
}

Node task_environment_select(Scope&, const TaskEnvironmentSelectProps& p) {
  std::vector<console::SearchOption> options;
  options.reserve(p.environments.size() + 1);
  auto cloud = console::SearchOption::make(std::string(api::kCloudEnvironment), p.cloud_label);
  cloud.disabled = !p.selected_skills.empty();
  options.push_back(std::move(cloud));
  for (const auto& environment : p.environments) {
    auto key = api::environment_key(environment);
    auto option = console::SearchOption::make(
        key, fmt::format("{} / {}", environment.station.name, environment.chamber.name));
    option.disabled = !selection_supports_environment(p.selected_skills, key);
    options.push_back(std::move(option));
  }

  console::SearchSelectProps select;
  select.value = p.value;
  select.options = std::move(options);
  select.on_select = p.on_select;
  select.placeholder = p.label;
  select.aria_label = p.label;
  select.aria_describedby = kHelpId;
  select.disabled = p.disabled;
  select.name = "task_environment";
  return h("div")
      .cls("chat-task-field")
      .children({
          h("span").child(p.label),
          h("small")
              .id(kHelpId)
              .style("max-width:62ch;color:var(--c-ink-3);font-size:12px;line-height:1.45;")
              .child(p.help),
          console::SearchSelect(std::move(select)),
      });
}

}  // namespace tarno::ui::chat
