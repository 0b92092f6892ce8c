/*
 * Gathers the data of one Skill's page through a chain of calls that share a single state struct,
 * and holds the page's smaller rules. The Skill, its versions and the account come first, and a
 * failure of one of them ends the load with its error. After that a nested chain runs for each
 * version and each Station, failed answers count as empty lists, and the last step resolves the
 * promise with the collected detail. The outer and nested chains share one cancel token. The
 * remaining functions filter versions, decide who may manage a Skill, send the revocation and
 * build list items.
 */
#include "ui/chat/skills/skill_detail.hpp"

#include <fmt/format.h>

#include <memory>

#include "api/records/skill_binding_form.hpp"
#include "api/records/skill_version.hpp"
#include "reactive/hooks.hpp"
#include "reactive/sequence.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/version_options.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Bounds the request, not the result: the filter by Skill runs on what comes back. If 200
// proposals arrive and 3 target this Skill, the detail holds 3.
constexpr std::uint64_t kDetailProposalLimit = 200;

// One load: the calls run one after the other, each from the previous one's
// answer, and stop once nobody waits for the result (`waiting`). A version
// and a Station each take a few calls of their own, as a Sequence inside.
struct SkillDetailLoad {
  SkillCalls calls;
  std::string skill_id;
  Promise<api::CallResult<SkillDetail>> promise;
  // Kept in the state besides being given to the Sequence, so that the nested loads can receive
  // the same token.
  CancelToken waiting;
  SkillDetail detail;
  // Work list only: its elements are moved out one by one, and the finished entries collect in
  // `detail.versions`.
  std::vector<api::SkillVersionView> versions;
  std::vector<api::StationView> stations;

  // Resolves with the error and returns the stop signal in one expression, so a step can write
  // `return l.fail(...)` and the final step does not resolve the promise again.
  Flow fail(api::ServiceCallError error) {
    promise.resolve(std::unexpected(std::move(error)));
    return Flow::stop;
  }
};

// `entry` starts with its version in place, because both calls read the id from there; the two
// evaluation lists are filled in by the answers.
struct VersionLoad {
  SkillCalls calls;
  Promise<SkillVersionEntry> promise;
  SkillVersionEntry entry;
};

// The future carries a plain entry, not a CallResult: a failed evaluation call leaves its list
// empty, so one version's trouble cannot fail the page.
Future<SkillVersionEntry> load_version(SkillCalls calls, api::SkillVersionView version,
                                       CancelToken waiting) {
  auto [promise, future] = make_promise<SkillVersionEntry>();
  Sequence(VersionLoad{std::move(calls), std::move(promise), {std::move(version), {}, {}}},
           std::move(waiting))
      .call(
          [](VersionLoad& l) {
            return l.calls.trusted_evaluations(skill_version_id(l.entry.version));
          },
          [](VersionLoad& l,
             api::CallResult<std::vector<api::TrustedSkillEvaluationView>> trusted) {
            l.entry.trusted = or_empty(std::move(trusted));
          })
      .call(
          [](VersionLoad& l) { return l.calls.evaluations(skill_version_id(l.entry.version)); },
          [](VersionLoad& l, api::CallResult<std::vector<api::SkillEvaluationView>> supplemental) {
            l.entry.supplemental = or_empty(std::move(supplemental));
          })
      .run([](VersionLoad& l) { l.promise.resolve(std::move(l.entry)); });
  // `future` is a structured binding, which a return statement does not move by itself; without
  // std::move it would be copied.
  return std::move(future);
}

// `chambers` bridges two steps: the list call fills it and the loop after it reads it. `targets`
// grows in display order, the Station first.
struct StationTargetsLoad {
  SkillCalls calls;
  std::string skill_id;
  api::StationView station;
  Promise<std::vector<SkillBindingTarget>> promise;
  std::vector<api::ChamberView> chambers;
  std::vector<SkillBindingTarget> targets;
};

// The Station's bindings, then each of its Chambers'.
Future<std::vector<SkillBindingTarget>> load_station_targets(SkillCalls calls, std::string skill_id,
                                                             api::StationView station,
                                                             CancelToken waiting) {
  auto [promise, future] = make_promise<std::vector<SkillBindingTarget>>();
  Sequence(
      StationTargetsLoad{
          std::move(calls), std::move(skill_id), std::move(station), std::move(promise), {}, {}},
      std::move(waiting))
      .call([](StationTargetsLoad& l) { return l.calls.skill_bindings("station", l.station.id); },
            [](StationTargetsLoad& l, api::CallResult<std::vector<api::SkillBindingView>> answer) {
              // The Station gets its target even when it has no binding of this Skill or the call
              // failed; `bindings` is then empty.
              l.targets.push_back(SkillBindingTarget{
                  "station", l.station.id, l.station.name,
                  api::bindings_of_skill(or_empty(std::move(answer)), l.skill_id)});
            })
      .call([](StationTargetsLoad& l) { return l.calls.list_chambers(l.station.id); },
            [](StationTargetsLoad& l, api::CallResult<std::vector<api::ChamberView>> chambers) {
              // The loop below takes its count from a function because this list is still empty
              // while the chain is being built.
              l.chambers = or_empty(std::move(chambers));
            })
      .each([](StationTargetsLoad& l) { return l.chambers.size(); },
            [](StationTargetsLoad& l, std::size_t i) {
              return l.calls.skill_bindings("chamber", l.chambers[i].id);
            },
            [](StationTargetsLoad& l, std::size_t i,
               api::CallResult<std::vector<api::SkillBindingView>> answer) {
              const auto& c = l.chambers[i];
              // A Station "North" with Chambers "A" and "B" yields three targets labelled "North",
              // "North / A" and "North / B". A failed answer for one Chamber empties only that
              // target's bindings.
              l.targets.push_back(SkillBindingTarget{
                  "chamber", c.id, fmt::format("{} / {}", l.station.name, c.name),
                  api::bindings_of_skill(or_empty(std::move(answer)), l.skill_id)});
            })
      .run([](StationTargetsLoad& l) { l.promise.resolve(std::move(l.targets)); });
  return std::move(future);
}

}  // namespace

// The order of the steps matters: the three calls that can fail the load come first, so no
// evaluation or binding is requested for a Skill that cannot be shown.
CallFuture<SkillDetail> load_skill_detail(SkillCalls calls, std::string skill_id) {
  auto [promise, future] = make_promise<api::CallResult<SkillDetail>>();
  // Taken before `promise` is moved into the state below; afterwards this variable no longer holds
  // it.
  const CancelToken waiting = promise.cancel_token();
  Sequence(
      SkillDetailLoad{
          std::move(calls), std::move(skill_id), std::move(promise), waiting, {}, {}, {}},
      waiting)
      .call([](SkillDetailLoad& l) { return l.calls.get_skill(l.skill_id); },
            [](SkillDetailLoad& l, api::CallResult<api::SkillView> skill) {
              if (!skill) return l.fail(std::move(skill.error()));
              l.detail.skill = std::move(*skill);
              return Flow::next;
            })
      .call([](SkillDetailLoad& l) { return l.calls.skill_versions(l.skill_id); },
            [](SkillDetailLoad& l, api::CallResult<std::vector<api::SkillVersionView>> versions) {
              if (!versions) return l.fail(std::move(versions.error()));
              l.versions = std::move(*versions);
              return Flow::next;
            })
      .call([](SkillDetailLoad& l) { return l.calls.account(); },
            [](SkillDetailLoad& l, api::CallResult<api::AccountView> account) {
              if (!account) return l.fail(std::move(account.error()));
              l.detail.account = std::move(*account);
              return Flow::next;
            })
      .each([](SkillDetailLoad& l) { return l.versions.size(); },
            [](SkillDetailLoad& l, std::size_t i) {
              // Moving the element out leaves the vector's size as it was, so the loop's count and
              // the later indexes stay right.
              return load_version(l.calls, std::move(l.versions[i]), l.waiting);
            },
            [](SkillDetailLoad& l, std::size_t, SkillVersionEntry entry) {
              // Entries are appended as the loop goes through the versions, which keeps the order
              // of the service's list.
              l.detail.versions.push_back(std::move(entry));
            })
      .call([](SkillDetailLoad& l) { return l.calls.skill_proposals(kDetailProposalLimit); },
            [](SkillDetailLoad& l, api::CallResult<std::vector<api::SkillProposalView>> answer) {
              // A proposal without a target is dropped too, since an empty optional equals no
              // string.
              for (auto& proposal : or_empty(std::move(answer)))
                if (proposal.target_skill_id == l.skill_id)
                  l.detail.proposals.push_back(std::move(proposal));
            })
      .call([](SkillDetailLoad& l) { return l.calls.list_stations(); },
            [](SkillDetailLoad& l, api::CallResult<std::vector<api::StationView>> answer) {
              l.stations = or_empty(std::move(answer));
            })
      .each([](SkillDetailLoad& l) { return l.stations.size(); },
            [](SkillDetailLoad& l, std::size_t i) {
              // The Station is moved because it is needed once; the calls and the Skill id are
              // copied because the next Station needs them again.
              return load_station_targets(l.calls, l.skill_id, std::move(l.stations[i]), l.waiting);
            },
            [](SkillDetailLoad& l, std::size_t, std::vector<SkillBindingTarget> targets) {
              // Flattens the per-Station lists into one, so each Station is followed directly by
              // its own Chambers.
              for (auto& target : targets) l.detail.targets.push_back(std::move(target));
            })
      .run([](SkillDetailLoad& l) { l.promise.resolve(std::move(l.detail)); });
  return std::move(future);
}

// A version with no readable status is kept: the empty optional differs from "revoked".
std::vector<api::SkillVersionView> unrevoked_skill_versions(
    std::span<const SkillVersionEntry> entries) {
  std::vector<api::SkillVersionView> out;
  for (const auto& entry : entries)
    if (api::skill_version_text(entry.version, "status") != "revoked") out.push_back(entry.version);
  return out;
}

// For a private Skill the role is not looked at, so no role stands in for ownership. `can_review`
// in skills_page.cpp applies the same rule to proposals; change the two together.
bool can_manage_skill(const api::SkillView& skill, const api::AccountView& account) {
  if (skill.scope == "private") return account.user_id == skill.owner_id;
  return account.role != "member";
}

// `in_flight` is set here but not read, so holding back a second press is up to the caller.
void confirm_skill_revocation(Scope& cx, const SkillCalls& calls, std::string skill_id,
                              Router router, Signal<bool> in_flight,
                              Signal<std::optional<std::string>> error) {
  in_flight.set(true);
  error.set(std::nullopt);
  // The handler runs after this function has returned, so it captures the router and both signals
  // by value.
  spawn(cx, calls.revoke_skill(std::move(skill_id)),
        [router, in_flight, error](api::CallResult<void> answer) mutable {
          if (answer)
            (void)router.push("/chat/app/skills");
          else
            error.set(error_text(answer.error()));
          // Cleared after either branch; after a failure this is what lets the user try again.
          in_flight.set(false);
        });
}

// Findings are tokens turned into readable words, whereas capabilities below appear exactly as
// recorded.
Node evaluation_finding_item(const std::string& finding) {
  return h("li").child(h("code").child(readable_token(finding)));
}

Node evaluation_capability_item(const std::string& capability) {
  return h("li").child(h("code").child(capability));
}

}  // namespace tarno::ui::chat
