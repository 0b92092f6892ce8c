#pragma once

// The service calls of the Passage details drawer, as futures. Each reads the
// session token when it starts. Tests provide their own in context.

#include <functional>
#include <string>
#include <vector>

#include "api/records/gate.hpp"
#include "api/records/passage.hpp"
#include "api/records/seal.hpp"
#include "reactive/scope.hpp"
#include "ui/session_calls.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui::chat {

struct PassageDetailsCalls {
  std::function<CallFuture<api::PassageView>(std::string id)> get_passage;
  std::function<CallFuture<std::vector<api::PassageEventView>>(std::string id)> events;
  std::function<CallFuture<std::vector<api::GateView>>(std::string passage_id)> gates;
  std::function<CallFuture<api::LocalReleaseView>(std::string id,
                                                  api::LocalReleaseRequestInput input)>
      request_release;
};

PassageDetailsCalls passage_details_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither.
PassageDetailsCalls use_passage_details_calls(reactive::Scope& cx);

}  // namespace tarno::ui::chat
