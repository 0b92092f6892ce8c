#pragma once

// The page of each route, in the outlet of the signed-in layout.

#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/gate_route_binding.hpp"
#include "desktop/shell/route.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::desktop::shell {

struct ChatConversationProps {
  std::string id;
  bool operator==(const ChatConversationProps&) const = default;
};
struct StationDetailProps {
  std::string id;
  bool operator==(const StationDetailProps&) const = default;
};
struct SkillDetailProps {
  std::string id;
  bool operator==(const SkillDetailProps&) const = default;
};
struct PassageDetailProps {
  std::string id;
  bool operator==(const PassageDetailProps&) const = default;
};
struct GateDetailProps {
  std::string id;
  bool operator==(const GateDetailProps&) const = default;
};
struct LegacyChatConversationProps {
  std::string id;
  bool operator==(const LegacyChatConversationProps&) const = default;
};
struct NotFoundProps {
  std::vector<std::string> segments;
  bool operator==(const NotFoundProps&) const = default;
};

reactive::Node home(reactive::Scope& cx);
reactive::Node chat_app(reactive::Scope& cx);
reactive::Node chat_conversation(reactive::Scope& cx, const ChatConversationProps& p);
reactive::Node stations(reactive::Scope& cx);
reactive::Node station_detail(reactive::Scope& cx, const StationDetailProps& p);
reactive::Node skills(reactive::Scope& cx);
reactive::Node skill_detail(reactive::Scope& cx, const SkillDetailProps& p);
reactive::Node activity(reactive::Scope& cx);
reactive::Node passage_detail(reactive::Scope& cx, const PassageDetailProps& p);
// Binds the pending Gate deep link when it names this Gate.
reactive::Node gate_detail(reactive::Scope& cx, const GateDetailProps& p);
// Replaces itself by the conversation's path.
reactive::Node legacy_chat_conversation(reactive::Scope& cx,
                                        const LegacyChatConversationProps& p);
// Hands the path, with the query of the link that led here, to the web console, then goes back.
reactive::Node not_found(reactive::Scope& cx, const NotFoundProps& p);

// The page component of `route`.
reactive::Node route_page(const Route& route);

// The page of the router's current path (the router in context).
reactive::Node route_outlet(reactive::Scope& cx);

}  // namespace tarno::desktop::shell
