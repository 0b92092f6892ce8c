#include "ui/chat/skills/skill_detail.hpp"

#include <fmt/format.h>

#include <memory>

#include "api/records/skill_binding_form.hpp"
#include "api/records/skill_version.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/version_options.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

constexpr std::uint64_t kDetailProposalLimit = 200;

// One load: the steps run one after the other, each from the previous one's
// completion, and stop once nobody waits for the result.
struct SkillDetailLoad {
  SkillCalls calls;
  std::string skill_id;
  Promise<api::CallResult<SkillDetail>> promise;
  SkillDetail detail;
  std::vector<api::SkillVersionView> versions;
  std::vector<api::StationView> stations;
  std::vector<api::ChamberView> chambers;

  bool gone() const { return promise.cancelled(); }
  void fail(api::ServiceCallError error) { promise.resolve(std::unexpected(std::move(error))); }
};
using SkillLoad = std::shared_ptr<SkillDetailLoad>;

void next_station(const SkillLoad& load, std::size_t index);

void next_chamber(const SkillLoad& load, std::size_t station, std::size_t index) {
  if (load->gone()) return;
  if (index == load->chambers.size()) return next_station(load, station + 1);
  const auto& chamber = load->chambers[index];
  load->calls.skill_bindings("chamber", chamber.id)
      .then([load, station, index](api::CallResult<std::vector<api::SkillBindingView>> answer) {
        const auto& s = load->stations[station];
        const auto& c = load->chambers[index];
        load->detail.targets.push_back(SkillBindingTarget{
            "chamber", c.id, fmt::format("{} / {}", s.name, c.name),
            api::bindings_of_skill(or_empty(std::move(answer)), load->skill_id)});
        next_chamber(load, station, index + 1);
      });
}

void next_station(const SkillLoad& load, std::size_t index) {
  if (load->gone()) return;
  if (index == load->stations.size()) {
    load->promise.resolve(std::move(load->detail));
    return;
  }
  const auto& station = load->stations[index];
  load->calls.skill_bindings("station", station.id)
      .then([load, index](api::CallResult<std::vector<api::SkillBindingView>> answer) {
        const auto& s = load->stations[index];
        load->detail.targets.push_back(SkillBindingTarget{
            "station", s.id, s.name,
            api::bindings_of_skill(or_empty(std::move(answer)), load->skill_id)});
        if (load->gone()) return;
        load->calls.list_chambers(s.id).then(
            [load, index](api::CallResult<std::vector<api::ChamberView>> chambers) {
              load->chambers = or_empty(std::move(chambers));
              next_chamber(load, index, 0);
            });
      });
}

void load_stations(const SkillLoad& load) {
  if (load->gone()) return;
  load->calls.list_stations().then([load](api::CallResult<std::vector<api::StationView>> answer) {
    load->stations = or_empty(std::move(answer));
    next_station(load, 0);
  });
}

void load_skill_proposals(const SkillLoad& load) {
  if (load->gone()) return;
  load->calls.skill_proposals(kDetailProposalLimit)
      .then([load](api::CallResult<std::vector<api::SkillProposalView>> answer) {
        for (auto& proposal : or_empty(std::move(answer)))
          if (proposal.target_skill_id == load->skill_id)
            load->detail.proposals.push_back(std::move(proposal));
        load_stations(load);
      });
}

void next_version(const SkillLoad& load, std::size_t index) {
  if (load->gone()) return;
  if (index == load->versions.size()) return load_skill_proposals(load);
  const std::string version_id = skill_version_id(load->versions[index]);
  load->calls.trusted_evaluations(version_id)
      .then([load, index,
             version_id](api::CallResult<std::vector<api::TrustedSkillEvaluationView>> trusted) {
        if (load->gone()) return;
        load->calls.evaluations(version_id)
            .then([load, index, trusted = or_empty(std::move(trusted))](
                      api::CallResult<std::vector<api::SkillEvaluationView>> supplemental) mutable {
              load->detail.versions.push_back(SkillVersionEntry{std::move(load->versions[index]),
                                                                std::move(trusted),
                                                                or_empty(std::move(supplemental))});
              next_version(load, index + 1);
            });
      });
}

}  // namespace

CallFuture<SkillDetail> load_skill_detail(SkillCalls calls, std::string skill_id) {
  auto [promise, future] = make_promise<api::CallResult<SkillDetail>>();
  auto load = std::make_shared<SkillDetailLoad>(
      SkillDetailLoad{std::move(calls), std::move(skill_id), std::move(promise), {}, {}, {}, {}});
  load->calls.get_skill(load->skill_id).then([load](api::CallResult<api::SkillView> skill) {
    if (!skill) return load->fail(std::move(skill.error()));
    if (load->gone()) return;
    load->detail.skill = std::move(*skill);
    load->calls.skill_versions(load->skill_id)
        .then([load](api::CallResult<std::vector<api::SkillVersionView>> versions) {
          if (!versions) return load->fail(std::move(versions.error()));
          if (load->gone()) return;
          load->versions = std::move(*versions);
          load->calls.account().then([load](api::CallResult<api::AccountView> account) {
            if (!account) return load->fail(std::move(account.error()));
            load->detail.account = std::move(*account);
            next_version(load, 0);
          });
        });
  });
  return std::move(future);
}

std::vector<api::SkillVersionView> unrevoked_skill_versions(
    std::span<const SkillVersionEntry> entries) {
  std::vector<api::SkillVersionView> out;
  for (const auto& entry : entries)
    if (api::skill_version_text(entry.version, "status") != "revoked") out.push_back(entry.version);
  return out;
}

bool can_manage_skill(const api::SkillView& skill, const api::AccountView& account) {
  if (skill.scope == "private") return account.user_id == skill.owner_id;
  return account.role != "member";
}

void confirm_skill_revocation(Scope& cx, const SkillCalls& calls, std::string skill_id,
                              Router router, Signal<bool> in_flight,
                              Signal<std::optional<std::string>> error) {
  in_flight.set(true);
  error.set(std::nullopt);
  spawn(cx, calls.revoke_skill(std::move(skill_id)),
        [router, in_flight, error](api::CallResult<void> answer) mutable {
          if (answer)
            (void)router.push("/chat/app/skills");
          else
            error.set(error_text(answer.error()));
          in_flight.set(false);
        });
}

Node evaluation_finding_item(const std::string& finding) {
  return h("li").child(h("code").child(readable_token(finding)));
}

Node evaluation_capability_item(const std::string& capability) {
  return h("li").child(h("code").child(capability));
}

}  // namespace tarno::ui::chat
