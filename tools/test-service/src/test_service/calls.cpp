/*
 * Routes a call to its handler by path and builds the error answers that handlers share. A handler
 * normally reads its arguments, resolves the token with signed_in, and returns either failure as
 * its own answer.
 */
#include "test_service/calls.hpp"

namespace tarno::test_service {

namespace {

// Built once, on the first call, and read-only afterwards. Registration uses emplace, so if two
// groups add the same path, the earlier one here keeps it.
const CallTable& table() {
  static const CallTable calls = [] {
    CallTable t;
    add_console_calls(t);
    add_admin_calls(t);
    add_chat_calls(t);
    add_passage_calls(t);
    add_recovery_calls(t);
    add_passage_detail_calls(t);
    add_task_passage_calls(t);
    add_passage_page_calls(t);
    add_custody_calls(t);
    add_skill_calls(t);
    add_composer_calls(t);
    add_station_calls(t);
    add_desktop_auth_calls(t);
    add_gate_calls(t);
    return t;
  }();
  return calls;
}

std::string error_body(unsigned status, std::string_view message, std::string_view args) {
  json::TextWriter w;
  w.begin_object();
  w.key("message");
  w.string(message);
  w.key("code");
  w.unsigned_integer(status);
  if (!args.empty()) {
    w.key("data");
    w.begin_object();
    w.key("Args");
    w.string(args);
    w.end_object();
  }
  w.end_object();
  // Text that is not UTF-8 (a path of stray bytes) cannot go into JSON.
  if (w.failed()) return error_body(status, "the request cannot be described in JSON", {});
  return w.take();
}

}  // namespace

Answer answer_call(CallContext& call, std::string_view path) {
  // The map's transparent std::less<> lets a string_view be looked up without building a string.
  const auto it = table().find(path);
  if (it == table().end()) return error_answer(404, "no server function at " + std::string(path));
  return it->second(call);
}

Answer error_answer(unsigned status, std::string_view message) {
  return Answer{status, error_body(status, message, {})};
}

Answer args_answer(std::string_view problem) {
  return Answer{400, error_body(400, "error deserializing server function arguments", problem)};
}

std::expected<Member*, Answer> signed_in(CallContext& call, std::string_view token) {
  if (auto* member = member_by_token(call.state, token)) return member;
  return std::unexpected(error_answer(401, "not signed in"));
}

}  // namespace tarno::test_service
