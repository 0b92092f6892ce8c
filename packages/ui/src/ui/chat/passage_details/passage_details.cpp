/*
 * Renders the drawer with a Passage's map, held output, outcome and technical rows, and keeps it
 * current by polling. load_bundle fetches the Passage, its events and its gates as one bundle, and
 * the component derives everything below from that bundle plus the live turns. The `reload`
 * counter links the parts: the interval and a successful release request raise it, and the
 * resource reads it and fetches again. Two page scripts handle focus and the inert chat behind the
 * drawer, and they find the elements by the ids and classes rendered here.
 */
#include "ui/chat/passage_details/passage_details.hpp"

#include <chrono>
#include <memory>

#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/script.hpp"
#include "reactive/sequence.hpp"
#include "ui/chat/passage_details/local_release.hpp"
#include "ui/chat/passage_details/passage_details_calls.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"
#include "ui/chat/passage_details/passage_map.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace pc = passage_details_copy;

// Acts just on viewports up to 1279px, where it makes the chat inert and moves focus to the close
// button. The effect may run it many times on one drawer element, so the data attribute keeps the
// key listener from being added twice. The focusable items are queried anew at each Tab because
// the drawer's content changes while it is open. Escape clicks the close button, so closing by key
// takes the same path as closing by mouse.
const std::string_view kPassageDetailsOpenScript = R"(
(function(){
  var drawer=document.getElementById('passage-details-drawer');
  var main=document.querySelector('.chat-main');
  var modal=window.matchMedia('(max-width: 1279px)').matches;
  if(!drawer||!modal)return;
  if(main)main.inert=true;
  var close=document.getElementById('passage-details-close');
  if(close)close.focus();
  if(drawer.dataset.tarnoTrap)return;
  drawer.dataset.tarnoTrap='true';
  drawer.addEventListener('keydown',function(e){
    if(e.key==='Escape'){
      e.preventDefault();
      if(close)close.click();
      return;
    }
    if(e.key!=='Tab')return;
    var items=Array.from(drawer.querySelectorAll('a[href],button:not([disabled]),summary,[tabindex]:not([tabindex="-1"])'));
    if(!items.length)return;
    var first=items[0],last=items[items.length-1];
    if(e.shiftKey&&document.activeElement===first){e.preventDefault();last.focus();}
    else if(!e.shiftKey&&document.activeElement===last){e.preventDefault();first.focus();}
  });
})();
)";
// Has no viewport test, so the chat becomes usable again even if the window was widened after the
// drawer opened.
const std::string_view kPassageDetailsCloseScript =
    "var m=document.querySelector('.chat-main');if(m){m.inert=false;}";

namespace {

constexpr std::chrono::milliseconds kPollPeriod{2000};

// One completed fetch; `passage_id` says which Passage it belongs to.
struct PassageBundle {
  std::string passage_id;
  api::PassageView passage;
  std::vector<api::PassageEventView> events;
  std::vector<api::GateView> gates;
  bool operator==(const PassageBundle&) const = default;
};
using Fetched = std::optional<PassageBundle>;  // none: no Passage id

// The state that travels through the Sequence. It owns the promise, so each way out must resolve
// it: `fail` does so with the error and stops the later steps, and the final run step does so with
// the bundle.
struct BundleLoad {
  PassageDetailsCalls calls;
  PassageBundle bundle;
  Promise<api::CallResult<Fetched>> promise;
  Flow fail(api::ServiceCallError error) {
    promise.resolve(api::CallResult<Fetched>(std::unexpected(std::move(error))));
    return Flow::stop;
  }
};

// The three calls one after the other; the first failure ends the fetch.
CallFuture<Fetched> load_bundle(PassageDetailsCalls calls, std::optional<std::string> id) {
  // No id is a successful fetch of nothing, not an error, so the drawer can render its empty form
  // without a service call.
  if (!id) return ready_future(api::CallResult<Fetched>(Fetched{}));
  auto [promise, future] = make_promise<api::CallResult<Fetched>>();
  // The token has to be taken before the promise is moved into `load` on the next line.
  const CancelToken waiting = promise.cancel_token();
  BundleLoad load{std::move(calls), {}, std::move(promise)};
  // Set before the steps run, since each call reads the id from the bundle.
  load.bundle.passage_id = *id;
  Sequence(std::move(load), waiting)
      .call([](BundleLoad& l) { return l.calls.get_passage(l.bundle.passage_id); },
            [](BundleLoad& l, api::CallResult<api::PassageView> passage) {
              if (!passage) return l.fail(std::move(passage.error()));
              l.bundle.passage = std::move(*passage);
              return Flow::next;
            })
      .call([](BundleLoad& l) { return l.calls.events(l.bundle.passage_id); },
            [](BundleLoad& l, api::CallResult<std::vector<api::PassageEventView>> events) {
              if (!events) return l.fail(std::move(events.error()));
              l.bundle.events = std::move(*events);
              return Flow::next;
            })
      .call([](BundleLoad& l) { return l.calls.gates(l.bundle.passage_id); },
            [](BundleLoad& l, api::CallResult<std::vector<api::GateView>> gates) {
              if (!gates) return l.fail(std::move(gates.error()));
              l.bundle.gates = std::move(*gates);
              return Flow::next;
            })
      .run([](BundleLoad& l) { l.promise.resolve(api::CallResult<Fetched>(std::move(l.bundle))); });
  // A structured binding isn't moved implicitly on return, so the std::move is needed to avoid a
  // copy.
  return std::move(future);
}

// Uses read() on the list and on each cell, so the reader follows new turns as well as changes
// within one. Cells without a turn are skipped.
std::vector<realtime::ChatTurn> read_turns(const realtime::TurnsSignal& turns) {
  std::vector<realtime::ChatTurn> out;
  for (const auto& cell : turns.read())
    if (const auto& turn = cell.read()) out.push_back(*turn);
  return out;
}

}  // namespace

Node passage_details(Scope& cx, const PassageDetailsProps& p) {
  const auto& copy = i18n::use_copy(cx, pc::TABLE);
  const PassageDetailsCalls calls = use_passage_details_calls(cx);
  // The value has no meaning of its own; a change to it is what starts a new fetch.
  auto reload = use_signal(cx, std::uint64_t{0});
  auto busy = use_signal(cx, false);
  auto feedback = use_signal(cx, std::optional<passage_drawer::LocalReleaseFeedback>{});

  // Reading the id and the counter inside the fetch reloads on either; the
  // last bundle stays on screen meanwhile.
  auto loaded = use_resource(cx, [calls, id = p.passage_id, reload] {
    (void)reload.read();
    return load_bundle(calls, id.read());
  });
  // A tick while a fetch is in flight is skipped, so a slow service is never
  // left without a fetch that completes.
  use_interval(cx, kPollPeriod, [loaded, reload] {
    // peek() takes the counter without subscribing to it; the fetch above is the place that
    // subscribes.
    if (!loaded.loading()) reload.set(reload.peek() + 1);
  });
  // Runs once the drawer is on the page and again whenever `open` changes.
  const bool ready = loaded.ready();
  const bool open = p.open.read();
  use_effect(cx, deps(open, ready), [&cx, open, ready] {
    if (!ready) return;
    run_script(cx, std::string(open ? kPassageDetailsOpenScript : kPassageDetailsCloseScript));
  });
  const std::optional<std::string> passage_id = p.passage_id.read();
  // Stays null unless the last fetch succeeded, holds a bundle and belongs to the current id. The
  // id test matters because the old bundle remains while a new one loads: with a bundle of "A" and
  // the id now "B", the drawer shows no Passage data instead of A's under B.
  const PassageBundle* bundle = nullptr;
  if (ready)
    if (const auto& result = *loaded.get();
        result && *result && passage_id && (*result)->passage_id == *passage_id)
      bundle = &**result;
  std::optional<api::PassageView> fetched;
  if (bundle) fetched = bundle->passage;
  // Hands the fetched Passage to the caller's signal, if there is one. The comparison avoids a
  // write when a poll brought nothing new. Without a bundle nothing is written, so the signal
  // keeps its last value.
  use_effect(cx, deps(fetched), [sink = p.fetched, fetched] {
    if (sink && fetched && sink->peek() != fetched) sink->set(fetched);
  });
  // This function's own use_ calls stand above this return, so they run in the same order whether
  // or not the first fetch has finished.
  if (!ready) return suspend(cx);
  // Static, so the references below can bind to an empty list that outlives the render without
  // copying the bundle's vectors.
  static const std::vector<api::PassageEventView> kNoEvents;
  static const std::vector<api::GateView> kNoGates;
  const auto& events = bundle ? bundle->events : kNoEvents;
  const auto& gates = bundle ? bundle->gates : kNoGates;

  const auto turns = read_turns(p.turns);
  const auto preview = passage_drawer::local_release_preview(events);
  const passage_drawer::MapFacts facts = passage_drawer::map_facts(
      bundle ? &bundle->passage : nullptr, events, gates, turns, p.streaming.read(), preview);

  const auto close = [on_close = p.on_close](const Event&) { on_close(); };

  Node release;
  if (preview) {
    // Handle and hash are captured by value because `preview` is local to this render while the
    // click comes later.
    auto on_request = [&cx, calls, passage_id, handle = preview->handle,
                       action_hash = preview->action_hash, busy, feedback, reload] {
      // Reads `busy` at the moment of the click, so a second click before the disabled button is
      // rendered sends nothing.
      if (!passage_id || busy.peek()) return;
      busy.set(true);
      feedback.set(std::nullopt);
      api::LocalReleaseRequestInput input{
          handle, passage_drawer::local_release_key(*passage_id, action_hash)};
      spawn(cx, calls.request_release(*passage_id, std::move(input)),
            [handle, busy, feedback, reload](api::CallResult<api::LocalReleaseView> answer) {
              // Cleared on success and failure alike; otherwise the button would stay disabled
              // after a failed send.
              busy.set(false);
              // Stored with the handle it was sent for, which may no longer be the held one when
              // the answer arrives.
              feedback.set(passage_drawer::LocalReleaseFeedback{
                  handle, answer ? passage_drawer::feedback_for_delivery(answer->delivery)
                                 : passage_drawer::ReleaseFeedbackKind::SendFailed});
              // Fetches at once so the recorded request shows up without waiting for the next
              // tick. A failed send changed nothing that would need fetching.
              if (answer) reload.set(reload.peek() + 1);
            });
    };
    // The props carry a pointer to the local `preview`, so they must not be kept beyond this call.
    release = passage_drawer::release_section(
        copy, passage_drawer::ReleaseSectionProps{&*preview, feedback.read(), busy.read(),
                                                  std::move(on_request)});
  }

  // The backdrop and the close button share one handler. A closed drawer stays in the tree, with
  // its backdrop out of the tab order, so the scripts can find it again. The drawer and close
  // button ids must match those in the open script.
  return fragment({
      h("button")
          .attr("type", "button")
          .cls(open ? "passage-details-backdrop open" : "passage-details-backdrop")
          .attr("tabindex", open ? "0" : "-1")
          .attr("aria-label", std::string(copy[pc::close_details]))
          .on_click(close),
      h("aside")
          .id("passage-details-drawer")
          .cls(open ? "passage-details open" : "passage-details")
          .attr("role", "dialog")
          .attr("aria-modal", open ? "true" : "false")
          .attr("aria-labelledby", "passage-details-title")
          .attr("tabindex", "-1")
          .children({
              h("p")
                  .cls("chat-sr-only")
                  .attr("role", "status")
                  .attr("aria-live", "polite")
                  .attr("aria-atomic", "true")
                  .child(std::string(passage_drawer::status_line(facts, copy))),
              h("div")
                  .cls("passage-details-head")
                  .children({
                      h("div").children({
                          h("span").cls("passage-datum").child("NAP"),
                          h("h2")
                              .id("passage-details-title")
                              .child(std::string(copy[pc::passage_map])),
                      }),
                      h("button")
                          .id("passage-details-close")
                          .cls("passage-close")
                          .attr("type", "button")
                          .attr("aria-label", std::string(copy[pc::close_details]))
                          .on_click(close)
                          .child("×"),
                  }),
              h("ol").cls("passage-map").children(passage_drawer::map_items(cx, facts, copy)),
              std::move(release),
              passage_drawer::outcome_section(passage_drawer::outcome_text(events), copy),
              h("details").cls("passage-technical").children([&] {
                std::vector<Node> rows{
                    h("summary").child(std::string(copy[pc::technical_details]))};
                for (auto& row :
                     passage_drawer::technical_rows(events, passage_drawer::live_turn(turns)))
                  rows.push_back(std::move(row));
                return rows;
              }()),
          }),
  });
}

}  // namespace tarno::ui::chat
