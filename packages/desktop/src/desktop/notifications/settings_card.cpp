// The alert switch of the Station settings: the new value is saved on the blocking pool first
// and shown only once the file holds it.

#include <exception>
#include <expected>
#include <string>

#include "desktop/notifications/alert_sources.hpp"
#include "desktop/notifications/notification_context.hpp"
#include "desktop/notifications/notification_copy.hpp"
#include "desktop/notifications/preference_file.hpp"
#include "reactive/hooks.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::notifications {

using namespace tarno::reactive;

Node notification_settings_card(Scope& cx) {
  const auto* found = use_context<NotificationContext>(cx);
  const auto saving = use_signal(cx, false);
  // Without a provided context there is no preference to show or change, so the card renders
  // nothing.
  if (found == nullptr) return fragment({});
  const NotificationContext notes = *found;
  Worker& pool = use_blocking_pool(cx);
  const auto& copy = ui::i18n::use_copy(cx, NOTIFICATION_COPY);
  // read() ties the card to the signal, so it renders again on a change; the click handler uses
  // peek() because it only needs the value of that moment.
  const bool enabled = notes.alerts_enabled.read();
  const bool busy = saving.read();

  auto toggle = [&cx, &pool, notes, saving](const Event&) {
    // A second click can arrive before the disabled button is rendered; this check keeps two saves
    // from running at once.
    if (saving.peek()) return;
    // The target is fixed at the click: with alerts on, `wanted` is false, false goes into the
    // file, and only then does the signal become false.
    const bool wanted = !notes.alerts_enabled.peek();
    saving.set(true);
    // Takes down the message of an earlier failure while the new attempt runs.
    notes.save_failed.set(false);
    // The job captures just the bool, so no signal is touched from the pool's thread.
    auto saved = run_on(pool, [wanted](const CancelToken&) -> bool {
      try {
        return save_preference(wanted).has_value();
      } catch (...) {
        // An exception counts as a failed save, so the completion below still gets a result and
        // can release `saving`.
        return false;
      }
    });
    spawn(cx, std::move(saved), [notes, saving, wanted](bool ok) {
      if (ok) {
        notes.alerts_enabled.set(wanted);
      } else {
        // alerts_enabled stays as it was, so the switch keeps its old position and the next click
        // tries the same value again.
        notes.save_failed.set(true);
      }
      // Needed after success and failure alike: left true, the button would stay disabled and
      // later clicks would return at the guard.
      saving.set(false);
    });
  };

  std::vector<Node> children{
      h("div").children({
          h("h2").child(text(std::string(copy.settings_title))),
          h("p").child(text(std::string(copy.settings_body))),
          h("small").child(text(std::string(copy.settings_note))),
      }),
      h("button")
          .cls(enabled ? "desktop-alert-toggle active" : "desktop-alert-toggle")
          .attr("type", "button")
          .attr("role", "switch")
          .attr("aria-checked", enabled ? "true" : "false")
          .attr("aria-label", std::string(copy.settings_toggle_label))
          .flag("disabled", busy)
          .on_click(toggle)
          .children({
              h("span").attr("aria-hidden", "true").child(h("i")),
              text(std::string(enabled ? copy.toggle_on : copy.toggle_off)),
          }),
  };
  if (notes.save_failed.read()) {
    children.push_back(h("p")
                           .cls("station-alert refuse")
                           .attr("role", "alert")
                           .child(text(std::string(copy.save_failed_text))));
  }
  return h("section")
      .cls("desktop-notification-settings card")
      .attr("aria-label", std::string(copy.settings_title))
      .children(std::move(children));
}

}  // namespace tarno::desktop::notifications
