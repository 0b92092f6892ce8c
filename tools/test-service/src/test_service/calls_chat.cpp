// Chat settings, the organisation's feature flags, knowledge documents, the member's
// conversations, the environments a Task may run in and the Gates assigned to the member.

#include <algorithm>

#include "api/records/environment.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {
namespace {

// Answers a call that only reads the catalogue, for any signed-in member.
template <auto Field>
Answer catalogue(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  if (auto member = signed_in(call, args->token); !member) return member.error();
  return json_answer(call.state.*Field);
}

Answer feature_flags(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const auto* org = organisation(call.state, (*member)->org_id);
  if (!org) return error_answer(500, "the member's organisation is missing");
  return json_answer(org->feature_flags);
}

// The member's Gates still waiting for the member's decision, the newest first (those assigned
// while the service runs before the stored ones), at most `limit` of them. A decided or expired
// Gate is still read on its own and with its Passage.
Answer assigned_gates(CallContext& call) {
  auto args = read_args<LimitArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::GateView> list;
  for (auto it = call.state.gates.rbegin(); it != call.state.gates.rend(); ++it)
    if (it->assignee == (*member)->user_id && list.size() < args->limit &&
        it->view.gate.tree().value("status", "") == "pending")
      list.push_back(it->view);
  return json_answer(list);
}

// The signed-in member's conversation `id`; another member's is as unknown as a missing one.
template <class Args>
std::expected<Conversation*, Answer> own_conversation(CallContext& call, const Args& args) {
  auto member = signed_in(call, args.token);
  if (!member) return std::unexpected(member.error());
  const auto it = std::ranges::find_if(call.state.conversations, [&](const Conversation& c) {
    return c.view.id == args.id && c.owner == (*member)->user_id;
  });
  if (it == call.state.conversations.end())
    return std::unexpected(error_answer(404, "no conversation " + args.id));
  return &*it;
}

Answer list_conversations(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  // Most recently changed first; among equals, the one stored last first (new conversations are
  // added last, and a chat socket's change moves its conversation last).
  std::vector<api::ConversationView> list;
  for (auto it = call.state.conversations.rbegin(); it != call.state.conversations.rend(); ++it)
    if (it->owner == (*member)->user_id) list.push_back(it->view);
  std::ranges::stable_sort(list, std::ranges::greater{}, &api::ConversationView::updated_at);
  return json_answer(list);
}

Answer create_conversation(CallContext& call) {
  auto args = read_args<ModelArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  if (args->model.empty()) return error_answer(400, "a model is required");
  Conversation created;
  created.owner = (*member)->user_id;
  // Untitled until the user or the model names it, so the chat page can reuse it.
  created.view = api::ConversationView{random_uuid(), "",   args->model, "ready",
                                       "private",     true, now_text()};
  call.state.conversations.push_back(created);
  call.changed = true;
  return json_answer(created.view);
}

Answer messages(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto conversation = own_conversation(call, *args);
  if (!conversation) return conversation.error();
  return json_answer((*conversation)->messages);
}

Answer rename(CallContext& call) {
  auto args = read_args<RenameArgs>(call.body);
  if (!args) return args.error();
  auto conversation = own_conversation(call, *args);
  if (!conversation) return conversation.error();
  if (args->title.empty()) return error_answer(400, "a title is required");
  (*conversation)->view.title = args->title;
  (*conversation)->view.updated_at = now_text();
  call.changed = true;
  return Answer{200, ""};
}

Answer set_visibility(CallContext& call) {
  auto args = read_args<VisibilityArgs>(call.body);
  if (!args) return args.error();
  auto conversation = own_conversation(call, *args);
  if (!conversation) return conversation.error();
  if (args->visibility.empty()) return error_answer(400, "a visibility is required");
  (*conversation)->view.visibility = args->visibility;
  call.changed = true;
  return Answer{200, ""};
}

Answer delete_conversation(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto conversation = own_conversation(call, *args);
  if (!conversation) return conversation.error();
  std::erase_if(call.state.conversations,
                [target = *conversation](const Conversation& c) { return &c == target; });
  call.changed = true;
  return Answer{200, ""};
}

// Clears the messages; the conversation stays.
Answer cleanup(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto conversation = own_conversation(call, *args);
  if (!conversation) return conversation.error();
  (*conversation)->messages.clear();
  (*conversation)->view.updated_at = now_text();
  call.changed = true;
  return Answer{200, ""};
}

bool granted_use(const StationsState& s, std::string_view environment_id, const Member& member) {
  return std::ranges::any_of(s.grants, [&](const StoredGrant& g) {
    if (g.environment_id != environment_id || g.view.permission != "use") return false;
    return (g.view.principal_type == "user" && g.view.principal_id == member.user_id) ||
           (g.view.principal_type == "organisation" && g.view.principal_id == member.org_id);
  });
}

bool holds_all(const std::vector<std::string>& offered, const std::vector<std::string>& wanted) {
  return std::ranges::all_of(wanted, [&](const std::string& capability) {
    return std::ranges::find(offered, capability) != offered.end();
  });
}

// Every active Chamber of a Station the member owns or may use, on a Station speaking at least
// the protocol asked for, that offers every capability asked for.
Answer eligible_environments(CallContext& call) {
  auto args = read_args<EligibleArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const Member& m = **member;
  const auto& s = call.state.stations;
  std::vector<api::EligibleEnvironmentView> list;
  for (const auto& station : s.stations) {
    const bool owned = station.owner_user_id == m.user_id;
    if (station.revoked_at || station.protocol_version < args->minimum_protocol_version) continue;
    if (!owned && (station.sharing_mode == "only_me" || !granted_use(s, station.id, m))) continue;
    for (const auto& chamber : s.chambers) {
      if (chamber.station_id != station.id || chamber.revoked_at || chamber.state != "active" ||
          !holds_all(chamber.capabilities, args->capabilities))
        continue;
      api::EligibleEnvironmentView environment{station, chamber};
      environment.station.owned = owned;
      environment.station.permissions =
          owned ? std::vector<std::string>{"manage", "use"} : std::vector<std::string>{"use"};
      environment.chamber.owned = chamber.owner_user_id == m.user_id;
      environment.chamber.permissions = environment.chamber.owned
                                            ? std::vector<std::string>{"manage", "use"}
                                            : std::vector<std::string>{"use"};
      list.push_back(std::move(environment));
    }
  }
  return json_answer(list);
}

}  // namespace

void add_chat_calls(CallTable& table) {
  table.emplace("/api/chat/settings/get", &catalogue<&State::chat_settings>);
  table.emplace("/api/chat/features/list", &feature_flags);
  table.emplace("/api/chat/gates/assigned", &assigned_gates);
  table.emplace("/api/chat/knowledge/list", &catalogue<&State::documents>);
  table.emplace("/api/chat/conversations/list", &list_conversations);
  table.emplace("/api/chat/conversations/create", &create_conversation);
  table.emplace("/api/chat/conversations/messages", &messages);
  table.emplace("/api/chat/conversations/rename", &rename);
  table.emplace("/api/chat/conversations/visibility", &set_visibility);
  table.emplace("/api/chat/conversations/delete", &delete_conversation);
  table.emplace("/api/chat/conversations/cleanup", &cleanup);
  table.emplace("/api/chat/environments/eligible", &eligible_environments);
}

}  // namespace tarno::test_service
