// The member's recovery reviews, as the Activity page lists them: one restore review for each
// sealed Passage of the member (a Passage whose Gate was allowed), waiting for the Station
// owner's approval on their computer. Every field follows from the Gate, so the reviews stay
// the same for the life of the service. Then the reviews requested on the member's own Passages.

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <set>

#include "api/records/recovery.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"

namespace tarno::test_service {
namespace {

constexpr std::uint32_t kTargets = 3;
constexpr std::int64_t kGateReviewLifetimeMs = 7 * 24 * 3600 * 1000LL;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// A version-4-shaped id that one seed text always gives.
std::string stable_uuid(std::string_view seed) {
  std::string h = sha256_hex(seed).substr(0, 32);
  h[12] = '4';
  h[16] = "89ab"[h[16] % 4];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string pointed_text(const nlohmann::json& tree, const char* pointer) {
  const nlohmann::json::json_pointer p(pointer);
  return tree.contains(p) && tree.at(p).is_string() ? tree.at(p).get<std::string>()
                                                    : std::string();
}

api::PassageRecoveryView review_of(const Gate& gate, const std::string& passage_id) {
  const nlohmann::json& g = gate.view.gate.tree();
  api::PassageRecoveryView r;
  r.id = stable_uuid("recovery:" + passage_id);
  r.passage_id = passage_id;
  r.requester_user_id = gate.assignee;
  r.station_owner_user_id = gate.assignee;
  r.station_id = pointed_text(g, "/binding/station_id");
  r.chamber_id = pointed_text(g, "/binding/chamber_id");
  for (std::uint32_t i = 0; i < kTargets; ++i)
    r.selected_entry_ids.push_back(stable_uuid("entry:" + passage_id + ":" + std::to_string(i)));
  r.target_count = kTargets;
  r.operation = "restore";
  r.expected_journal_head = sha256_hex("journal:" + passage_id);
  r.command_hash = sha256_hex("command:" + passage_id);
  r.review_hash = sha256_hex("review:" + passage_id);
  const auto expires = g.find("expires_at_ms");
  r.issued_at_ms = expires != g.end() && expires->is_number_integer() ? expires->get<std::int64_t>() : 0;
  r.expires_at_ms = r.issued_at_ms + kGateReviewLifetimeMs;
  r.status = "pending_approval";
  r.delivery = "pending_reconnect";
  r.local_owner_approval_required = true;
  return r;
}

// The newest first, like the Passages, at most `limit`.
Answer list_recoveries(CallContext& call) {
  auto args = read_args<LimitArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::PassageRecoveryView> list;
  std::set<std::string> seen;
  auto add = [&](const Gate& gate) {
    if (gate.assignee != (*member)->user_id || list.size() >= args->limit) return;
    const nlohmann::json& view = gate.view.gate.tree();
    if (!view.is_object() || view.value("status", "") != "allowed") return;
    const std::string passage_id = pointed_text(view, "/binding/passage_id");
    if (passage_id.empty() || !seen.insert(passage_id).second) return;
    list.push_back(review_of(gate, passage_id));
  };
  for (auto it = call.state.gates.rbegin(); it != call.state.gates.rend(); ++it) add(*it);
  // Then the reviews requested on the member's own Passages, the newest first.
  for (auto p = call.state.task_passages.rbegin(); p != call.state.task_passages.rend(); ++p)
    for (auto r = p->recoveries.rbegin(); r != p->recoveries.rend(); ++r)
      if (p->owner == (*member)->user_id && list.size() < args->limit) list.push_back(r->view);
  return json_answer(list);
}

}  // namespace

void add_recovery_calls(CallTable& table) {
  table.emplace("/api/chat/recoveries/list", &list_recoveries);
}

}  // namespace tarno::test_service
