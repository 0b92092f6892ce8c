/*
 * Holds what the two review dialogs have in common: the hooks that find the brokers, follow a
 * broker's revisions and delay the buttons, and the functions that build the markup. A dialog
 * takes a subscription, starts `follow_revisions` on it, and rereads its broker in the callback.
 * `use_review_arming` supplies the id that may be decided, which the dialog compares at click
 * time; `review_dialog` itself does not check it. `follow_withdrawals` and `withdrawn_notice`
 * cover a review that went away before the owner answered.
 */
#include "desktop/recovery_review/review_dialog.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "desktop/recovery_review/review_format.hpp"
#include "reactive/hooks.hpp"

namespace tarno::desktop::recovery_review {

using namespace tarno::reactive;

// A pair provided through the context wins over the process-wide one, which lets a test mount the
// dialogs on brokers of its own.
ReviewBrokers use_review_brokers(Scope& cx) {
  if (const auto* provided = use_context<ReviewBrokers>(cx)) return *provided;
  return process_review_brokers();
}

namespace {

// The wait holds the subscription weakly: the hook owns it, so unmounting ends the loop and
// nothing the broker keeps points back into the dialog.
void wait_for_revision(Scope& cx, const std::weak_ptr<RevisionSubscription>& weak,
                       std::function<void()> on_change) {
  // Locked for the length of this call only; a strong pointer held in the callback would keep the
  // subscription alive and the loop going.
  const auto subscription = weak.lock();
  if (!subscription) return;
  // One wait leads to the next: `on_change` runs first, then the following wait starts, so a loop
  // has one wait open at a time. The revision number goes unused because the dialogs' callbacks
  // read the whole state again.
  spawn(cx, subscription->next(), [&cx, weak, on_change = std::move(on_change)](std::uint64_t) {
    on_change();
    wait_for_revision(cx, weak, on_change);
  });
}

}  // namespace

std::shared_ptr<RevisionSubscription> use_revision_subscription(
    Scope& cx, const std::function<RevisionSubscription()>& subscribe) {
  struct Follower {
    std::shared_ptr<RevisionSubscription> subscription;
  };
  return cx
      .hook<Follower>([&] { return Follower{std::make_shared<RevisionSubscription>(subscribe())}; })
      .subscription;
}

void follow_revisions(Scope& cx, const std::shared_ptr<RevisionSubscription>& subscription,
                      std::function<void()> on_change) {
  // Starting a wait on every render would add another loop each time. The callback of the first
  // render serves for good and later ones are dropped, so it must capture signals and shared
  // pointers, not values of one render.
  if (cx.first_render()) wait_for_revision(cx, subscription, std::move(on_change));
}

// The result keeps the last id whose delay ran out. When the dialog goes from A to B it still
// holds A until B's delay is over, so a caller has to compare it with the id it shows and not just
// test that it is set.
Signal<std::optional<core::Uuid>> use_review_arming(Scope& cx, std::optional<core::Uuid> shown) {
  auto armed = use_signal(cx, std::optional<core::Uuid>{});
  use_effect(cx, deps(shown), [&cx, armed, shown] {
    if (!shown) return;
    spawn(cx, sleep_for(cx, kReviewArmingDelay), [armed, id = *shown](Done) { armed.set(id); });
  });
  return armed;
}

// `value` has to be a `dd` element, as `code_value` and `text_value` return, to pair with the `dt`
// here.
Node fact_row(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), std::move(value)});
}

// The class goes on the inner `code`, while `text_value` puts it on the `dd`.
Node code_value(std::string text, std::string_view code_class) {
  El code("code");
  if (!code_class.empty()) code.cls(std::string(code_class));
  return h("dd").child(std::move(code).child(std::move(text)));
}

Node text_value(std::string text, std::string_view dd_class) {
  El dd("dd");
  if (!dd_class.empty()) dd.cls(std::string(dd_class));
  return std::move(dd).child(std::move(text));
}

// Element ids come from the prefix, such as native-recovery-title, so the aria attributes of one
// dialog point at its own title and texts.
Node review_dialog(ReviewDialogParts parts) {
  const std::string prefix(parts.id_prefix);
  const std::string title_id = prefix + "-title";
  const std::string intro_id = prefix + "-intro";
  const std::string privacy_id = prefix + "-privacy";

  Node badge = fragment({});
  if (parts.pending > 1) {
    const std::string counter = queue_counter_text(parts.pending);
    badge = h("span")
                .cls("native-recovery-queue")
                .attr("title", std::string(parts.queue_label))
                .attr("aria-label", fmt::format("{}: {}", parts.queue_label, counter))
                .child(counter);
  }

  std::string dialog_class = "native-recovery-dialog";
  if (!parts.extra_class.empty()) dialog_class += " " + std::string(parts.extra_class);

  auto on_deny = std::move(parts.on_deny);
  auto on_approve = std::move(parts.on_approve);
  // The key holds the review id, so the next review gets a section of its own instead of the
  // previous one's elements with new text.
  return fragment({
      h("div").cls("native-recovery-backdrop").attr("aria-hidden", "true"),
      h("section")
          .key("review-" + parts.review_id.to_string())
          .cls(dialog_class)
          .attr("role", "dialog")
          .attr("aria-modal", "true")
          .attr("aria-labelledby", title_id)
          .attr("aria-describedby", intro_id + " " + privacy_id)
          // Escape must not dismiss a review: only the two buttons decide.
          .on(
              EventType::keydown, [](const Event&) {}, stop_propagation(prevent::keys({"Escape"})))
          .children({
              h("header")
                  .cls("native-recovery-head")
                  .children({
                      h("div").children({
                          h("div")
                              .cls("native-recovery-heading-line")
                              .children({
                                  h("span")
                                      .cls("native-recovery-lock")
                                      .attr("aria-hidden", "true")
                                      .child(h("i")),
                                  h("h2").id(title_id).child(std::string(parts.title)),
                              }),
                          h("p").id(intro_id).child(std::string(parts.intro)),
                      }),
                      std::move(badge),
                  }),
              h("div").cls("native-recovery-datum").attr("aria-hidden", "true").child(h("span")),
              h("dl").cls("native-recovery-facts").children(std::move(parts.facts)),
              h("div")
                  .cls("native-recovery-privacy")
                  .id(privacy_id)
                  .children({
                      h("strong").child(std::string(parts.privacy_title)),
                      h("p").child(std::string(parts.privacy_body)),
                  }),
              h("footer")
                  .cls("native-recovery-actions")
                  .children({
                      h("button")
                          .attr("type", "button")
                          .cls("btn-c danger native-recovery-deny")
                          .attr("data-review-first", "true")
                          .on_click([on_deny](const Event&) { on_deny(); })
                          .child(std::string(parts.deny)),
                      h("button")
                          .attr("type", "button")
                          .cls("btn-c pri native-recovery-approve")
                          .on_click([on_approve](const Event&) { on_approve(); })
                          .child(std::string(parts.approve)),
                  }),
          }),
  });
}

// A withdrawal that leaves nothing pending turns the notice on: with 2 seen and a count of 3 it is
// set, and the next call with 3 leaves it as it is, so a dismissed notice stays away. If another
// review is pending the notice goes off, and since 3 is stored as seen, that withdrawal is not
// announced later.
void follow_withdrawals(std::uint64_t count, bool reviews_pending, Signal<std::uint64_t> seen,
                        Signal<bool> notice) {
  // Compared before `seen` takes the new count; after that the two would be equal each time.
  const bool rose = count != seen.peek();
  seen.set(count);
  if (reviews_pending)
    notice.set(false);
  else if (rose)
    notice.set(true);
}

// Uses the `status` role, which screen readers announce without moving the focus, and has no
// backdrop, so unlike the review dialog it is not modal.
Node withdrawn_notice(std::string_view id_prefix, std::string_view text, std::string_view dismiss,
                      std::function<void()> on_dismiss) {
  return h("section")
      .cls("native-review-notice")
      .id(std::string(id_prefix) + "-notice")
      .attr("role", "status")
      .children({
          h("p").child(std::string(text)),
          h("button")
              .attr("type", "button")
              .cls("btn-c")
              .on_click([on_dismiss = std::move(on_dismiss)](const Event&) { on_dismiss(); })
              .child(std::string(dismiss)),
      });
}

}  // namespace tarno::desktop::recovery_review
