/*
 * Turns the service's Gate JSON into GateFacts and derives from them what the page shows and
 * sends. Small lookup helpers return null for a missing member and the typed readers turn null or
 * a wrong type into a default, so read_gate can chain them without checking each step. The
 * remaining functions are pure: they choose the action text and tag class, compare a link with the
 * facts, and build the decision input from a time the caller passes in.
 */
#include "ui/chat/gates/gate_reading.hpp"

#include <fmt/format.h>

#include <limits>

#include "json/value_tree.hpp"

namespace tarno::ui::chat {

namespace {

using Json = nlohmann::json;

// Returns null for a value that is not an object, which lets lookups continue through mistyped
// parents. A member holding JSON null counts as found; the typed readers reject it later.
const Json* at_key(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// Only the fixed member paths of this file, without escapes; a miss is null.
const Json* at_pointer(const Json& v, std::string_view pointer) {
  // For "/binding/action_hash" the first round looks up "binding" and leaves "/action_hash", the
  // second looks up "action_hash" and leaves nothing, which ends the loop. A miss sets the pointer
  // to null and ends it early.
  const Json* at = &v;
  while (at && pointer.starts_with('/')) {
    pointer.remove_prefix(1);
    const auto end = pointer.find('/');
    at = at_key(*at, std::string(pointer.substr(0, end)).c_str());
    pointer = end == std::string_view::npos ? std::string_view{} : pointer.substr(end);
  }
  return at;
}

std::optional<std::string> string_of(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string string_or(const Json* v, std::string fallback) {
  return string_of(v).value_or(std::move(fallback));
}

const Json* array_of(const Json* v) {
  return v && v->is_array() ? v : nullptr;
}

std::int64_t millis_of(const Json* v) {
  if (!v) return 0;
  // The library counts unsigned values as integers too, so they are excluded here and
  // range-checked below. In practice this branch takes negative numbers and returns them
  // unchanged.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // A value above the signed maximum, such as 2^63, becomes 0 instead of wrapping to a negative
    // time.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(u);
  }
  return 0;  // a fraction or not a number
}

}  // namespace

// The pointers used here refer into the view's tree and do not leave the function; the facts hold
// copies, so they may outlive the view.
GateFacts read_gate(const api::GateView& view) {
  const Json& g = view.gate.tree();
  GateFacts f;
  // The default is not "pending", so a Gate without a readable status never gets decision buttons.
  f.status = string_or(at_key(g, "status"), "unknown");
  // An empty hash is what later marks the Gate as undecidable.
  f.action_hash = string_or(at_pointer(g, "/binding/action_hash"), "");
  f.capability = string_or(at_pointer(g, "/binding/capability"), "action");
  f.station_id = string_or(at_pointer(g, "/binding/station_id"), "");
  f.chamber_id = string_or(at_pointer(g, "/binding/chamber_id"), "");
  f.passage_id = string_or(at_pointer(g, "/binding/passage_id"), "");
  f.expires_at_ms = millis_of(at_key(g, "expires_at_ms"));
  // The type is tested before get_ref, which would throw on an element that is not a string. Other
  // scopes are ignored.
  if (const Json* scopes = array_of(at_key(g, "allowed_scopes")))
    for (const auto& s : *scopes)
      if (s.is_string() && s.get_ref<const std::string&>() == "passage")
        f.passage_scope_allowed = true;

  if (const Json* d = at_key(g, "disclosure")) {
    f.has_disclosure = true;
    f.title = string_of(at_key(*d, "title"));
    f.action_summary = string_of(at_key(*d, "action_summary"));
    f.tool = string_of(at_key(*d, "tool"));
    f.arguments_summary = string_of(at_key(*d, "arguments_summary"));
    f.requester_id = string_of(at_pointer(*d, "/requester/id"));
    if (const Json* skill = at_key(*d, "pinned_skill"))
      f.pinned_skill = PinnedSkill{string_or(at_key(*skill, "semantic_version"), ""),
                                   string_of(at_key(*skill, "content_hash"))};
    f.reversibility = string_of(at_key(*d, "reversibility"));
    f.risk = string_of(at_key(*d, "risk"));
    f.approver_reason = string_of(at_key(*d, "approver_reason"));
    // Non-string elements are kept as empty optionals, so ["a", 7] gives two entries, the second
    // without a value. Expected changes drop such elements instead.
    if (const Json* caps = array_of(at_key(*d, "required_capabilities"))) {
      f.has_capabilities = !caps->empty();
      for (const auto& c : *caps) f.capabilities.push_back(string_of(&c));
    }
    // An entry with missing members still adds a pair of empty strings, so the number of listed
    // flows matches the array.
    if (const Json* egress = array_of(at_key(*d, "expected_egress")))
      for (const auto& e : *egress)
        f.egress.emplace_back(string_or(at_key(e, "category"), ""),
                              string_or(at_key(e, "destination"), ""));
    if (const Json* changes = array_of(at_key(*d, "expected_changes")))
      for (const auto& c : *changes)
        if (c.is_string()) f.changes.push_back(c.get<std::string>());
  }
  // dump throws on strings that are not valid UTF-8. Catching it here costs only the technical
  // view and keeps the facts already read.
  try {
    f.pretty = g.dump(2);
  } catch (const Json::exception&) {
    f.pretty.clear();
  }
  return f;
}

std::string exact_action(const GateFacts& f) {
  if (f.tool) {
    // Tool "send" with arguments "to=a" gives "send to=a"; empty arguments give "send" without a
    // trailing space.
    if (f.arguments_summary && !f.arguments_summary->empty())
      return fmt::format("{} {}", *f.tool, *f.arguments_summary);
    return *f.tool;
  }
  if (f.arguments_summary) return *f.arguments_summary;
  return f.capability;
}

// A case-sensitive substring search: "partly_irreversible" gives "danger", while "reversible" does
// not contain the word and gives "quiet".
std::string_view risk_tag_class(const GateFacts& f) {
  return f.reversibility && f.reversibility->find("irreversible") != std::string::npos ? "danger"
                                                                                       : "quiet";
}

bool link_matches(const GateFacts& f, const std::optional<GateRouteBinding>& binding) {
  return !binding || (binding->passage_id == f.passage_id && binding->action_hash == f.action_hash);
}

std::string gate_idempotency_key(std::string_view gate_id,
                                 std::chrono::system_clock::time_point now) {
  // The sign is checked before the cast, because a negative count would turn into a huge unsigned
  // number. For Gate "g1" at 1.5 seconds after the epoch the key is "gate:g1:1500"; two calls
  // within one millisecond yield the same key.
  const auto since = now.time_since_epoch();
  const auto ms = since.count() < 0
                      ? std::uint64_t{0}
                      : static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  return fmt::format("gate:{}:{}", gate_id, ms);
}

api::GateDecisionInput gate_decision_input(std::string decision, std::string scope,
                                           std::string action_hash, std::string_view gate_id,
                                           std::chrono::system_clock::time_point now) {
  return api::GateDecisionInput{std::move(decision), std::move(scope), std::move(action_hash),
                                gate_idempotency_key(gate_id, now), std::nullopt};
}

}  // namespace tarno::ui::chat
