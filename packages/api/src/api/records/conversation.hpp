/*
 * Plain value types for chat data, with JSON support declared here and the member tables defined
 * in the source file. Scalars have initializers, so a default-built object has defined contents,
 * and the defaulted comparison goes member by member, lists in order.
 */
#pragma once

// Conversations, their stored messages, the organisation's documents and chat settings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace tarno::api {

struct ConversationView {
  std::string id;
  std::string title;
  std::string model;
  std::string status;
  std::string visibility;
  // False unless the service says otherwise, since this member may be absent from the JSON.
  bool writable = false;
  std::string updated_at;
  bool operator==(const ConversationView&) const = default;
};
TARNO_JSON_DECLARE(ConversationView);

struct ChatMessageView {
  std::string id;
  std::string role;
  json::Value content;  // kept exactly as received; null is a value
  std::string created_at;
  bool operator==(const ChatMessageView&) const = default;
};
TARNO_JSON_DECLARE(ChatMessageView);

struct ChatDocView {
  std::string id;
  std::string name;
  std::int64_t bytes = 0;
  std::string status;
  std::string created_at;
  bool operator==(const ChatDocView&) const = default;
};
TARNO_JSON_DECLARE(ChatDocView);

struct ChatSettingsView {
  bool enabled = false;
  std::string shell_mode;
  std::vector<std::string> shell_allowlist;
  std::string fs_write_mode;
  bool ingest_screening = false;
  std::vector<std::string> model_allowlist;
  // No value and an empty string are different states and compare unequal.
  std::optional<std::string> default_model;
  bool operator==(const ChatSettingsView&) const = default;
};
TARNO_JSON_DECLARE(ChatSettingsView);

}  // namespace tarno::api
