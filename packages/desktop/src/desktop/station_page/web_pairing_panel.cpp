/*
 * Draws a collapsible card that takes a pairing id and code through review, confirmation and
 * installation, with its state in one set of signals that the callbacks copy. The card has two
 * bodies: the form while no review is held, and the reviewed facts with a confirm button once one
 * is. Review asks the service for the pairing and judges the answer locally. Confirming chains
 * three asynchronous steps, each started from the answer to the one before: account lookup,
 * confirmation by the service, installation through the supervisor. One busy flag covers both
 * actions, so neither starts while the other runs.
 */
#include "desktop/station_page/web_pairing_panel.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station/session_service_calls.hpp"
#include "desktop/station_page/setup_form.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "desktop/station_page/supervisor_task.hpp"
#include "reactive/event.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/script.hpp"
#include "station/runner/pairing.hpp"
#include "ui/api_call.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
using api::StationPairingView;
using station::StationStatus;
using Lang = ui::i18n::Lang;

namespace {

// Signal handles for the panel's state, copied by value into the callbacks so that an answer
// arriving after the render still writes to the same cells.
struct Cells {
  Signal<bool> expanded;
  Signal<std::string> id_text;
  Signal<std::string> code_text;
  // Holds a value while the confirm view replaces the form. It is set after judged() accepted the
  // service's answer, so a confirmation starts from an accepted pairing.
  Signal<std::optional<StationPairingView>> reviewed;
  // True from the start of a review or confirmation until its last answer. Each path out has to
  // clear it, or the review, back and confirm buttons stay disabled.
  Signal<bool> busy;
  Signal<std::optional<std::string>> error;
};

// How the panel reaches this computer's Station: the supervisor that installs, and a factory that
// makes the service calls for a given session.
struct Bridge {
  station::StationSupervisor supervisor;
  std::function<std::shared_ptr<station::StationServiceCalls>(const api::Session&)> calls;
};

// Strips leading and trailing ASCII whitespace; blank text gives an empty string. For "  ab " the
// first kept position is 2 and the last is 3, so 3 - 2 + 1 = 2 characters remain.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// ASCII a–z only: the code's alphabet; every other character stays as typed.
std::string upper_ascii(std::string text) {
  // 'c' becomes 99 - 97 + 65 = 67, which is 'C'. Digits, separators and the bytes of multi-byte
  // characters fall outside the range.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The initialisation is positional, so the order here has to follow the member order of
// station::IntendedStation.
station::IntendedStation intended_of(const api::IntendedStationView& view) {
  return {view.station_id, view.station_name, view.expected_platform, view.protocol_version};
}

// Without a token nothing is asked of the service.
bool has_token(const ui::console::ConsoleSession* session) {
  // The null test comes first, since the context may hold no session.
  return session != nullptr && !session->api().token().view().empty();
}

// An already finished future with a 401 error, so a signed-out caller goes through the same answer
// handling as a refusal by the service.
template <class T>
Future<api::CallResult<T>> signed_out() {
  return ready_future(
      api::CallResult<T>(std::unexpected(api::ServiceCallError::server("signed out", 401))));
}

// Gives a supervisor failure the type that the service's errors have, so on_confirm can report
// both through one path.
api::ServiceCallError local_failure(const chat_runner::RunnerError& error) {
  return api::ServiceCallError::server(error.message, 500);
}

// What a successful review shows, or why it shows nothing.
std::expected<StationPairingView, std::string> judged(StationPairingView pairing, Lang lang) {
  const auto& copy = ui::i18n::copy_for(lang, station_copy::STATION);
  // A pairing already in desktop_confirmed passes as well, so it can be reviewed again; any other
  // status is refused with its localised name in brackets.
  if (pairing.status != "pending" && pairing.status != "desktop_confirmed")
    return std::unexpected(fmt::format("{} ({})", copy.pairing_unusable,
                                       station_copy::pairing_status(lang, pairing.status)));
  const auto& platform = pairing.intended_station.expected_platform;
  // An unset platform accepts this computer whatever it is; a set one has to equal the detected
  // platform exactly.
  if (platform && *platform != station::detect_platform())
    return std::unexpected(std::string(copy.pairing_platform_mismatch));
  return pairing;
}

// The label element wraps the input, which ties the two together without an id.
Node field(std::string_view label, El input) {
  return h("label").cls("station-field").children(
      {h("span").child(std::string(label)), std::move(input)});
}

Node fact(std::string_view term, std::string value) {
  return h("div").children(
      {h("dt").child(std::string(term)), h("dd").child(std::move(value))});
}

}  // namespace

Node WebPairingPanel(Scope& cx, const WebPairingPanelProps& p) {
  const Lang lang = ui::i18n::use_lang(cx);
  const auto& copy = ui::i18n::copy_for(lang, station_copy::STATION);
  const auto* session = use_context<ui::console::ConsoleSession>(cx);
  const auto* intents = desktop_intent::use_intent_context(cx);
  // Kept in hook storage and not in a local, because the confirmation's callbacks hold a reference
  // to it after this render has returned.
  const auto& bridge = cx.hook<Bridge>([&cx] {
    const auto* given = use_context<shell::StationBridgeServices>(cx);
    // Each half falls back on its own: a context that gives just a supervisor still gets
    // session_service_calls, and the reverse.
    Bridge made{given && given->supervisor ? given->supervisor() : station::station_supervisor(),
                given && given->service_calls
                    ? given->service_calls
                    : [](const api::Session& s) { return session_service_calls(s); }};
    return made;
  });
  const Cells cells{use_signal(cx, false),
                    use_signal(cx, std::string()),
                    use_signal(cx, std::string()),
                    use_signal(cx, std::optional<StationPairingView>{}),
                    use_signal(cx, false),
                    use_signal(cx, std::optional<std::string>{})};
  // Looked up even while the card is collapsed, since the first drawing waits for it. When signed
  // out it is answered at once with an error, which ends the wait.
  const auto account = use_resource(cx, [session] {
    if (!has_token(session)) return signed_out<api::AccountView>();
    return ui::fetch(api::account, session->api().token());
  });

  // A pairing link fills the form, replaces any review, and puts the focus on the review button.
  use_effect(cx, [&cx, intents, cells] {
    if (intents == nullptr) return;
    // read() subscribes the effect to the intent, so a link that arrives while the panel is
    // mounted runs it again. Other kinds of intent are left in place.
    const auto& current = intents->current.read();
    if (!current || !std::holds_alternative<desktop_intent::PairingIntent>(*current)) return;
    // A copy, because clearing the signal below replaces the value that current refers to.
    auto intent = std::get<desktop_intent::PairingIntent>(*current);
    cells.id_text.set(intent.pairing_id.to_string());
    cells.code_text.set(intent.code);
    cells.reviewed.set(std::nullopt);
    cells.error.set(std::nullopt);
    cells.expanded.set(true);
    // Consumes the link, so it is not applied a second time over what the user has typed since.
    intents->current.set(std::nullopt);
    // The card may have been collapsed until now, so the button may not be in the document yet;
    // that is why the script retries.
    run_script(cx, std::string(kReviewPairingFocusScript));
    // The intent's destructor wipes its copy of the code.
  });

  // Collapsing discards the typed id, the code, the review and the error, so opening again starts
  // with an empty form.
  const auto on_toggle = use_callback<>(cx, [cells] {
    if (cells.expanded.peek()) {
      cells.id_text.set(std::string());
      cells.code_text.set(std::string());
      cells.reviewed.set(std::nullopt);
      cells.error.set(std::nullopt);
      cells.expanded.set(false);
    } else {
      cells.expanded.set(true);
    }
  });
  // Fetches the pairing by its trimmed id and keeps it if judged() accepts it. The code has to be
  // non-blank but is not sent here; it goes to the service with the confirmation.
  const auto on_review = use_callback<>(cx, [&cx, cells, session, lang] {
    if (cells.busy.peek()) return;
    const auto id = trimmed(cells.id_text.peek());
    if (id.empty() || trimmed(cells.code_text.peek()).empty()) return;
    cells.busy.set(true);
    cells.error.set(std::nullopt);
    auto future = has_token(session)
                      ? ui::fetch(api::chat_get_station_pairing, session->api().token(), id)
                      : signed_out<StationPairingView>();
    // Three outcomes: the call failed, the pairing was judged unusable, or it is shown for
    // confirmation. All three release busy.
    spawn(cx, std::move(future), [cells, lang](api::CallResult<StationPairingView> answer) {
      if (!answer) {
        cells.error.set(clean_server_error(answer.error()));
      } else if (auto pairing = judged(std::move(*answer), lang); !pairing) {
        cells.error.set(std::move(pairing.error()));
      } else {
        cells.reviewed.set(std::move(*pairing));
      }
      cells.busy.set(false);
    });
  });
  // The id and code cells stay as they are, so the form returns filled in.
  const auto on_back = use_callback<>(cx, [cells] { cells.reviewed.set(std::nullopt); });
  // Confirms the reviewed pairing and installs it on this computer. The steps are nested, so a
  // failed one stops those after it. A failure leaves the review and the typed code in their
  // cells, and confirm can be pressed again.
  const auto on_confirm = use_callback<>(cx, [&cx, &bridge, cells, session,
                                              on_installed = p.on_installed] {
    const auto reviewed = cells.reviewed.peek();
    if (!reviewed || cells.busy.peek()) return;
    cells.busy.set(true);
    cells.error.set(std::nullopt);
    const auto fail = [cells](const api::ServiceCallError& error) {
      cells.error.set(clean_server_error(error));
      cells.busy.set(false);
    };
    if (!has_token(session)) return fail(api::ServiceCallError::server("signed out", 401));
    // The lambda below captures this by value, which copies the session object, so the later steps
    // use the one taken at the click.
    const auto& api_session = session->api();
    auto code = cells.code_text.peek();
    // Asks for the account anew instead of using the panel's earlier lookup, since its user_id
    // becomes the owner handed to the supervisor.
    spawn(cx, ui::fetch(api::account, api_session.token()),
          [&cx, &bridge, cells, fail, api_session, reviewed = *reviewed, code,
           on_installed](api::CallResult<api::AccountView> owner) mutable {
            if (!owner) return fail(owner.error());
            // Sends back the intended station as it was reviewed, together with the code.
            auto confirmed =
                ui::fetch(api::chat_confirm_station_pairing, api_session.token(), reviewed.id, code,
                          reviewed.intended_station);
            spawn(cx, std::move(confirmed),
                  [&cx, &bridge, cells, fail, api_session, reviewed, code,
                   on_installed, owner = owner->user_id](
                      api::CallResult<StationPairingView> answer) mutable {
                    if (!answer) return fail(answer.error());
                    // Stored and resumed under the supervisor's lifecycle lock, which wipes the
                    // code once it is stored.
                    auto operation = [supervisor = bridge.supervisor, owner, id = reviewed.id, code,
                                      intended = intended_of(reviewed.intended_station)](
                                         station::StationServiceCalls& calls) mutable {
                      // Moves the operation's own copy of the code onward, so the lambda is
                      // mutable and good for one run.
                      return supervisor.install_pairing_and_resume(calls, owner, id,
                                                                   std::move(code), intended);
                    };
                    // Has to come after the operation captured its copy; wiping earlier would hand
                    // the supervisor a wiped code.
                    desktop_intent::wipe(code);
                    spawn(cx,
                          run_supervisor_operation<StationStatus>(bridge.calls(api_session),
                                                                  std::move(operation)),
                          [cells, fail, reviewed, on_installed](
                              SupervisorResult<StationStatus> resumed) {
                            // The service has already confirmed by now; this failure concerns
                            // installing or resuming the Station.
                            if (!resumed) return fail(local_failure(resumed.error()));
                            // The cells are reset before on_installed runs, so its receiver meets
                            // an idle, collapsed card.
                            cells.id_text.set(std::string());
                            cells.code_text.set(std::string());
                            cells.reviewed.set(std::nullopt);
                            cells.expanded.set(false);
                            cells.busy.set(false);
                            on_installed(reviewed.intended_station, *resumed);
                          });
                  });
          });
  });

  const bool expanded = cells.expanded.read();
  const bool busy = cells.busy.read();
  std::vector<Node> body;
  if (expanded) {
    // The pointer is null before the first answer, and the result behind it may be an error. An
    // error draws neither the account block nor an alert.
    if (const auto* loaded = account.get(); loaded && loaded->has_value()) {
      const auto& who = **loaded;
      body.push_back(h("div").cls("station-pairing-account").children({
          h("span").child(std::string(copy.pairing_joining)),
          h("strong").child(who.org_name),
          h("small").child(who.email),
      }));
    }
    // Stands above both bodies, so a failed confirmation shows together with the review it belongs
    // to.
    if (const auto& shown = cells.error.read())
      body.push_back(h("div").cls("station-alert refuse").attr("role", "alert").child(*shown));
    if (const auto& pairing = cells.reviewed.read()) {
      const auto& intended = pairing->intended_station;
      body.push_back(h("p").cls("station-pairing-review-note").child(
          std::string(copy.pairing_review_note)));
      body.push_back(h("dl").cls("station-review station-pairing-review").children({
          fact(copy.pairing_station_label, intended.station_name),
          fact(copy.pairing_platform_label,
               intended.expected_platform.value_or(std::string(copy.pairing_any_platform))),
          fact(copy.pairing_protocol_label, fmt::format("v{}", intended.protocol_version)),
          fact(copy.pairing_expires_label, pairing->expires_at),
      }));
      body.push_back(h("div").cls("station-pairing-confirm").children({
          h("button")
              .cls("btn-c")
              .attr("type", "button")
              .flag("disabled", busy)
              .on_click([on_back](const Event&) { on_back(); })
              .child(std::string(copy.back)),
          h("button")
              .cls("btn-c pri")
              .attr("type", "button")
              .flag("disabled", busy)
              .on_click([on_confirm](const Event&) { on_confirm(); })
              .child(std::string(busy ? copy.pairing_confirming : copy.pairing_confirm)),
      }));
    } else {
      const auto& id_text = cells.id_text.read();
      const auto& code_text = cells.code_text.read();
      // The same test that on_review makes, so whitespace alone keeps the button disabled.
      const bool incomplete = trimmed(id_text).empty() || trimmed(code_text).empty();
      body.push_back(h("div").cls("station-pairing-fields").children({
          field(copy.pairing_id_label,
                std::move(h("input")
                              .cls("cinput")
                              .attr("name", "pairing_id")
                              .attr("maxlength", "36")
                              .attr("autocomplete", "off")
                              .attr("spellcheck", "false")
                              .value(id_text)
                              .on_input([cell = cells.id_text](const Event& e) { cell.set(e.value); }))),
          field(copy.pairing_code_label,
                std::move(h("input")
                              .cls("cinput station-pairing-code-input")
                              .attr("name", "pairing_code")
                              .attr("maxlength", "11")
                              .attr("autocomplete", "one-time-code")
                              .attr("spellcheck", "false")
                              .value(code_text)
                              .on_input([cell = cells.code_text](const Event& e) {
                                // The upper-cased text goes back into the field through value(),
                                // so the user sees what is stored.
                                cell.set(upper_ascii(e.value));
                              }))),
          h("button")
              .id("review-station-pairing")
              .cls("btn-c pri")
              .attr("type", "button")
              .flag("disabled", busy || incomplete)
              .on_click([on_review](const Event&) { on_review(); })
              .child(std::string(busy ? copy.pairing_checking : copy.pairing_review)),
      }));
    }
  }

  // Held back until the account lookup has its first answer.
  if (account.get() == nullptr) return suspend(cx);
  // The toggle is drawn in both states; the body was filled under the same expanded flag that
  // when() tests.
  return h("section")
      .cls("station-web-pairing card")
      .children({
          h("button")
              .cls("station-web-pairing-toggle")
              .attr("type", "button")
              .attr("aria-expanded", expanded ? "true" : "false")
              .on_click([on_toggle](const Event&) { on_toggle(); })
              .children({
                  h("span").children({h("strong").child(std::string(copy.pairing_title)),
                                      h("small").child(std::string(copy.pairing_hint))}),
                  h("span").attr("aria-hidden", "true").child(std::string(expanded ? "\u2212" : "+")),
              }),
          when(expanded, h("div").cls("station-web-pairing-body").children(std::move(body))),
      });
}

}  // namespace tarno::desktop::station_page
