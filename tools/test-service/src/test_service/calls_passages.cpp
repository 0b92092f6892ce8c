// The member's Passages, as the desktop's alert poll and the Activity page read them: one per
// Passage that a Gate of the member is bound to, its state following that Gate
// (`gate_passage_state`); then the member's own Passages, the newest first.

#include <nlohmann/json.hpp>
#include <set>

#include "api/records/passage.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/station_passages.hpp"

namespace tarno::test_service {
namespace {

std::string text_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The newest first, like the Gates they come from, at most `limit`.
Answer list_passages(CallContext& call) {
  auto args = read_args<LimitArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  // They all belong to the member's Task conversation, when there is one.
  std::string conversation_id;
  for (const auto& c : call.state.conversations)
    if (c.owner == (*member)->user_id && c.task) {
      conversation_id = c.view.id;
      break;
    }
  std::vector<api::PassageView> list;
  std::set<std::string> seen;
  auto add = [&](const Gate& gate) {
    if (gate.assignee != (*member)->user_id || list.size() >= args->limit) return;
    const nlohmann::json& view = gate.view.gate.tree();
    if (!view.is_object() || !view.contains("binding") || !view["binding"].is_object()) return;
    const std::string id = text_member(view["binding"], "passage_id");
    if (id.empty() || !seen.insert(id).second) return;
    api::PassageView passage;
    passage.schema_version = 1;
    passage.id = id;
    passage.conversation_id = conversation_id;
    passage.requester = json::Value(nlohmann::json{{"id", (*member)->user_id}});
    passage.state = gate_passage_state(text_member(view, "status"));
    passage.current_contract_revision = 1;
    list.push_back(std::move(passage));
  };
  for (auto it = call.state.gates.rbegin(); it != call.state.gates.rend(); ++it) add(*it);
  for (auto it = call.state.task_passages.rbegin(); it != call.state.task_passages.rend(); ++it)
    if (it->owner == (*member)->user_id && list.size() < args->limit &&
        seen.insert(it->view.id).second)
      list.push_back(it->view);
  add_station_passages(call.port, (*member)->user_id, list, args->limit);
  return json_answer(list);
}

}  // namespace

void add_passage_calls(CallTable& table) {
  table.emplace("/api/chat/passages/list", &list_passages);
}

}  // namespace tarno::test_service
