/*
 * Loads everything the Passage page shows as one chain of calls that passes a PassageLoading from
 * step to step and resolves a promise at the end. Later steps depend on earlier answers: the
 * Passage's state decides on the Seal and the custody preview, the contracts decide on the plan,
 * and the preview decides on the environments, so the order of the steps matters. A required call
 * that fails ends the chain with its error, while an optional one leaves an empty value.
 * load_passage_flags_and_page puts the feature flags in front to decide whether Gates are fetched.
 */
#include "ui/chat/passage_page/passage_loader.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"
#include "reactive/sequence.hpp"
#include "ui/api_call.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Events and changes are both asked for from here, so a run fetches them anew and does not
// continue from an earlier bundle.
constexpr std::int64_t kFromStart = 0;
// The changes are fetched by a single call with this size; the loader asks for no further page.
constexpr std::uint64_t kChangePage = 200;
constexpr std::uint16_t kCustodyProtocol = 2;

// Final is wider than sealed: a cancelled or rolled back Passage sets the flag too, but has no
// Seal fetched for it.
bool is_final(std::string_view state) {
  return state == "sealed" || state == "cancelled" || state == "rolled_back";
}

// True when at least one handoff has one of these three statuses. Any other status, or an empty
// list, leaves the custody preview open to a paused Passage.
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
  // Receives the outcome of the run, either from fail or from the last step.
  std::function<void(api::CallResult<PassagePageData>)> done;
  PassagePageData data;

  // Use as the return value of a handler: the error goes out through done, and Flow::stop keeps
  // the chain from reaching the last step, which would call done a second time.
  Flow fail(api::ServiceCallError error) {
    done(std::unexpected(std::move(error)));
    return Flow::stop;
  }
};

// Steps that may be left out return an optional Call; std::nullopt means no request is made and
// the field in data keeps its default.
template <class T>
using Call = Future<api::CallResult<T>>;

// The flag is a UI-thread cell and calls complete on the transport's thread.
// Posted now, it lands before the bundle (the resource posts that later).
void write_final(const PassageLoading& l, bool final) {
  // Captures copies and not the PassageLoading, since a posted write may run after the chain has
  // moved on. The token is checked when the write runs, so a run replaced in the meantime does not
  // overwrite the newer run's flag.
  auto write = [waiting = l.waiting, cell = l.passage_final, final] {
    if (waiting.cancelled()) return;
    if (cell.peek() != final) cell.set(final);
  };
  if (l.ui)
    l.ui->post(std::move(write));
  else
    write();
}

void start(PassageLoading loading) {
  // Copied out first because the next statement moves loading, and the order in which function
  // arguments are evaluated is not fixed: reading loading.waiting there could find it already
  // moved from.
  const CancelToken waiting = loading.waiting;
  Sequence(std::move(loading), waiting)
      .call([](PassageLoading& l) { return l.calls.account(); },
            [](PassageLoading& l, api::CallResult<api::AccountView> account) {
              if (!account) return l.fail(std::move(account.error()));
              l.data.account = std::move(*account);
              return Flow::next;
            })
      // A replaced run's Passage may be older than the newer run's: the
      // sequence takes no answer once nobody waits.
      .call([](PassageLoading& l) { return l.calls.get_passage(l.id); },
            [](PassageLoading& l, api::CallResult<api::PassageView> passage) {
              if (!passage) return l.fail(std::move(passage.error()));
              l.data.passage = std::move(*passage);
              // Reads the state from l.data, as the answer itself was moved from on the line
              // above.
              write_final(l, is_final(l.data.passage.state));
              return Flow::next;
            })
      .call(
          [](PassageLoading& l) { return l.calls.contracts(l.id); },
          [](PassageLoading& l, api::CallResult<std::vector<api::PassageContractView>> contracts) {
            if (!contracts) return l.fail(std::move(contracts.error()));
            l.data.contracts = std::move(*contracts);
            return Flow::next;
          })
      .call([](PassageLoading& l) { return l.calls.events(l.id, kFromStart); },
            [](PassageLoading& l, api::CallResult<std::vector<api::PassageEventView>> events) {
              if (!events) return l.fail(std::move(events.error()));
              l.data.events = std::move(*events);
              return Flow::next;
            })
      .call(
          [](PassageLoading& l) { return l.calls.changes(l.id, kFromStart, kChangePage); },
          [](PassageLoading& l, api::CallResult<std::vector<api::ChangeJournalEntryView>> changes) {
            if (!changes) return l.fail(std::move(changes.error()));
            l.data.changes = std::move(*changes);
            return Flow::next;
          })
      .call(
          [](PassageLoading& l) { return l.calls.recoveries(l.id); },
          [](PassageLoading& l, api::CallResult<std::vector<api::PassageRecoveryView>> recoveries) {
            // This handler returns no Flow, which marks the call as optional: a failure gives an
            // empty list and the chain goes on.
            l.data.recoveries = or_empty(std::move(recoveries));
          })
      .call(
          [](PassageLoading& l) -> std::optional<Call<std::vector<api::GateView>>> {
            // Without usable Gates the call is skipped, but once it is made its failure fails the
            // whole load.
            if (!l.gates_available) return std::nullopt;
            return l.calls.gates(l.id);
          },
          [](PassageLoading& l, api::CallResult<std::vector<api::GateView>> gates) {
            if (!gates) return l.fail(std::move(gates.error()));
            l.data.gates = std::move(*gates);
            return Flow::next;
          })
      .call([](PassageLoading& l) { return l.calls.schedule(l.id); },
            [](PassageLoading& l, api::CallResult<api::PassageScheduleOverviewView> schedule) {
              l.data.schedule = or_absent(std::move(schedule));
            })
      .call([](PassageLoading& l) { return l.calls.handoffs(l.id); },
            [](PassageLoading& l, api::CallResult<std::vector<api::PassageHandoffView>> handoffs) {
              l.data.handoffs = or_empty(std::move(handoffs));
            })
      .call(
          [](PassageLoading& l) -> std::optional<Call<api::SealView>> {
            // A sealed Passage needs its Seal: if this call fails, the page gets the error and not
            // a bundle without one.
            if (l.data.passage.state != "sealed") return std::nullopt;
            return l.calls.seal(l.id);
          },
          [](PassageLoading& l, api::CallResult<api::SealView> seal) {
            if (!seal) return l.fail(std::move(seal.error()));
            l.data.seal = std::move(*seal);
            return Flow::next;
          })
      .call(
          [](PassageLoading& l) -> std::optional<Call<api::PassagePlanView>> {
            // One accepted contract anywhere in the list is enough to ask for the plan, even when
            // a newer one is still unaccepted.
            const bool accepted = std::ranges::any_of(
                l.data.contracts, [](const auto& c) { return c.accepted_at_ms.has_value(); });
            if (!accepted) return std::nullopt;
            return l.calls.plan(l.id);
          },
          [](PassageLoading& l, api::CallResult<api::PassagePlanView> plan) {
            l.data.plan = or_absent(std::move(plan));
          })
      .call(
          [](PassageLoading& l) -> std::optional<Call<api::PassageCustodyPreviewView>> {
            // Needs the handoffs, so this step has to stay after theirs. A paused Passage with an
            // "offered" handoff gets no preview, and therefore no environments either.
            if (l.data.passage.state != "paused" || handoff_in_flight(l.data.handoffs))
              return std::nullopt;
            return l.calls.custody_preview(l.id);
          },
          [](PassageLoading& l, api::CallResult<api::PassageCustodyPreviewView> preview) {
            // The error text has to be taken before the next line moves the answer away. It is
            // kept so that a failed preview can be told from one that was never asked for.
            if (!preview) l.data.custody_preview_error = error_text(preview.error());
            l.data.custody_preview = or_absent(std::move(preview));
          })
      .call(
          [](PassageLoading& l) -> std::optional<Call<std::vector<api::EligibleEnvironmentView>>> {
            // Environments are looked up only when a preview arrived, using what the current
            // contract requires.
            if (!l.data.custody_preview) return std::nullopt;
            return l.calls.eligible_environments(required_capabilities(l.data.contracts),
                                                 kCustodyProtocol);
          },
          [](PassageLoading& l, api::CallResult<std::vector<api::EligibleEnvironmentView>> envs) {
            l.data.environments = or_empty(std::move(envs));
          })
      .run([](PassageLoading& l) { l.done(std::move(l.data)); });
}

}  // namespace

Future<api::CallResult<PassagePageData>> load_passage_page(PassagePageCalls calls, std::string id,
                                                           Signal<bool> passage_final,
                                                           bool gates_available,
                                                           std::optional<DispatcherLink> ui) {
  auto [promise, future] = make_promise<api::CallResult<PassagePageData>>();
  start(PassageLoading{
      std::move(calls),
      std::move(id),
      std::move(passage_final),
      gates_available,
      ui,
      promise.cancel_token(),
      [promise](api::CallResult<PassagePageData> result) { promise.resolve(std::move(result)); },
      {}});
  // The explicit move is needed because a structured binding is not moved implicitly on return.
  return std::move(future);
}

Future<PassagePageLoad> load_passage_flags_and_page(PassagePageCalls calls, std::string id,
                                                    Signal<bool> passage_final,
                                                    std::optional<DispatcherLink> ui) {
  auto [promise, future] = make_promise<PassagePageLoad>();
  // The call is made before the lambda below moves calls into its captures; the other way round it
  // would use an emptied object.
  auto flags_call = calls.feature_flags();
  flags_call.then([calls = std::move(calls), id = std::move(id),
                   passage_final = std::move(passage_final), ui,
                   promise](api::CallResult<std::vector<api::FeatureFlagView>> flags) mutable {
    if (promise.cancelled()) return;
    // Failed flags count as Gates not usable, and the page is still loaded. This has to be worked
    // out before flags is moved into the completion below, which hands the flags result, error
    // included, to the page beside the bundle.
    const bool gates = flags && availability::feature_usable(*flags, "durable_gates");
    start(PassageLoading{
        std::move(calls),
        std::move(id),
        std::move(passage_final),
        gates,
        ui,
        promise.cancel_token(),
        [promise, flags = std::move(flags)](api::CallResult<PassagePageData> data) mutable {
          promise.resolve(PassagePageLoad{std::move(flags), std::move(data)});
        },
        {}});
  });
  return std::move(future);
}

// Walks from the back, so accepted, accepted, draft gives the second, and two drafts give the
// later one. Acceptance is the presence of accepted_at_ms, whatever its value. The pointer refers
// into the caller's vector and is good only while that vector lives unchanged.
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
  // A missing path or a value that is not an array gives an empty list, just as having no contract
  // does.
  const nlohmann::json* found =
      json::find_pointer(contract->contract.tree(), "/body/required_capabilities");
  if (!found || !found->is_array()) return out;
  // Items of other types are passed over one by one: ["a", 7, "b"] yields "a" and "b".
  for (const auto& item : *found)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace tarno::ui::chat
