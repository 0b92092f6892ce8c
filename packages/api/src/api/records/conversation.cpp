/*
 * Gives four chat-related types their JSON form, each through a constexpr table that the following
 * TARNO_JSON_RECORD line attaches to the type. The tables hold member pointers and names but no
 * data, so reading and writing go through the same list. A member added to a struct needs an entry
 * here as well, or the table will not know it.
 */
#include "api/records/conversation.hpp"

#include "json/record.hpp"

namespace tarno::api {

constexpr auto kConversationView = json::record<ConversationView>(
    "ConversationView", json::field("id", &ConversationView::id),
    json::field("title", &ConversationView::title), json::field("model", &ConversationView::model),
    json::field("status", &ConversationView::status),
    json::field("visibility", &ConversationView::visibility),
    json::field("writable", &ConversationView::writable, json::defaulted),
    json::field("updated_at", &ConversationView::updated_at));
// writable is marked json::defaulted and starts as false, so a conversation that arrives without
// it counts as read-only.
TARNO_JSON_RECORD(ConversationView, kConversationView)

constexpr auto kChatMessageView = json::record<ChatMessageView>(
    "ChatMessageView", json::field("id", &ChatMessageView::id),
    json::field("role", &ChatMessageView::role), json::field("content", &ChatMessageView::content),
    json::field("created_at", &ChatMessageView::created_at));
TARNO_JSON_RECORD(ChatMessageView, kChatMessageView)

constexpr auto kChatDocView = json::record<ChatDocView>(
    "ChatDocView", json::field("id", &ChatDocView::id), json::field("name", &ChatDocView::name),
    json::field("bytes", &ChatDocView::bytes), json::field("status", &ChatDocView::status),
    json::field("created_at", &ChatDocView::created_at));
TARNO_JSON_RECORD(ChatDocView, kChatDocView)

constexpr auto kChatSettingsView = json::record<ChatSettingsView>(
    "ChatSettingsView", json::field("enabled", &ChatSettingsView::enabled),
    json::field("shell_mode", &ChatSettingsView::shell_mode),
    json::field("shell_allowlist", &ChatSettingsView::shell_allowlist),
    json::field("fs_write_mode", &ChatSettingsView::fs_write_mode),
    json::field("ingest_screening", &ChatSettingsView::ingest_screening),
    json::field("model_allowlist", &ChatSettingsView::model_allowlist, json::defaulted),
    json::field("default_model", &ChatSettingsView::default_model));
// An absent model_allowlist reads as an empty list, so code using the list cannot tell the two
// apart. shell_allowlist has no such mark.
TARNO_JSON_RECORD(ChatSettingsView, kChatSettingsView)

}  // namespace tarno::api
