#pragma once

// The local service's own answers: one handler per server function, found by path. Answers are
// written with the API's record writers, the ones whose readers the client uses, and request
// bodies are read with the same JSON engine.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/fwd.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "test_service/args.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {

// What a call asks of a connected Station once its answer is kept: run the scripted plan of a
// started Passage (station_plan.hpp), or deliver a recovery review.
struct StationWork {
  enum class Kind { Plan, RecoveryReview };
  Kind kind = Kind::Plan;
  std::string owner;  // the member's user id
  std::string passage_id;
  std::string review_id;  // of a recovery review
};

struct CallContext {
  State& state;  // the handler's working copy; kept only when the handler sets `changed`
  std::string_view body;
  std::uint16_t port = 0;
  bool changed = false;
  std::vector<StationWork> station_work = {};
  // Frames for the open chat sockets of a conversation (its id first), sent once the call's
  // change is kept.
  std::vector<std::pair<std::string, std::string>> chat_frames = {};
};

using Handler = Answer (*)(CallContext&);
using CallTable = std::map<std::string, Handler, std::less<>>;

void add_console_calls(CallTable& table);
void add_admin_calls(CallTable& table);
void add_chat_calls(CallTable& table);
void add_passage_calls(CallTable& table);
void add_recovery_calls(CallTable& table);
void add_passage_detail_calls(CallTable& table);
void add_task_passage_calls(CallTable& table);
void add_passage_page_calls(CallTable& table);
void add_custody_calls(CallTable& table);
void add_skill_calls(CallTable& table);
void add_composer_calls(CallTable& table);
void add_station_calls(CallTable& table);
void add_desktop_auth_calls(CallTable& table);
void add_gate_calls(CallTable& table);

// The desktop sign-in page that browser sign-in opens, for a GET of `target` (its query carries
// the app's loopback "port" and "state"); `problem` is shown above the form when not empty.
inline constexpr std::string_view kDesktopAuthPath = "/console/desktop-auth";
Answer desktop_auth_page(std::string_view target, std::string_view problem);

// Answers one call by its path; a path with no handler gets 404.
Answer answer_call(CallContext& call, std::string_view path);

// {"message": .., "code": status}, as the service reports a failed server function.
Answer error_answer(unsigned status, std::string_view message);

template <class T>
Answer json_answer(const T& value) {
  auto text = json::to_text(value);
  if (!text)
    return error_answer(500, "the local service cannot write its answer: " + text.error().text());
  return Answer{200, std::move(*text)};
}

// The request body read as the record T; a body that does not read is answered as the service
// answers bad arguments (400, details {"Args": ..}).
Answer args_answer(std::string_view problem);
template <class T>
std::expected<T, Answer> read_args(std::string_view body) {
  auto args = json::from_text<T>(body.empty() ? std::string_view("null") : body);
  if (!args) return std::unexpected(args_answer(args.error().text()));
  return std::move(*args);
}

// The member a call's token belongs to; 401 "not signed in" otherwise.
std::expected<Member*, Answer> signed_in(CallContext& call, std::string_view token);

}  // namespace tarno::test_service
