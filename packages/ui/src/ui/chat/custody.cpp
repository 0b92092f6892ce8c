/*
 * Prepares what the custody panels display: status and reason texts, a signature badge, and the
 * remaining steps of a Passage joined with its plan. The join starts from the remaining
 * identifiers and treats the plan as optional detail, so a missing or malformed plan costs labels
 * and order but never drops a step.
 */
#include "ui/chat/custody.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json/value_tree.hpp"
#include "ui/chat/passage_text.hpp"

namespace tarno::ui::chat {

std::string_view custody_status_label(const custody_copy::CustodyCopy& copy,
                                      std::string_view status) {
  if (status == "offered") return copy.status_offered;
  if (status == "source_released") return copy.status_source_released;
  if (status == "target_accepted") return copy.status_target_accepted;
  if (status == "committed") return copy.status_committed;
  // Any status not matched above, even an empty one, reads as failed, so a new status needs its
  // own branch.
  return copy.status_failed;
}

std::vector<CustodyArtifact> custody_artifacts(const std::vector<std::string>& remaining,
                                               const std::optional<json::Value>& plan) {
  // Gives `steps` something to point at when there is no usable plan, so the loop below needs no
  // null check.
  static const nlohmann::json no_steps = nlohmann::json::array();
  const nlohmann::json* steps = &no_steps;
  if (plan && plan->tree().is_object()) {
    auto it = plan->tree().find("steps");
    if (it != plan->tree().end() && it->is_array()) steps = &*it;
  }
  std::vector<CustodyArtifact> out;
  for (const auto& id : remaining) {
    // These defaults stand when the plan has no step with this id, or when that step lacks a
    // usable field.
    CustodyArtifact a{id, "step", "unknown", CustodyArtifact::no_sequence};
    for (const auto& step : *steps) {
      if (!step.is_object()) continue;
      auto sid = step.find("id");
      if (sid == step.end() || !sid->is_string() || sid->get_ref<const std::string&>() != id)
        continue;
      auto cap = step.find("capability");
      auto kind = step.find("kind");
      // Capability wins over kind; one that is present but not a string falls through to kind.
      if (cap != step.end() && cap->is_string())
        a.kind = cap->get<std::string>();
      else if (kind != step.end() && kind->is_string())
        a.kind = kind->get<std::string>();
      auto risk = step.find("risk");
      if (risk != step.end() && risk->is_string()) a.risk = risk->get<std::string>();
      auto seq = step.find("seq");
      if (seq != step.end() && seq->is_number_unsigned())
        a.sequence = seq->get<std::uint64_t>();
      else if (seq != step.end() && seq->is_number_integer() && seq->get<std::int64_t>() >= 0)
        a.sequence = static_cast<std::uint64_t>(seq->get<std::int64_t>());
      // The first step with a matching id decides; later duplicates in the plan are ignored.
      break;
    }
    out.push_back(std::move(a));
  }
  // no_sequence is the largest uint64, so unplaced steps sort last without a special case.
  // Sequences b=2, a=2, c=none come out as a, b, c. Ids compare as text, so "s10" precedes "s2".
  std::stable_sort(out.begin(), out.end(), [](const CustodyArtifact& x, const CustodyArtifact& y) {
    if (x.sequence != y.sequence) return x.sequence < y.sequence;
    return x.id < y.id;
  });
  return out;
}

std::vector<console::SearchOption> custody_reason_options(const custody_copy::CustodyCopy& copy) {
  using console::SearchOption;
  // The first argument is a fixed code, the same in every language; only the second is translated.
  return {SearchOption::make("station_maintenance", std::string(copy.reason_station_maintenance)),
          SearchOption::make("capacity_rebalance", std::string(copy.reason_capacity_rebalance)),
          SearchOption::make("owner_request", std::string(copy.reason_owner_request)),
          SearchOption::make("policy_change", std::string(copy.reason_policy_change)),
          SearchOption::make("incident_isolation", std::string(copy.reason_incident_isolation))};
}

reactive::Node custody_signature(const custody_copy::CustodyCopy& copy,
                                 const api::CustodySignatureProjectionView& signature) {
  using reactive::h;
  // The badge repeats the record's `verified` flag and checks nothing itself; the hash follows in
  // both cases.
  auto badge =
      signature.verified
          ? h("span").cls("custody-signature verified").child(std::string(copy.verified))
          : h("span").cls("custody-signature unverified").child(std::string(copy.not_verified));
  return reactive::fragment({std::move(badge), short_code(signature.signed_content_hash)});
}

}  // namespace tarno::ui::chat
