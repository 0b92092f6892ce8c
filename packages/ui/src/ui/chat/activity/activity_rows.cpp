/*
 * Turns single service records into links for the Activity page. The Passage, recovery, Station,
 * Skill and proposal components each pick a state, a title, a detail and a target, and hand them
 * to activity_row, which owns the shared markup. The Gate card has its own markup because its
 * facts must first be read out of loosely typed JSON by gate_card_facts and its look depends on
 * the clock through gate_expired. The components keep no state, so what they show follows from the
 * record, the language and, for Gates, the time of the render.
 */
#include "ui/chat/activity/activity_rows.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "json/value_tree.hpp"
#include "ui/chat/activity/activity_copy.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/glossary_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// The two views borrow their text, so a RowParts must not outlive the record it was built from; it
// is meant to be made in the call to activity_row. Title, detail and href are owned because
// callers often format them on the spot.
struct RowParts {
  std::string_view state;
  std::string title;
  std::string detail;
  std::string href;
  std::string_view extra_class;
};

// One state string feeds three places: state_class makes the CSS word for the gauge and the badge,
// readable_token the visible label. The gauge is hidden from assistive technology since the badge
// says the same in words.
Node activity_row(Scope& cx, const RowParts& r) {
  const std::string word(state_class(r.state));
  const std::string cls = r.extra_class.empty()
                              ? std::string("workbench-passage-row")
                              : fmt::format("workbench-passage-row {}", r.extra_class);
  return console::app_link(cx, r.href)
      .cls(cls)
      .children({
          h("span").cls("workbench-card-gauge").attr("aria-hidden", "true").child(h("i").cls(word)),
          h("div").children({h("strong").child(r.title), h("small").child(r.detail)}),
          h("span").cls(fmt::format("workbench-state {}", word)).child(readable_token(r.state)),
      });
}

}  // namespace

// A platform "linux" with version "1.2" gives "linux · 1.2". Presence alone is tested, so a field
// that is set but empty is still used.
std::string station_detail_line(const api::StationView& s) {
  if (s.platform && s.version) return fmt::format("{} · {}", *s.platform, *s.version);
  if (s.platform) return *s.platform;
  if (s.version) return *s.version;
  return readable_token(s.availability_mode);
}

// Reads each field on its own and never rejects the record: a missing or wrongly typed field keeps
// its default while the others are still taken.
GateCardFacts gate_card_facts(const api::GateView& gate) {
  GateCardFacts out{.id = {}, .capability = "action", .expires_at_ms = 0};
  const nlohmann::json& tree = gate.gate.tree();
  if (!tree.is_object()) return out;
  if (auto it = tree.find("id"); it != tree.end() && it->is_string())
    out.id = it->get<std::string>();
  // The pointer lookup is false when "binding" is absent or not an object, so the at() calls after
  // it cannot throw. Static, so the path is parsed once.
  static const nlohmann::json::json_pointer capability("/binding/capability");
  if (tree.contains(capability) && tree.at(capability).is_string())
    out.capability = tree.at(capability).get<std::string>();
  // The JSON library stores integers as signed or unsigned, and is_number_integer is true for
  // both, hence the two branches. An unsigned value is taken up to 9223372036854775807; one more
  // would not fit the signed field and is left at 0, as are fractions and strings. gate_expired
  // treats 0 as expired.
  if (auto it = tree.find("expires_at_ms"); it != tree.end()) {
    if (it->is_number_integer() && !it->is_number_unsigned())
      out.expires_at_ms = it->get<std::int64_t>();
    else if (it->is_number_unsigned() &&
             it->get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      out.expires_at_ms = static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  return out;
}

// With an expiry of 1000, a time of 999 is still live and 1000 is expired. A missing expiry, read
// as 0, is expired at any time because the clock is raised to at least 0.
bool gate_expired(std::int64_t expires_at_ms, std::int64_t now_ms) {
  return expires_at_ms < 0 || std::max<std::int64_t>(now_ms, 0) >= expires_at_ms;
}

// Titled by the Passage id, with the conversation id below it; open and sealed Passages use the
// same row and differ by state.
Node passage_list_row(Scope& cx, const PassageListRowProps& p) {
  const auto& v = p.passage;
  return activity_row(
      cx, {v.state, v.id, v.conversation_id, fmt::format("/chat/app/passages/{}", v.id), ""});
}

// Takes the id for its link from the Gate's JSON, through the same facts that supply the
// capability and the expiry. The state word is "bad" or "live" and comes from the expiry, not from
// a status in the record.
Node assigned_gate_card(Scope& cx, const AssignedGateCardProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& glossary_copy = i18n::copy_for(lang, glossary::TABLE);
  const auto& own = i18n::copy_for(lang, activity_copy::TABLE);
  const auto facts = gate_card_facts(p.gate);
  // The clock is read on each render only: an unchanged record keeps its look.
  const std::string_view word = gate_expired(facts.expires_at_ms, wall_clock_ms()) ? "bad" : "live";
  return console::app_link(cx, fmt::format("/chat/app/gates/{}", facts.id))
      .cls("workbench-card gate-card")
      .children({
          h("div")
              .cls("workbench-card-gauge")
              .attr("aria-hidden", "true")
              .child(h("i").cls(std::string(word))),
          h("div")
              .cls("workbench-card-copy")
              .children({
                  h("div")
                      .cls("workbench-card-heading")
                      .children({
                          h("h2").child(std::string(glossary_copy[glossary::approval_needed])),
                          h("span")
                              .cls(fmt::format("workbench-state {}", word))
                              .child(std::string(glossary_copy[glossary::gate])),
                      }),
                  h("p").child(facts.capability),
                  h("p")
                      .cls("workbench-kicker")
                      .children({
                          text(fmt::format("{}: ", own[activity_copy::expires])),
                          instant_time(facts.expires_at_ms),
                      }),
              }),
      });
}

// Links to the Passage being recovered, not to a page of the recovery itself. The detail line is
// the same text for each recovery; operation and target count in the title tell them apart.
Node recovery_activity_row(Scope& cx, const RecoveryActivityRowProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& r = p.recovery;
  return activity_row(
      cx, {r.status,
           fmt::format("{} · {} {}", readable_token(r.operation), r.target_count,
                       copy[workbench_copy::targets]),
           std::string(copy[workbench_copy::local_owner_approval]),
           fmt::format("/chat/app/passages/{}", r.passage_id), "recovery-activity-row"});
}

Node activity_station_row(Scope& cx, const ActivityStationRowProps& p) {
  const auto& s = p.station;
  return activity_row(cx, {s.operational_state, s.name, station_detail_line(s),
                           fmt::format("/chat/app/stations/{}", s.id), "activity-identity-row"});
}

Node activity_skill_row(Scope& cx, const ActivitySkillRowProps& p) {
  const auto& s = p.skill;
  return activity_row(cx,
                      {s.status, s.name, fmt::format("{} · {}", readable_token(s.scope), s.slug),
                       fmt::format("/chat/app/skills/{}", s.id), "activity-identity-row"});
}

// Proposals share one title, so the shortened content hash is what distinguishes them.
Node activity_skill_proposal_row(Scope& cx, const ActivitySkillProposalRowProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& v = p.proposal;
  // A proposal that names a target Skill opens that Skill; without one, the link falls back to the
  // Passage the proposal came from.
  const std::string href = v.target_skill_id
                               ? fmt::format("/chat/app/skills/{}", *v.target_skill_id)
                               : fmt::format("/chat/app/passages/{}", v.source_passage_id);
  return activity_row(cx, {v.status, std::string(copy[workbench_copy::proposals]),
                           short_form(v.proposed_content_hash), href, "activity-identity-row"});
}

}  // namespace tarno::ui::chat
