#pragma once

// The service calls the frame, the access boundary and the custody panels
// make, as futures. The signed-in frame provides them from the session; tests
// provide their own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/records/account.hpp"
#include "api/records/conversation.hpp"
#include "api/records/custody.hpp"
#include "api/records/gate.hpp"
#include "api/records/organisation.hpp"
#include "api/records/runner_flags.hpp"
#include "api/transport.hpp"
#include "reactive/future.hpp"
#include "reactive/scope.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui {

template <class T>
using CallFuture = reactive::Future<api::CallResult<T>>;

struct SessionCalls {
  std::function<CallFuture<api::ChatSettingsView>()> chat_settings;
  std::function<CallFuture<std::vector<api::FeatureFlagView>>()> chat_feature_flags;
  std::function<CallFuture<std::vector<api::GateView>>(std::uint64_t limit)> chat_assigned_gates;
  // Ends the session through the guard's session (the signed-in frame provides it); none where
  // there is no guard, so nothing can sign out behind the guard's back.
  std::function<void()> sign_out = nullptr;
  // The signed-in frame's start-up loads.
  std::function<CallFuture<api::AccountView>()> account = nullptr;
  std::function<CallFuture<std::vector<api::OrgView>>()> list_orgs = nullptr;
  std::function<CallFuture<api::PassageHandoffView>(std::string passage_id,
                                                    api::InitiatePassageHandoffInput input)>
      chat_initiate_passage_handoff = nullptr;
  std::function<CallFuture<api::PassageHandoffView>(std::string passage_id, std::string handoff_id,
                                                    api::CancelPassageHandoffInput input)>
      chat_cancel_passage_handoff = nullptr;
};

// The calls of a session (each reads the token when it starts).
SessionCalls session_calls(const api::Session& session);

// The calls in context: provided ones, else those of the api::Session in
// context. Throws when there is neither (a frame outside the signed-in layout).
SessionCalls use_session_calls(reactive::Scope& cx);

}  // namespace tarno::ui
