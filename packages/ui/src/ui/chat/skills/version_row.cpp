/*
 * Renders one version of a Skill as an article: summary, facts, a foldable disclosure, lifecycle
 * buttons, an error line and the evaluations. The text comes from the version's JSON tree through
 * lookups that fall back to empty. The lifecycle buttons all go through one `request` function,
 * which guards against a second call with `busy`, sends the transition and either raises the
 * reload counter or stores the error. Revoking takes a second press, tracked by its own signal.
 */
#include "ui/chat/skills/version_row.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "api/records/skill_version.hpp"
#include "json/value_tree.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/evaluation_ledger.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/skills/version_options.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

// The string at `outer`.`inner` of the version object; empty otherwise.
std::string nested_text(const api::SkillVersionView& v, const char* outer, const char* inner) {
  const auto& tree = v.version.tree();
  if (!tree.is_object()) return {};
  const auto o = tree.find(outer);
  // Checked at both levels, so a "publisher" that is a plain string gives an empty text instead of
  // an exception.
  if (o == tree.end() || !o->is_object()) return {};
  const auto i = o->find(inner);
  return i != o->end() && i->is_string() ? i->get<std::string>() : std::string();
}

// Returns a reference, either into `v`, which must outlive it, or to the static empty array. The
// static is what makes the fallback possible, as a reference to a local would dangle.
const nlohmann::json& capabilities_of(const api::SkillVersionView& v) {
  static const nlohmann::json none = nlohmann::json::array();
  const auto& tree = v.version.tree();
  if (!tree.is_object()) return none;
  const auto found = tree.find("required_capabilities");
  return found != tree.end() && found->is_array() ? *found : none;
}

// HTML allows a div around a dt and dd pair inside a dl, which keeps label and value together for
// styling.
Node version_fact(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), h("dd").child(std::move(value))});
}

}  // namespace

Node skill_version_row(Scope& cx, const SkillVersionRowProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  // The three signals belong to this row alone, so a running request or an open confirmation does
  // not affect the other versions.
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  auto confirming_revoke = use_signal(cx, false);

  // Missing members read as empty text. An empty status is not "revoked", so such a version still
  // reaches the lifecycle block.
  const auto member = [&](const char* key) {
    return api::skill_version_text(p.version, key).value_or("");
  };
  const std::string id = member("id");
  const std::string status = member("status");
  const auto& capabilities = capabilities_of(p.version);

  // Shared by the move buttons and the confirmed revocation.
  const auto request = [&cx, calls, id, busy, error, reload = p.reload](std::string target) {
    // The disabled attribute takes effect only with the next render; this test stops a second
    // press that comes before it. Peeking reads the value without subscribing to it.
    if (busy.peek()) return;
    busy.set(true);
    // Removes the previous attempt's message, so an alert on screen belongs to the latest request.
    error.set(std::nullopt);
    spawn(cx, calls.transition_version(id, api::SkillVersionTransitionView{std::move(target)}),
          [busy, error, reload](api::CallResult<api::SkillVersionView> answer) {
            // The returned version is not used. Going from, say, 4 to 5 changes the signal, and
            // whatever reads it loads the current state again.
            if (answer)
              reload.set(reload.peek() + 1);
            else
              error.set(error_text(answer.error()));
            // Comes after both branches, so a failed transition leaves the buttons usable.
            busy.set(false);
          });
  };

  Node summary = h("header")
                     .cls("skill-version-summary")
                     .children({
                         h("div").children({
                             h("strong").child("v" + member("semantic_version")),
                             h("span")
                                 .cls(fmt::format("workbench-state {}", state_class(status)))
                                 .child(readable_token(status)),
                         }),
                         h("code").attr("title", id).child(id),
                     });

  // Shows only the number of capabilities; their names are listed in the disclosure below.
  Node facts =
      h("dl")
          .cls("skill-version-facts")
          .children({
              version_fact(copy[field::bytes], text(std::to_string(p.version.package_bytes))),
              version_fact(copy[field::capabilities], text(std::to_string(capabilities.size()))),
              version_fact(copy[field::created], text(p.version.created_at)),
              version_fact(copy[field::hash], h("code").child(member("content_hash"))),
              version_fact(copy[field::publisher],
                           h("code").child(nested_text(p.version, "publisher", "id"))),
              version_fact(
                  copy[field::publisher_key],
                  h("code").child(nested_text(p.version, "publisher_signature", "key_id"))),
          });

  // The separator is added only once there is text, so one platform has no comma and two have one
  // between them.
  std::string platforms;
  for (const auto& platform : p.version.platforms) {
    if (!platforms.empty()) platforms += ", ";
    platforms += readable_token(platform);
  }
  std::vector<Node> capability_items;
  // An entry that is not a string still gets its item, left empty, so the list is as long as the
  // count shown among the facts.
  for (const auto& c : capabilities)
    capability_items.push_back(
        h("li").child(h("code").child(c.is_string() ? c.get<std::string>() : std::string())));
  std::vector<Node> disclosure_rows{
      version_fact(copy[field::expected_platform], text(platforms)),
      version_fact(copy[field::data_flow],
                   h("code").child(api::skill_manifest_text(p.version, "data_flow"))),
      version_fact(copy[field::network],
                   h("code").child(api::skill_manifest_text(p.version, "network"))),
      version_fact(copy[field::capabilities],
                   h("ul").cls("skill-token-list").children(std::move(capability_items))),
  };
  // The record has no text of its own for publication.
  if (p.version.published_at)
    disclosure_rows.push_back(version_fact(copy[field::created], text(*p.version.published_at)));
  // A details element opens and closes in the browser, so the row needs no signal for it.
  Node disclosure = h("details")
                        .cls("skill-version-disclosure")
                        .children({
                            h("summary").child(std::string(copy[field::versions])),
                            h("dl").children(std::move(disclosure_rows)),
                        });

  // Stays an empty node for someone who may not manage the Skill and for a revoked version; the
  // article below includes it either way.
  Node lifecycle;
  if (p.can_manage && status != "revoked") {
    // Called, not peeked: the row has to render again when `busy` changes, so that the buttons
    // turn disabled and back.
    const bool is_busy = busy();
    std::vector<Node> controls;
    bool revocable = false;
    for (std::string_view next : api::next_skill_version_statuses(status)) {
      // Taken out of the loop because it needs a confirmation. Its button therefore comes last,
      // wherever "revoked" stands in the list of next statuses.
      if (next == "revoked") {
        revocable = true;
        continue;
      }
      // `next` is only a view, while the handler runs long after the loop, so the target is copied
      // into a string of its own.
      controls.push_back(
          h("button")
              .cls("btn-c")
              .attr("type", "button")
              .flag("disabled", is_busy)
              .on_click([request, target = std::string(next)](const Event&) { request(target); })
              .child(readable_token(next)));
    }
    if (revocable) {
      // The first press just sets the signal and sends nothing. The next render replaces the
      // button with the confirm and cancel pair, and only confirming calls `request`.
      if (!confirming_revoke()) {
        controls.push_back(
            h("button")
                .cls("btn-c danger")
                .attr("type", "button")
                .flag("disabled", is_busy)
                .on_click([confirming_revoke](const Event&) { confirming_revoke.set(true); })
                .child(std::string(copy[field::revoke_version])));
      } else {
        controls.push_back(h("span")
                               .cls("skill-revoke-confirm")
                               .children({
                                   h("button")
                                       .cls("btn-c danger")
                                       .attr("type", "button")
                                       .flag("disabled", is_busy)
                                       .on_click([request](const Event&) { request("revoked"); })
                                       .child(std::string(copy[field::confirm_revocation])),
                                   h("button")
                                       .cls("btn-c")
                                       .attr("type", "button")
                                       .on_click([confirming_revoke](const Event&) {
                                         // Only closes the question; it does not recall a request
                                         // already sent.
                                         confirming_revoke.set(false);
                                       })
                                       .child(std::string(copy[field::cancel])),
                               }));
      }
    }
    lifecycle = h("div")
                    .cls("skill-lifecycle-actions")
                    .attr("aria-label", std::string(copy[field::status]))
                    .children(std::move(controls));
  }

  // Reading `error` here subscribes the row, so the line appears when a request fails and goes
  // when the next one starts. The alert role has screen readers announce it.
  Node alert;
  if (error()) alert = h("p").cls("workbench-form-error").attr("role", "alert").child(*error());

  return h("article")
      .cls("workbench-version-row")
      .children({
          summary,
          facts,
          disclosure,
          lifecycle,
          alert,
          SkillEvaluationLedger({p.trusted_evaluations, p.evaluations}),
      });
}

}  // namespace tarno::ui::chat
