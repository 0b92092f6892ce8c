// The Station at work, as development tooling of the local service: a Task started in a Chamber
// of a connected Station runs a short scripted plan there as signed actions (list the folder,
// read a file, write a new file, change the file it read with the recoverable write), recorded
// as the Passage's events and change journal; the plan then pauses the Passage so its changes
// can be reviewed. A recovery review requested on those changes goes down the same tunnel as
// the service's signed review of a recovery command, and the Station's receipt or decision is
// recorded on the review and the changes. Every path the plan names is inside the Chamber.

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "api/records/change_journal.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/recovery/recovery_command.hpp"
#include "core/station_link/recovery_review.hpp"
#include "core/station_link/recovery_review_receipt.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "test_service/generated.hpp"
#include "test_service/passage_page.hpp"
#include "test_service/station_link.hpp"
#include "test_service/station_sessions.hpp"

namespace tarno::test_service {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr auto kConnectWait = std::chrono::seconds(20);
constexpr auto kAnswerWait = std::chrono::seconds(30);
// How long the Station's owner has to decide a delivered review; a command lives at most 15
// minutes.
constexpr std::int64_t kOwnerReviewLifetimeMs = 10 * 60 * 1000;
constexpr std::string_view kNotesFile = "tarno-notes.md";

template <class T>
Json json_tree(const T& value) {
  return Json::parse(json::to_text(value).value());
}

TaskPassage* passage_in(State& state, const std::string& owner, const std::string& id) {
  for (auto& p : state.task_passages)
    if (p.owner == owner && p.view.id == id) return &p;
  return nullptr;
}

// Where the Passage runs, and the plan step of each of its actions (`kStationPlanSteps`).
struct Where {
  std::string station_id;
  std::string chamber_id;
  std::array<std::string, kStationPlanSteps.size()> steps;
};

std::optional<Where> where_of(const TaskPassage& p) {
  const auto* contract = current_contract(p);
  if (contract == nullptr) return std::nullopt;
  const auto& body = contract->contract.tree();
  if (text_at(body, "/body/environment/kind") != "station") return std::nullopt;
  Where where{text_at(body, "/body/environment/station_id"),
              text_at(body, "/body/environment/chamber_id"),
              {}};
  if (where.station_id.empty() || where.chamber_id.empty()) return std::nullopt;
  const Json steps = p.plan ? p.plan->plan.tree().value("steps", Json::array()) : Json::array();
  std::size_t next = 0;
  for (std::size_t i = 0; i < kStationPlanSteps.size(); ++i) {
    auto& id = where.steps[i];
    for (std::size_t j = next; j < steps.size() && id.empty(); ++j)
      if (text_at(steps[j], "/input/tool") == kStationPlanSteps[i].tool) {
        id = steps[j].value("id", "");
        next = j + 1;
      }
    // A plan made before it listed the actions one by one: its step of the same capability.
    for (const auto& step : steps)
      if (id.empty() && step.value("capability", "") == kStationPlanSteps[i].capability)
        id = step.value("id", "");
    if (id.empty()) id = random_uuid();
  }
  return where;
}

std::string operation_word(const core::ChangeDetails& change) {
  if (!change.file_delta) return "change";
  switch (change.file_delta->operation) {
    case core::FileOperation::Create: return "create_file";
    case core::FileOperation::Modify: return "write_file";
    case core::FileOperation::Delete: return "delete_file";
  }
  return "change";
}

// A journal entry for one change of a verified result, chained to the one before it, with what
// a recovery command needs to name it exactly ("station_binding", the service's own).
void journal_change(TaskPassage& p, const core::ActionResult& result,
                    const core::ContentHash& action_hash, const core::ChangeDetails& change) {
  const auto sequence = static_cast<std::int64_t>(p.changes.size()) + 1;
  const auto entry_id = random_uuid();
  const auto& body = result.result;
  Json record{{"sequence", sequence},
              {"recorded_at_ms", now_ms()},
              {"input",
               {{"id", entry_id},
                {"step_id", body.step_id.to_string()},
                {"action_id", body.action_id.to_string()},
                {"details", {{"operation", operation_word(change)}}}}}};
  const std::string previous =
      p.changes.empty() ? std::string() : p.changes.back().entry.tree().value("entry_hash", "");
  const auto entry_hash = canonical_hash(json::Value(Json{{"previous", previous}, {"record", record}}));
  Json entry{{"entry_hash", entry_hash}, {"record", std::move(record)}};
  const auto* snapshot = std::get_if<core::GuaranteedSnapshot>(&change.recovery_plan);
  if (snapshot != nullptr) {
    core::RecoveryChangeBinding binding;
    binding.journal_entry_id = core::ChangeJournalEntryId::from_str(entry_id).value();
    binding.journal_sequence = sequence;
    binding.journal_entry_hash = core::ContentHash::from_hex(entry_hash).value();
    binding.chamber_id = body.chamber_id;
    binding.step_id = body.step_id;
    binding.action_id = body.action_id;
    binding.action_hash = action_hash;
    binding.action_result_hash = result.result_hash;
    binding.recovery_plan_hash = core::ContentHash::of_canonical(change.recovery_plan).value();
    binding.operation = core::RecoveryOperation::Restore;
    binding.material_hash = snapshot->material.material_hash;
    entry["station_binding"] = json_tree(binding);
    entry["recovery"] = {{"state", "not_requested"}};
  } else {
    entry["recovery"] = {{"state", "unavailable"}};
  }
  p.changes.push_back(api::ChangeJournalEntryView{json::Value(std::move(entry))});
}

// The service's signature over a review: {domain, review, review_hash}, canonical.
core::DetachedSignature sign_review(const core::RecoveryReviewBody& body,
                                    const core::ContentHash& hash) {
  const std::string payload = R"({"domain":")" +
                              std::string(core::RecoveryReviewEnvelope::kSigningDomain) +
                              R"(","review":)" + core::canonical_json_bytes(body).value() +
                              R"(,"review_hash":")" + hash.to_hex() + R"("})";
  return service_signer().sign_detached(service_signing_key().key_id, payload);
}

void add_recovery_event(api::PassageRecoveryView& r, std::string type) {
  api::PassageRecoveryEventView e;
  e.sequence = static_cast<std::uint32_t>(r.timeline.size() + 1);
  e.event_type = std::move(type);
  e.occurred_at_ms = now_ms();
  e.event_hash = canonical_hash(json::Value(Json{{"review_id", r.id},
                                                 {"sequence", e.sequence},
                                                 {"event_type", e.event_type},
                                                 {"occurred_at_ms", e.occurred_at_ms}}));
  r.timeline.push_back(std::move(e));
}

// Sets the recovery state of the review's changes; a restored one gets its result hash.
void set_change_states(TaskPassage& p, const api::PassageRecoveryView& r,
                       const std::map<std::string, std::pair<std::string, std::string>>& by_entry) {
  for (auto& change : p.changes) {
    const auto id = api::change_entry_id(change);
    const auto it = by_entry.find(id);
    if (it == by_entry.end()) continue;
    Json entry = change.entry.tree();
    entry["recovery"] = Json{{"state", it->second.first}, {"review_id", r.id}};
    if (!it->second.second.empty()) entry["recovery"]["result_hash"] = it->second.second;
    change.entry = json::Value(std::move(entry));
  }
}

}  // namespace

void StationSessions::start(StationWork work) {
  // With no thread to run it, the Passage stays queued and the review undelivered, as when the
  // Station is not connected.
  (void)threads_.start([this, work = std::move(work)] {
    if (work.kind == StationWork::Kind::Plan)
      run_plan(work);
    else
      deliver_review(work);
  });
}

void StationSessions::run_plan(const StationWork& work) {
  std::optional<Where> where;
  {
    auto state = hooks_.state();
    if (const auto* p = passage_in(state, work.owner, work.passage_id)) where = where_of(*p);
  }
  if (!where) return;
  const auto update = [&](const std::function<void(TaskPassage&)>& change) {
    (void)hooks_.change([&](State& state) {
      if (auto* p = passage_in(state, work.owner, work.passage_id)) change(*p);
    });
  };
  const auto event = [](TaskPassage& p, std::string type, Json metadata) {
    record_event(p, std::move(type), now_ms(), json::Value(std::move(metadata)), std::nullopt,
                 "station");
  };
  // A Station that is not connected leaves the Passage queued.
  auto live = configured(where->station_id, Clock::now() + kConnectWait);
  if (!live) return;
  update([&](TaskPassage& p) {
    p.view.state = "running";
    event(p, "passage.started",
          {{"station_id", where->station_id}, {"chamber_id", where->chamber_id}});
  });

  const auto fail = [&](const std::string& step_id, const std::string& why) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;  // the service stops: the Passage stays as it was
    }
    update([&](TaskPassage& p) {
      event(p, "step.failed", {{"step_id", step_id}, {"reason", why}});
      event(p, "passage.failed", Json::object());
      p.view.state = "failed";
    });
  };
  // One signed action of the plan: its events, and the changes of its verified result.
  const auto act = [&](std::string tool, Json arguments, std::string capability,
                       const std::string& step_id) -> std::optional<Json> {
    ActionRequest request;
    request.station_id = where->station_id;
    request.chamber_id = where->chamber_id;
    request.tool = tool;
    request.arguments = std::move(arguments);
    request.capabilities = {capability};
    request.may_mutate = tool == "fs.write";
    request.passage_id = work.passage_id;
    request.step_id = step_id;
    const auto action = sign_action(request);
    const Json step{{"step_id", step_id},
                    {"tool", tool},
                    {"capability", capability},
                    {"action_id", action.action_id()}};
    update([&](TaskPassage& p) { event(p, "step.started", step); });
    const auto answer = exchange(*live, action, kAnswerWait, tool);
    if (!answer) {
      fail(step_id, answer.error());
      return std::nullopt;
    }
    const auto& data = (*answer)["message"]["data"];
    if (message_type(*answer) == "action_denied") {
      fail(step_id, "the Station denied " + tool + ": " + text_at(data, "/reason_code"));
      return std::nullopt;
    }
    auto verified = verify_result(data, live->hello, action);
    if (!verified) {
      fail(step_id, verified.error());
      return std::nullopt;
    }
    const auto status = text_at(data, "/result/outcome/status");
    if (status != "completed") {
      fail(step_id, tool + " ended " + status);
      return std::nullopt;
    }
    update([&](TaskPassage& p) {
      Json done = step;
      done["action_hash"] = action.envelope.action_hash.to_hex();
      done["result_hash"] = verified->result_hash.to_hex();
      event(p, "step.succeeded", std::move(done));
      for (const auto& change : verified->result.changes)
        journal_change(p, *verified, action.envelope.action_hash, change);
    });
    // The output is what the Station signed, of any shape: one that is not an object is none.
    auto output = data["result"].value("output", Json::object());
    return output.is_object() ? output : Json::object();
  };

  // Action `i` of the plan: list, read, write the notes, change the file read.
  const auto run = [&](std::size_t i, Json arguments) {
    return act(std::string(kStationPlanSteps[i].tool), std::move(arguments),
               std::string(kStationPlanSteps[i].capability), where->steps[i]);
  };
  const auto listing = run(0, {{"path", "."}});
  if (!listing) return;
  std::string chosen;
  std::vector<std::string> names;
  const auto entries = listing->value("entries", Json::array());
  for (const auto& entry : entries.is_array() ? entries : Json::array()) {
    const auto name = text_at(entry, "/name");
    names.push_back(name);
    const bool file = entry.is_object() && entry.contains("is_dir") &&
                      entry["is_dir"].is_boolean() && !entry["is_dir"].get<bool>();
    if (chosen.empty() && file && !name.empty() && name[0] != '.' && name != kNotesFile)
      chosen = name;
  }
  std::string content;
  if (!chosen.empty()) {
    const auto read = run(1, {{"path", chosen}});
    if (!read) return;
    content = text_at(*read, "/content");
  }
  std::string notes(kNotesFile);
  for (int n = 2; std::ranges::find(names, notes) != names.end(); ++n)
    notes = "tarno-notes-" + std::to_string(n) + ".md";
  const std::string summary =
      "# Notes from Tarno\n\nThis Chamber holds " + std::to_string(names.size()) +
      " entries." + (chosen.empty() ? std::string() : " I read " + chosen + ".") + "\n";
  if (!run(2, {{"path", notes}, {"content", summary}})) return;
  if (!chosen.empty() &&
      !run(3, {{"path", chosen}, {"content", content + "\nReviewed by Tarno.\n"}}))
    return;
  // The changes wait for the owner's look before anything else runs.
  update([&](TaskPassage& p) {
    event(p, "passage.paused", {{"reason", "review_changes"}});
    p.view.state = "paused";
  });
}

void StationSessions::deliver_review(const StationWork& work) {
  // The command, built from the review and the bindings of its changes.
  std::optional<core::RecoveryReviewEnvelope> envelope;
  std::string station_id;
  {
    auto state = hooks_.state();
    const auto* p = passage_in(state, work.owner, work.passage_id);
    if (p == nullptr) return;
    const auto r = std::ranges::find_if(
        p->recoveries, [&](const TaskRecovery& t) { return t.view.id == work.review_id; });
    if (r == p->recoveries.end() || p->changes.empty()) return;
    std::vector<core::RecoveryChangeBinding> targets;
    for (const auto& change : p->changes) {
      if (std::ranges::find(r->view.selected_entry_ids, api::change_entry_id(change)) ==
          r->view.selected_entry_ids.end())
        continue;
      const auto& entry = change.entry.tree();
      if (!entry.contains("station_binding")) return;  // a change no Station can restore
      auto binding = json::from_text<core::RecoveryChangeBinding>(entry["station_binding"].dump());
      if (!binding) return;
      targets.push_back(std::move(*binding));
    }
    if (targets.empty()) return;
    std::ranges::sort(targets, [](const auto& a, const auto& b) {
      return a.journal_sequence > b.journal_sequence;
    });
    const auto owner = core::Uuid::from_str(work.owner);
    const auto review_id = core::Uuid::from_str(r->view.id);
    const auto station = core::StationId::from_str(r->view.station_id);
    const auto passage = core::PassageId::from_str(p->view.id);
    const auto head =
        core::ContentHash::from_hex(p->changes.back().entry.tree().value("entry_hash", ""));
    if (!owner || !review_id || !station || !passage || !head) return;
    core::RecoveryCommandBody command;
    command.command_id = core::Uuid::new_v4();
    command.station_id = *station;
    command.passage_id = *passage;
    command.authorized_owner = core::ActorRef{core::ActorKind::User, *owner};
    command.expected_journal_head = *head;
    command.targets = std::move(targets);
    command.idempotency_key = "recovery:" + r->view.id;
    command.issued_at_ms = now_ms() - 1'000;
    command.expires_at_ms =
        std::min(r->view.expires_at_ms, command.issued_at_ms + kOwnerReviewLifetimeMs);
    core::RecoveryReviewBody body{core::RecoveryReviewBody::kSchemaVersion, *review_id,
                                  std::move(command)};
    if (!body.validate()) return;
    const auto hash = core::ContentHash::of_canonical(body).value();
    auto signature = sign_review(body, hash);
    envelope = core::RecoveryReviewEnvelope{std::move(body), hash, std::move(signature)};
    station_id = r->view.station_id;
  }
  const auto update = [&](const std::function<void(TaskPassage&, api::PassageRecoveryView&)>& f) {
    (void)hooks_.change([&](State& state) {
      auto* p = passage_in(state, work.owner, work.passage_id);
      if (p == nullptr) return;
      for (auto& r : p->recoveries)
        if (r.view.id == work.review_id) f(*p, r.view);
    });
  };
  // A Station that is not connected leaves the review pending delivery.
  auto live = configured(station_id, Clock::now() + kConnectWait);
  if (!live) return;
  const auto key = "review:" + work.review_id;
  {
    std::lock_guard lock(mutex_);
    awaited_.insert(key);
  }
  live->link->send("recovery_review", json_tree(*envelope));
  update([](TaskPassage&, api::PassageRecoveryView& r) {
    r.status = "awaiting_approval";
    r.delivery = "delivered";
    add_recovery_event(r, "delivered");
  });

  // The owner decides on their computer; the review waits as long as the command lives.
  Json answer;
  {
    std::unique_lock lock(mutex_);
    const auto left = envelope->review.command.expires_at_ms - now_ms() + 5'000;
    changed_.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(left, 0)),
                      [&] { return answers_.contains(key) || stopping_; });
    awaited_.erase(key);
    if (auto it = answers_.find(key); it != answers_.end()) {
      answer = std::move(it->second);
      answers_.erase(it);
    } else if (stopping_) {
      return;  // the service stops: the review stays as it was
    }
  }
  std::map<std::string, std::pair<std::string, std::string>> by_entry;
  const auto& data = answer.is_null() ? Json() : answer["message"]["data"];
  if (message_type(answer) == "recovery_result") {
    auto receipt = json::from_text<core::StationRecoveryReceipt>(data.dump());
    if (!receipt) return;
    bool all_restored = true;
    for (const auto& outcome : receipt->result.result.outcomes) {
      const bool restored = outcome.status == core::RecoveryEntryStatus::Restored;
      all_restored = all_restored && restored;
      by_entry[outcome.target.journal_entry_id.to_string()] = {
          restored ? "restored" : "restore_failed",
          restored && outcome.evidence_hash ? outcome.evidence_hash->to_hex() : std::string()};
    }
    update([&](TaskPassage& p, api::PassageRecoveryView& r) {
      add_recovery_event(r, "approved");
      add_recovery_event(r, all_restored ? "completed" : "failed");
      r.status = all_restored ? "restored" : "failed";
      set_change_states(p, r, by_entry);
      record_event(p, all_restored ? "recovery.completed" : "recovery.failed", now_ms(),
                   json::Value(Json{{"review_id", r.id}}), std::nullopt, "station");
    });
    return;
  }
  // Declined, failed or unanswered: the changes can be selected again.
  const auto decision = text_at(data, "/decision/decision");
  const auto reason = text_at(data, "/decision/reason_code");
  for (const auto& id : envelope->review.command.targets)
    by_entry[id.journal_entry_id.to_string()] = {"not_requested", std::string()};
  update([&](TaskPassage& p, api::PassageRecoveryView& r) {
    const bool denied = decision == "denied";
    r.status = denied ? "rejected" : answer.is_null() ? "expired" : "failed";
    add_recovery_event(r, denied ? "denied" : r.status);
    set_change_states(p, r, by_entry);
    record_event(p, "recovery." + r.status, now_ms(),
                 json::Value(Json{{"review_id", r.id}, {"reason_code", reason}}), std::nullopt,
                 "station");
  });
}

}  // namespace tarno::test_service
