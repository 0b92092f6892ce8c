/*
 * Renders the banners that explain why chat or Tasks cannot be used, and decides which one
 * applies. The two decision functions turn the shell's load results into an enum by testing
 * conditions in a fixed order, so the first match hides the later ones. The render functions share
 * one banner frame and differ in their texts, listed settings and closing link.
 */
#include "ui/chat/shell/notices.hpp"

#include "reactive/hooks.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/shell/shell_copy.hpp"
#include "ui/console/chatadmin_copy.hpp"
#include "ui/console/console_link.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// The note role marks the section as side information for assistive technology; callers add the
// content to the element returned.
El banner(const std::string& id, bool compact) {
  return h("section")
      .id(id)
      .cls(compact ? "chat-banner chat-availability compact" : "chat-banner chat-availability")
      .attr("role", "note");
}

}  // namespace

Node chat_availability_notice(Scope& cx, const ChatAvailabilityNoticeProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, availability::TABLE);
  auto section = banner(p.id, p.compact);
  // Returns before any setting is listed: when the state could not be checked, naming a missing
  // setting would be a guess. This form has no settings link or member hint either.
  if (p.availability_unknown) {
    return section.children({h("strong")
                                 .cls("chat-availability-title")
                                 .child(owned(copy[availability::unchecked_title])),
                             h("span").child(owned(copy[availability::unchecked_text]))});
  }
  std::vector<availability::Requirement> entries;
  if (p.about_tasks) {
    section.children({h("strong")
                          .cls("chat-availability-title")
                          .child(owned(copy[availability::tasks_off_title])),
                      h("span").child(owned(copy[availability::tasks_off_text]))});
    // With no keys given, the notice falls back to the "passages" requirement, so the list below
    // has at least one entry.
    const std::vector<std::string> keys =
        p.missing_keys.empty() ? std::vector<std::string>{"passages"} : p.missing_keys;
    for (const auto& key : keys) entries.push_back(availability::feature_requirement(lang, key));
  } else {
    // The chat-off case always lists a single setting, with its label and description taken from
    // the admin page's copy so that both places use the same words.
    const auto& admin = i18n::copy_for(lang, console::chatadmin_copy::TABLE);
    section.children({h("strong")
                          .cls("chat-availability-title")
                          .child(owned(copy[availability::chat_off_title])),
                      h("span").child(owned(copy[availability::chat_off_text]))});
    entries.push_back({owned(admin.chat_enabled), owned(admin.chat_enabled_description)});
  }
  // The heading follows the number of entries: one gives the singular text, two or more the
  // plural.
  std::vector<Node> items{
      h("small").child(owned(entries.size() < 2 ? copy[availability::required_setting]
                                                : copy[availability::required_settings]))};
  for (const auto& e : entries) {
    // Compact banners keep the label and drop the description; an empty description yields an
    // empty node instead of a blank span.
    items.push_back(h("div").cls("chat-availability-setting-item").children({
        h("strong").child(e.label),
        p.compact || e.description.empty() ? Node() : Node(h("span").child(e.description)),
    }));
  }
  section.child(h("div").cls("chat-availability-setting").children(std::move(items)));
  // Admins get a link to the chat settings, other members a hint in its place.
  section.child(p.is_admin ? console::ConsoleLink("/console/chat", "chat-banner-link",
                                                  owned(copy[availability::open_chat_settings]))
                           : Node(h("small")
                                      .cls("chat-availability-admin")
                                      .child(owned(copy[availability::member_hint]))));
  return section;
}

Node chat_model_policy_notice(Scope& cx, const ChatModelPolicyNoticeProps& p) {
  const auto& copy = i18n::use_copy(cx, shell_copy::TABLE);
  return banner(p.id, p.compact)
      .children({
          h("strong").cls("chat-availability-title").child(owned(copy.residency_title)),
          h("span").child(owned(copy.residency_message)),
          console::ConsoleLink("/console/policies", "chat-banner-link",
                               owned(copy.review_policies)),
      });
}

// A failed load is tested before the value it would have supplied. `chat_enabled` is false when
// the settings did not load, so testing it first would report chat as off when that is not known;
// the flags and Tasks pair follows the same rule. With both `policy_failed` and `no_usable_model`
// set, the result is `availability_unknown`.
NoticeKind sidebar_notice(const ShellConditions& c) {
  if (c.settings_failed) return NoticeKind::availability_unknown;
  if (!c.chat_enabled) return NoticeKind::chat_off;
  if (c.policy_failed) return NoticeKind::availability_unknown;
  if (c.no_usable_model) return NoticeKind::model_policy;
  if (c.flags_failed) return NoticeKind::tasks_unknown;
  if (!c.tasks_available) return NoticeKind::tasks_missing;
  return NoticeKind::none;
}

// The first three tests match the sidebar's, so both places agree on why chat is unavailable. An
// empty catalogue also leaves no model selected, so `models_empty` must come before
// `selected_model_empty`, or a missing provider would show as blocked.
IndexState index_state(const ShellConditions& c) {
  if (c.settings_failed) return IndexState::availability_unknown;
  if (!c.chat_enabled) return IndexState::chat_off;
  if (c.policy_failed) return IndexState::availability_unknown;
  // A failed start outranks the model checks, so its error stays visible even if no model is left.
  if (c.create_error) return IndexState::start_error;
  if (c.models_empty) return IndexState::no_provider;
  if (c.selected_model_empty) return IndexState::blocked;
  // Nothing stands in the way of a conversation here, so the pane shows as loading.
  return IndexState::loading;
}

}  // namespace tarno::ui::chat
