/*
 * Runs the pairing dialog as two views over one set of signals: a form while no request has been
 * issued, then the issued code with its live status. Submitting the form stores the answer, which
 * switches the view. A follow loop, started once with the dialog, reads the same signals and
 * begins asking for the status as soon as a request is there. When the request is consumed the
 * loop raises the caller's reload counter. Every way of closing goes through one function that
 * clears the request, status, error and busy flag.
 */
#include "ui/chat/stations/pairing_dialog.hpp"

#include <fmt/format.h>

#include <chrono>

#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/create_dialog.hpp"
#include "ui/chat/stations/pairing_qr.hpp"
#include "ui/chat/stations/station_calls.hpp"
#include "ui/chat/stations/stations_copy.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/search_select.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace sc = stations_copy;

std::string pairing_deep_link(const api::IssuedStationPairingView& issued) {
  return fmt::format("tarno://stations/pair?pairing_id={}&code={}", issued.pairing.id,
                     issued.human_code);
}

// Decides when the follow loop stops calling the service. Other statuses, "desktop_confirmed"
// among them, keep it asking, so a new final status must be added here.
bool pairing_finished(std::string_view status) {
  return status == "expired" || status == "consumed" || status == "locked";
}

namespace {

constexpr std::uint16_t kPairingProtocol = 2;
// The pause comes before each look and the next one starts only after the answer, so looks are 2
// seconds plus the length of the call apart and never overlap.
constexpr auto kFollowPause = std::chrono::seconds(2);

using Issued = std::optional<api::IssuedStationPairingView>;
using Status = std::optional<api::StationPairingView>;

// The follow loop: a pause, then one look at the request unless there is
// none yet or it is finished, then the next pause. It ends with the dialog,
// which drops the pending pause or call.
struct Follow {
  // A pointer rather than a reference keeps the struct plainly copyable into each callback. The
  // scope must outlive the loop.
  Scope* cx;
  StationCalls calls;
  Signal<Issued> issued;
  Signal<Status> status;
  Signal<std::uint64_t> reload;
};

void follow_pass(Follow f) {
  spawn(*f.cx, sleep_for(*f.cx, kFollowPause), [f](Done) {
    // Peeked afresh on each pass, so a loop started before the form was sent still picks up the
    // request once it is stored.
    const auto& issued = f.issued.peek();
    const auto& status = f.status.peek();
    // Nothing to ask about yet, or no more to learn: skip the call but keep pausing. Stopping here
    // instead would leave a request issued later without anyone following it, since the loop is
    // started only once.
    if (!issued || (status && pairing_finished(status->status))) return follow_pass(f);
    spawn(*f.cx, f.calls.get_pairing(issued->pairing.id),
          [f](api::CallResult<api::StationPairingView> answer) {
            if (answer) {
              // Read before the answer is moved into the status signal on the next line.
              const bool consumed = answer->status == "consumed";
              f.status.set(std::move(*answer));
              // Happens once per request: "consumed" is a finished status, so later passes make no
              // further call for it.
              if (consumed) f.reload.set(f.reload.peek() + 1);
            }
            // Reached after a failed call too. The last known status then stays on screen and the
            // next pass tries again, without showing an error.
            follow_pass(f);
          });
  });
}

// A missing or unrecognised status reads as waiting, so a status new to the service does not look
// like a success.
std::string_view status_text(const sc::StationsCopy& own, const api::StationPairingView* current) {
  if (!current) return own[sc::waiting];
  if (current->status == "desktop_confirmed") return own[sc::confirmed];
  if (current->status == "consumed") return own[sc::connected];
  if (current->status == "expired" || current->status == "locked") return own[sc::unknown];
  return own[sc::waiting];
}

// An empty class name leaves the value without a class attribute; only the one-time code passes
// one.
Node pairing_fact(std::string_view label, Node value, std::string cls = {}) {
  El dd = h("dd");
  if (!cls.empty()) dd.cls(std::move(cls));
  return h("div").children({h("dt").child(std::string(label)), std::move(dd).child(std::move(value))});
}

}  // namespace

// The issued signal picks the view: empty shows the form, filled shows the code. The other signals
// hold the two form fields, the followed status, the busy flag and the last error, and the
// handlers and the follow loop hold copies of these signal handles.
Node station_pairing_dialog(Scope& cx, const StationPairingDialogProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& own = i18n::use_copy(cx, sc::TABLE);
  const StationCalls calls = use_station_calls(cx);
  auto station_name = use_signal(cx, std::string());
  auto platform = use_signal(cx, std::string());
  auto issued = use_signal(cx, Issued{});
  auto pairing_status = use_signal(cx, Status{});
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  use_page_script(cx, std::string(kDialogFocusTrapScript));
  // The empty dependency list starts one loop for the life of the dialog. Tying it to the signals
  // would start another loop at each change, because a pass always schedules the next.
  use_effect(cx, deps(), [&cx, calls, issued, pairing_status, reload = p.reload] {
    follow_pass(Follow{&cx, calls, issued, pairing_status, reload});
  });

  // Clearing the request also idles the follow loop, which makes no call while none is stored. The
  // typed name and platform are not touched.
  const auto close = [&cx, issued, pairing_status, error, busy, open = p.open] {
    issued.set(std::nullopt);
    pairing_status.set(std::nullopt);
    error.set(std::nullopt);
    busy.set(false);
    open.set(false);
    run_script(cx, std::string(kDialogReturnFocusScript));
  };
  const auto on_close = [close](const Event&) { close(); };

  const auto submit = [&cx, calls, station_name, platform, issued, pairing_status, busy,
                       error](const Event&) {
    // Checked here as well as through the disabled button, so a second submit before the next
    // drawing does not create a second request.
    if (busy.peek()) return;
    // Only the trimmed name is sent: "  Lab  " goes out as "Lab", and a name of spaces alone
    // becomes empty and sends nothing.
    const std::string name(json::trim_unicode_white_space(station_name.peek()));
    const std::string chosen = platform.peek();
    if (name.empty() || chosen.empty()) return;
    busy.set(true);
    error.set(std::nullopt);
    spawn(cx, calls.create_pairing(name, chosen, kPairingProtocol),
          [issued, pairing_status, busy, error](api::CallResult<api::IssuedStationPairingView> r) {
            if (r) {
              // The pairing must be copied before the next line moves the whole answer away.
              // Storing it also replaces any earlier status with the one that belongs to this
              // request.
              pairing_status.set(r->pairing);
              issued.set(std::move(*r));
            } else {
              error.set(error_text(r.error()));
            }
            // Cleared on success and failure alike. After a failure no request is stored, so the
            // form stays with its input and can be sent again.
            busy.set(false);
          });
  };

  const bool is_busy = busy();
  const auto& request = issued();
  const auto& followed = pairing_status();
  // Prefers the followed status, which is newer, over the one that came with the request, and is
  // null when neither exists. It points into values held by the signals, so it is only for use
  // while this view is being built.
  const api::StationPairingView* current =
      followed ? &*followed : (request ? &request->pairing : nullptr);

  Node content;
  if (!request) {
    console::SearchSelectProps select;
    select.name = "platform";
    select.value = platform();
    select.options = {console::SearchOption::make("macos", "macOS"),
                      console::SearchOption::make("windows", "Windows"),
                      console::SearchOption::make("linux", "Linux")};
    select.on_select = [platform](std::string value) { platform.set(std::move(value)); };
    select.placeholder = std::string(copy[workbench_copy::expected_platform]);
    select.aria_label = select.placeholder;
    select.disabled = is_busy;
    // The same conditions the submit handler checks, so the button is enabled just when a submit
    // would send something.
    const bool can_submit = !is_busy &&
                            !json::trim_unicode_white_space(station_name()).empty() &&
                            !platform().empty();
    content =
        h("form")
            .cls("workbench-form")
            .on_submit(submit, prevent::always())
            .children({
                h("label").cls("workbench-field").children({
                    h("span").child(std::string(own[sc::station_name])),
                    h("input")
                        .attr("type", "text")
                        .attr("name", "station_name")
                        .attr("maxlength", "96")
                        .attr("autocomplete", "off")
                        .flag("autofocus", true)
                        .value(station_name())
                        .on_input([station_name](const Event& e) { station_name.set(e.value); }),
                }),
                h("div").cls("workbench-field").children({
                    h("span").child(std::string(copy[workbench_copy::expected_platform])),
                    console::SearchSelect(std::move(select)),
                }),
                h("div").cls("workbench-dialog-actions").children({
                    h("button")
                        .cls("btn-c")
                        .attr("type", "button")
                        .on_click(on_close)
                        .child(std::string(copy[workbench_copy::cancel])),
                    h("button")
                        .cls("btn-c pri")
                        .attr("type", "submit")
                        .flag("disabled", !can_submit)
                        .child(std::string(own[sc::create_pairing])),
                }),
            });
  } else {
    // One string feeds both the QR code and the link button, so scanning and clicking carry the
    // same id and code.
    const std::string link = pairing_deep_link(*request);
    Node qr;
    // If the link cannot be encoded the node stays empty, and the id, the one-time code and the
    // link button still let the user pair.
    if (auto svg = pairing_qr_svg(link))
      qr = h("div")
               .cls("station-pairing-qr")
               .attr("role", "img")
               .attr("aria-label", std::string(own[sc::one_time_code]))
               .inner_html(std::move(*svg));
    // The platform is optional in the answer and falls back to the unknown text; the name and
    // platform shown are the service's record, not the form fields.
    const auto& intended = request->pairing.intended_station;
    const std::string word(current ? state_class(current->status) : "quiet");
    content =
        h("div")
            .cls("station-pairing-issued")
            .children({
                h("p").child(std::string(own[sc::pairing_instructions])),
                h("div")
                    .cls("station-pairing-transfer")
                    .children({
                        qr,
                        h("dl")
                            .cls("station-pairing-code-grid")
                            .children({
                                pairing_fact(own[sc::one_time_code], text(request->human_code),
                                             "station-pairing-code"),
                                pairing_fact(own[sc::pairing_id],
                                             h("code").child(request->pairing.id)),
                                pairing_fact(own[sc::station_name], text(intended.station_name)),
                                pairing_fact(copy[workbench_copy::expected_platform],
                                             text(intended.expected_platform
                                                      ? *intended.expected_platform
                                                      : std::string(own[sc::unknown]))),
                                pairing_fact(own[sc::request_expires],
                                             text(request->pairing.expires_at)),
                            }),
                    }),
                h("a")
                    .cls("btn-c station-pairing-open")
                    .attr("href", link)
                    .attr("rel", "noreferrer")
                    .child(std::string(own[sc::open_in_desktop])),
                h("p")
                    .cls(fmt::format("station-pairing-status {}", word))
                    .attr("role", "status")
                    .attr("aria-live", "polite")
                    .child(std::string(status_text(own, current))),
                h("button")
                    .cls("btn-c")
                    .attr("type", "button")
                    .on_click(on_close)
                    .child(std::string(own[sc::close])),
            });
  }

  Node alert;
  // Built outside both views and placed above the content, so an error does not depend on which
  // view is showing.
  if (const auto& e = error(); e)
    alert = h("div").cls("workbench-notice error").attr("role", "alert").child(*e);
  const std::string close_label(own[sc::close]);
  // The backdrop is a real button, so a click beside the dialog closes it, while tabindex -1 keeps
  // it out of the tab order. It is a sibling of the dialog section, not its parent, so clicks
  // inside the dialog do not bubble to it.
  return fragment({
      h("button")
          .cls("workbench-dialog-backdrop")
          .attr("type", "button")
          .attr("tabindex", "-1")
          .attr("aria-label", close_label)
          .on_click(on_close),
      h("section")
          .cls("workbench-dialog station-pairing-dialog")
          .attr("role", "dialog")
          .attr("aria-modal", "true")
          .attr("aria-labelledby", "station-pairing-title")
          .on_keydown(
              [close](const Event& e) {
                // Escape closes through the same function as the buttons, and its default action
                // is prevented; other keys pass through.
                if (e.key == "Escape") close();
              },
              prevent::keys({"Escape"}))
          .children({
              h("header").cls("workbench-dialog-head").children({
                  h("div").children({
                      h("h2").id("station-pairing-title").child(std::string(own[sc::connect])),
                      h("p").child(std::string(own[sc::pairing_intro])),
                  }),
                  h("button")
                      .cls("workbench-dialog-close")
                      .attr("type", "button")
                      .attr("aria-label", close_label)
                      .on_click(on_close)
                      .child("×"),
              }),
              alert,
              content,
          }),
  });
}

}  // namespace tarno::ui::chat
