/*
 * Renders one Skill as a card that is itself a link. The body is collected in order: scope and
 * slug, description if there is one, the current version's facts if that version is among the
 * given ones, and a badge when an update waits. The collected nodes then go to the shared card
 * body along with name and status. The helpers above the component look up the version and count
 * its capabilities, and answer with null or 0 rather than fail.
 */
#include "ui/chat/skills/skill_card.hpp"

#include <fmt/format.h>

#include "api/records/skill_version.hpp"
#include "json/value_tree.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/skills/version_options.hpp"
#include "ui/chat/workbench_card.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

// The result points into `p.versions`, so it holds only as long as the props do. It is null both
// without a current id and when that id is not in the list; the card then leaves out the whole
// facts block.
const api::SkillVersionView* current_version(const SkillCardProps& p) {
  if (!p.skill.current_version_id) return nullptr;
  for (const auto& v : p.versions)
    if (skill_version_id(v) == *p.skill.current_version_id) return &v;
  return nullptr;
}

// Only an array counts: a missing member, or one of another type, gives 0, and three entries give
// 3.
std::size_t capability_count(const api::SkillVersionView& v) {
  const auto& tree = v.version.tree();
  if (!tree.is_object()) return 0;
  const auto found = tree.find("required_capabilities");
  return found != tree.end() && found->is_array() ? found->size() : 0;
}

Node fact_row(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), h("dd").child(std::move(value))});
}

}  // namespace

Node skill_card(Scope& cx, const SkillCardProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& skill = p.skill;
  const std::string href = "/chat/app/skills/" + skill.id;
  // Every scope other than exactly "private" gets the organisation word.
  const auto& scope_word =
      copy[skill.scope == "private" ? field::scope_private : field::scope_organisation];

  std::vector<Node> body{
      h("p").cls("workbench-kicker").child(fmt::format("{} · {}", scope_word, skill.slug)),
  };
  if (!skill.description.empty()) body.push_back(h("p").child(skill.description));
  if (const auto* v = current_version(p)) {
    // The row shows the short form, so the full hash goes into the title; a missing hash leaves
    // both to an empty string.
    const std::string hash = api::skill_version_text(*v, "content_hash").value_or("");
    body.push_back(
        h("dl")
            .cls("skill-card-version")
            .children({
                fact_row(copy[field::versions],
                         text("v" + api::skill_version_text(*v, "semantic_version").value_or(""))),
                fact_row(copy[field::hash], h("code").attr("title", hash).child(short_form(hash))),
                fact_row(copy[field::capabilities], text(std::to_string(capability_count(*v)))),
            }));
  }
  // Outside the version block on purpose: the badge depends on the Skill and its versions, not on
  // whether the current one was found.
  if (api::skill_has_update(skill, p.versions))
    body.push_back(h("span")
                       .cls("workbench-state awaiting skill-update-badge")
                       .child(std::string(copy[field::updates])));

  return h("a")
      .cls("workbench-card skill-card")
      .attr("href", href)
      .on_click(console::navigate_on_plain_click(cx, href), prevent::unmodified_primary_click())
      .children(workbench_card_body(h("h2").child(skill.name), skill.status, std::move(body)));
}

}  // namespace tarno::ui::chat
