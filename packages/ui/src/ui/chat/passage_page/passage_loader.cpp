#include "ui/chat/passage_page/passage_loader.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

constexpr std::int64_t kFromStart = 0;
constexpr std::uint64_t kChangePage = 200;
constexpr std::uint16_t kCustodyProtocol = 2;

bool is_final(std::string_view state) {
  return state == "sealed" || state == "cancelled" || state == "rolled_back";
}

bool handoff_in_flight(const std::vector<api::PassageHandoffView>& handoffs) {
  for (const auto& h : handoffs)
    if (h.status == "offered" || h.status == "source_released" || h.status == "target_accepted")
      return true;
  return false;
}

// One run: each call starts from the previous one's answer and none starts
// once nobody waits for the bundle (a newer run replaced this one).
struct PassageLoading {
  PassagePageCalls calls;
  std::string id;
  Signal<bool> passage_final;
  bool gates_available;
  std::optional<DispatcherLink> ui;
  CancelToken waiting;  // the waiting side's
  std::function<void(api::CallResult<PassagePageData>)> done;
  PassagePageData data;

  bool gone() const { return waiting.cancelled(); }
  void fail(api::ServiceCallError error) { done(std::unexpected(std::move(error))); }
  void finish() { done(std::move(data)); }
};
using PassageLoadPtr = std::shared_ptr<PassageLoading>;

// The flag is a UI-thread cell and calls complete on the transport's thread.
// Posted now, it lands before the bundle (the resource posts that later).
void write_final(const PassageLoadPtr& l, bool final) {
  auto write = [l, final] {
    if (l->gone()) return;
    if (l->passage_final.peek() != final) l->passage_final.set(final);
  };
  if (l->ui)
    l->ui->post(std::move(write));
  else
    write();
}

void environments(const PassageLoadPtr& l) {
  if (!l->data.custody_preview) return l->finish();
  l->calls.eligible_environments(required_capabilities(l->data.contracts), kCustodyProtocol)
      .then([l](api::CallResult<std::vector<api::EligibleEnvironmentView>> envs) {
        l->data.environments = or_empty(std::move(envs));
        l->finish();
      });
}

void custody_preview(const PassageLoadPtr& l) {
  if (l->data.passage.state != "paused" || handoff_in_flight(l->data.handoffs))
    return l->finish();
  l->calls.custody_preview(l->id).then(
      [l](api::CallResult<api::PassageCustodyPreviewView> preview) {
        if (l->gone()) return;
        if (!preview) l->data.custody_preview_error = error_text(preview.error());
        l->data.custody_preview = or_absent(std::move(preview));
        environments(l);
      });
}

void load_plan(const PassageLoadPtr& l) {
  const bool accepted = std::ranges::any_of(
      l->data.contracts, [](const api::PassageContractView& c) { return c.accepted_at_ms.has_value(); });
  if (!accepted) return custody_preview(l);
  l->calls.plan(l->id).then([l](api::CallResult<api::PassagePlanView> plan) {
    if (l->gone()) return;
    l->data.plan = or_absent(std::move(plan));
    custody_preview(l);
  });
}

void seal(const PassageLoadPtr& l) {
  if (l->data.passage.state != "sealed") return load_plan(l);
  l->calls.seal(l->id).then([l](api::CallResult<api::SealView> seal) {
    if (!seal) return l->fail(std::move(seal.error()));
    if (l->gone()) return;
    l->data.seal = std::move(*seal);
    load_plan(l);
  });
}

void schedule_and_handoffs(const PassageLoadPtr& l) {
  l->calls.schedule(l->id).then([l](api::CallResult<api::PassageScheduleOverviewView> schedule) {
    if (l->gone()) return;
    l->data.schedule = or_absent(std::move(schedule));
    l->calls.handoffs(l->id).then([l](api::CallResult<std::vector<api::PassageHandoffView>> handoffs) {
      if (l->gone()) return;
      l->data.handoffs = or_empty(std::move(handoffs));
      seal(l);
    });
  });
}

void recoveries_and_gates(const PassageLoadPtr& l) {
  l->calls.recoveries(l->id).then([l](api::CallResult<std::vector<api::PassageRecoveryView>> recoveries) {
    if (l->gone()) return;
    l->data.recoveries = or_empty(std::move(recoveries));
    if (!l->gates_available) return schedule_and_handoffs(l);
    l->calls.gates(l->id).then([l](api::CallResult<std::vector<api::GateView>> gates) {
      if (!gates) return l->fail(std::move(gates.error()));
      if (l->gone()) return;
      l->data.gates = std::move(*gates);
      schedule_and_handoffs(l);
    });
  });
}

void contracts_events_changes(const PassageLoadPtr& l) {
  l->calls.contracts(l->id).then([l](api::CallResult<std::vector<api::PassageContractView>> contracts) {
    if (!contracts) return l->fail(std::move(contracts.error()));
    if (l->gone()) return;
    l->data.contracts = std::move(*contracts);
    l->calls.events(l->id, kFromStart).then([l](api::CallResult<std::vector<api::PassageEventView>> events) {
      if (!events) return l->fail(std::move(events.error()));
      if (l->gone()) return;
      l->data.events = std::move(*events);
      l->calls.changes(l->id, kFromStart, kChangePage)
          .then([l](api::CallResult<std::vector<api::ChangeJournalEntryView>> changes) {
            if (!changes) return l->fail(std::move(changes.error()));
            if (l->gone()) return;
            l->data.changes = std::move(*changes);
            recoveries_and_gates(l);
          });
    });
  });
}

}  // namespace

namespace {

void start(const PassageLoadPtr& l) {
  l->calls.account().then([l](api::CallResult<api::AccountView> account) {
    if (!account) return l->fail(std::move(account.error()));
    if (l->gone()) return;
    l->data.account = std::move(*account);
    l->calls.get_passage(l->id).then([l](api::CallResult<api::PassageView> passage) {
      if (!passage) return l->fail(std::move(passage.error()));
      // A replaced run's Passage may be older than the newer run's.
      if (l->gone()) return;
      l->data.passage = std::move(*passage);
      write_final(l, is_final(l->data.passage.state));
      contracts_events_changes(l);
    });
  });
}

}  // namespace

Future<api::CallResult<PassagePageData>> load_passage_page(PassagePageCalls calls, std::string id,
                                                           Signal<bool> passage_final,
                                                           bool gates_available,
                                                           std::optional<DispatcherLink> ui) {
  auto [promise, future] = make_promise<api::CallResult<PassagePageData>>();
  start(std::make_shared<PassageLoading>(PassageLoading{
      std::move(calls),
      std::move(id),
      std::move(passage_final),
      gates_available,
      ui,
      promise.cancel_token(),
      [promise](api::CallResult<PassagePageData> result) { promise.resolve(std::move(result)); },
      {}}));
  return std::move(future);
}

Future<PassagePageLoad> load_passage_flags_and_page(PassagePageCalls calls, std::string id,
                                                    Signal<bool> passage_final,
                                                    std::optional<DispatcherLink> ui) {
  auto [promise, future] = make_promise<PassagePageLoad>();
  auto flags_call = calls.feature_flags();
  flags_call.then([calls = std::move(calls), id = std::move(id),
                   passage_final = std::move(passage_final), ui,
                   promise](api::CallResult<std::vector<api::FeatureFlagView>> flags) mutable {
    if (promise.cancelled()) return;
    const bool gates = flags && availability::feature_usable(*flags, "durable_gates");
    start(std::make_shared<PassageLoading>(PassageLoading{
        std::move(calls),
        std::move(id),
        std::move(passage_final),
        gates,
        ui,
        promise.cancel_token(),
        [promise, flags = std::move(flags)](api::CallResult<PassagePageData> data) mutable {
          promise.resolve(PassagePageLoad{std::move(flags), std::move(data)});
        },
        {}}));
  });
  return std::move(future);
}

const api::PassageContractView* current_contract(
    const std::vector<api::PassageContractView>& contracts) {
  for (auto it = contracts.rbegin(); it != contracts.rend(); ++it)
    if (it->accepted_at_ms) return &*it;
  return contracts.empty() ? nullptr : &contracts.back();
}

std::vector<std::string> required_capabilities(
    const std::vector<api::PassageContractView>& contracts) {
  std::vector<std::string> out;
  const api::PassageContractView* contract = current_contract(contracts);
  if (!contract) return out;
  const nlohmann::json* found =
      json::find_pointer(contract->contract.tree(), "/body/required_capabilities");
  if (!found || !found->is_array()) return out;
  for (const auto& item : *found)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace tarno::ui::chat
