/*
 * Supplies what a Task step test runs on: a scripted service, a mounted host component and a
 * composer view. Mounting runs task_host, which provides the service's calls in context, creates
 * the cells in its own scope and leaves both cells and scope in the harness; the fixture can copy
 * the cells into its view only after that. The calls read the service's fields when they run, so a
 * test can change an answer after SetUp. They also hold a pointer to the service, which therefore
 * has to outlive the mounted app.
 */
#pragma once

// A composer's Task cells without the composer: a host component creates the
// cells and hands out its scope, the test builds the ComposerView around them
// and drives the Task steps against a scripted service whose every call is
// logged as one line.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/value_tree.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "scripted_service.hpp"
#include "ui/chat/composer/composer_state.hpp"
#include "ui/chat/composer/task_calls.hpp"

namespace tarno::ui::testing {

// A missing argument is logged as the word null, which keeps it apart from an empty string in the
// log line.
inline std::string opt(const std::optional<std::string>& v) {
  return v.value_or("null");
}
inline std::string opt(const std::optional<std::uint32_t>& v) {
  return v ? std::to_string(*v) : "null";
}

// A drafted contract as the service returns it.
inline api::PassageContractView drafted(nlohmann::json revision, nlohmann::json hash) {
  nlohmann::json contract{{"body", nlohmann::json::object()}};
  // A null argument leaves its key out of the contract altogether, so a test can return a draft
  // that lacks a revision or a hash.
  if (!revision.is_null()) contract["revision"] = std::move(revision);
  if (!hash.is_null()) contract["contract_hash"] = std::move(hash);
  api::PassageContractView view;
  view.contract = json::Value(std::move(contract));
  return view;
}

struct TaskService : ScriptedService {
  std::string passage_id = "p-1";
  // The hash equals the one plan() reports; a test that changes it here makes contract and plan
  // disagree, since plan() uses a fixed value.
  api::PassageContractView contract = drafted(7, "HASH-7");
  bool eligible = true;
  bool eligible_again = true;  // the simulation after the first one
  std::vector<json::Value> drafts;
  int simulations = 0;

  api::PassagePlanView plan() const {
    api::PassagePlanView p;
    p.contract_hash = "HASH-7";
    p.plan_hash = "PLAN";
    p.plan = json::Value(nlohmann::json{{"steps", nlohmann::json::array()}});
    return p;
  }

  // Each closure captures this, so the service must not be moved or destroyed while the returned
  // calls are in use.
  chat::TaskCalls calls() {
    chat::TaskCalls c;
    c.create_passage = [this](api::NewPassageView in) {
      api::PassageView v;
      v.id = passage_id;
      v.state = "draft";
      // The idempotency key is part of the line, so a test can compare the keys of repeated calls.
      return answer("create " + in.conversation_id + " " + in.idempotency_key, v);
    };
    c.draft_contract = [this](std::string id, json::Value draft) {
      // Stored before answer() runs, so the draft can be inspected whatever the script answers.
      drafts.push_back(draft);
      return answer("draft " + id, contract);
    };
    c.passage_action = [this](std::string id, std::string action,
                              std::optional<std::string> expected,
                              std::optional<std::uint32_t> revision, std::string key) {
      api::PassageView v;
      // Only the id is filled in; the returned state does not follow the requested action.
      v.id = id;
      return answer(
          "action " + id + " " + action + " " + opt(expected) + " " + opt(revision) + " " + key, v);
    };
    c.simulate_plan = [this](std::string id, std::string hash) {
      api::PassagePolicySimulationView s;
      // Echoes the caller's hash rather than the stored contract's, so the reply agrees with
      // whatever was asked.
      s.contract_hash = hash;
      // The counter is compared before it is raised: the first call sees 0 and answers eligible,
      // later calls answer eligible_again. Setting only eligible_again to false gives a pass
      // followed by a refusal.
      s.eligible = simulations++ == 0 ? eligible : eligible_again;
      return answer("simulate " + id + " " + hash, s);
    };
    c.generate_plan = [this](std::string id, std::string hash, std::string key) {
      return answer("plan " + id + " " + hash + " " + key, plan());
    };
    c.create_schedule = [this](std::string id, api::CreatePassageScheduleInput in) {
      api::PassageScheduleRevisionView r;
      r.passage_id = id;
      return answer("schedule " + id + " " + std::to_string(in.contract_revision) + " " +
                        in.contract_hash + " " + in.idempotency_key,
                    r);
    };
    return c;
  }
};

// Where the host leaves its cells and scope.
struct TaskHarness {
  chat::ComposerCells cells;
  // Null until task_host has run.
  reactive::Scope* scope = nullptr;
};

struct TaskHostProps {
  TaskHarness* harness;
  TaskService* service;  // its calls are provided in context
  // Compares the two addresses, so changed contents of the same harness or service do not make the
  // props differ.
  bool operator==(const TaskHostProps&) const = default;
};

inline reactive::Node task_host(reactive::Scope& cx, const TaskHostProps& p) {
  reactive::provide_context(cx, p.service->calls());
  p.harness->cells = chat::use_composer_cells(cx);
  p.harness->scope = &cx;
  return reactive::h("div");
}

inline api::EligibleEnvironmentView station_environment(std::string station_id,
                                                        std::string chamber_id, bool owned) {
  api::EligibleEnvironmentView e;
  e.station.id = std::move(station_id);
  e.station.name = "Studio";
  e.station.owned = owned;
  // Reads the id back from the station because the station_id parameter was moved from above; the
  // id has to be set first.
  e.station.active_availability = api::ActiveAvailabilityBindingView{e.station.id, 3, "AV", ""};
  e.chamber.id = std::move(chamber_id);
  e.chamber.name = "Projects";
  e.chamber.state = "active";
  e.chamber.data_mode = "standard";
  return e;
}

inline api::SelectableSkillView step_skill(std::string id, std::string version,
                                           std::vector<std::string> capabilities,
                                           std::vector<std::string> compatible = {}) {
  api::SelectableSkillView s;
  s.skill_id = std::move(id);
  s.version_id = std::move(version);
  // Uses s.skill_id, since id was moved from two lines earlier.
  s.name = "Skill " + s.skill_id;
  s.semantic_version = "1.2.0";
  s.content_hash = std::string(64, 'a');
  s.capabilities = std::move(capabilities);
  // Every key becomes an entry marked compatible with no reasons; without keys the skill lists no
  // environment at all.
  for (auto& key : compatible) s.environments.push_back({std::move(key), "", "", "", "", true, {}});
  return s;
}

// A mounted host and a view over its cells, ready for a Task that starts after
// review in the cloud.
struct TaskFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the app goes before the harness and service that
  // its host points to. Keep these two first.
  TaskService service;
  TaskHarness harness;
  std::unique_ptr<reactive::TestApp> app;
  chat::ComposerView view;

  void SetUp() override {
    app = std::make_unique<reactive::TestApp>(
        reactive::component(task_host, TaskHostProps{&harness, &service}));
    view.props.conversation_id = "conv-1";
    view.props.turns = reactive::Signal<chat::realtime::TurnList>(chat::realtime::TurnList{});
    view.props.busy = reactive::Signal<bool>(false);
    view.props.task_busy = reactive::Signal<bool>(false);
    view.props.has_passage = reactive::Signal<bool>(false);
    view.props.passage_id = reactive::Signal<std::optional<std::string>>(std::nullopt);
    view.props.selected_model = reactive::Signal<std::string>(std::string());
    view.cells = harness.cells;
    // A fixed clock keeps results that depend on the time the same on every run.
    view.now_ms = 1'000'000'000'000;
    view.flags_loaded = true;
    view.tasks_available = true;
    view.scheduling_available = true;
    // The surrounding spaces let a test see whether a step trims the message.
    view.cells.message_text.set("  Tidy the release notes  ");
    view.cells.acceptance_statement.set("Notes are tidy");
  }
  const chat::ComposerCells& cells() const { return view.cells; }
  bool busy() const { return view.props.task_busy.peek(); }
  std::optional<std::string> error() const { return cells().task_error.peek(); }
};

}  // namespace tarno::ui::testing
