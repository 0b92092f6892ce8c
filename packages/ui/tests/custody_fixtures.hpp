/*
 * Lets a test hold handoff calls open and answer them later, and builds custody records with fixed
 * values. custody_host puts the service's calls into the context, and a call made through them
 * records its arguments and leaves a promise behind. The test then resolves that promise by call
 * number with succeed or fail, which has to come after the call. The record builders share no
 * state with this.
 */
#pragma once

// Handoff calls whose answers the test gives when it chooses, and the
// records the custody and change journal panels read.

#include <optional>
#include <string>
#include <vector>

#include "api/records/custody.hpp"
#include "api/records/recovery.hpp"
#include "api/service_call_error.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_dom.hpp"
#include "ui/i18n/lang.hpp"
#include "ui/session_calls.hpp"

namespace tarno::ui::testing {

// Both kinds of call share one answers list: an initiate followed by a cancel puts their promises
// at 0 and 1, although initiated and cancelled then hold one entry each.
struct HandoffService {
  struct Initiate {
    std::string passage_id;
    api::InitiatePassageHandoffInput input;
  };
  struct Cancel {
    std::string passage_id;
    std::string handoff_id;
    api::CancelPassageHandoffInput input;
  };
  using Answer = reactive::Promise<api::CallResult<api::PassageHandoffView>>;
  std::vector<Initiate> initiated;
  std::vector<Cancel> cancelled;
  std::vector<Answer> answers;  // one per call, in call order

  // The lambdas capture this, so the service has to stay at its address and outlive whatever uses
  // the returned calls.
  SessionCalls calls() {
    SessionCalls c;
    c.chat_initiate_passage_handoff = [this](std::string passage_id,
                                             api::InitiatePassageHandoffInput input) {
      initiated.push_back({std::move(passage_id), std::move(input)});
      return held();
    };
    c.chat_cancel_passage_handoff = [this](std::string passage_id, std::string handoff_id,
                                           api::CancelPassageHandoffInput input) {
      cancelled.push_back({std::move(passage_id), std::move(handoff_id), std::move(input)});
      return held();
    };
    return c;
  }

  // at throws when the call has not been made yet, so a wrong index fails the test.
  void succeed(std::size_t call) { answers.at(call).resolve(api::PassageHandoffView{}); }
  void fail(std::size_t call, std::string message) {
    // A refusal is a resolved promise that carries an error value, not a rejected promise.
    answers.at(call).resolve(std::unexpected(api::ServiceCallError::of_kind(
        api::ServiceCallErrorKind::ServerError, std::move(message))));
  }

 private:
  // Keeps the promise and hands out the matching future, so the call stays in flight until the
  // test answers it.
  CallFuture<api::PassageHandoffView> held() {
    auto [promise, future] = reactive::make_promise<api::CallResult<api::PassageHandoffView>>();
    answers.push_back(std::move(promise));
    return std::move(future);
  }
};

// Provides the handoff calls and, when given, the language above `child`.
struct CustodyHostProps {
  HandoffService* service;
  reactive::Signal<i18n::Lang>* lang;
  reactive::Node child;
  bool operator==(const CustodyHostProps&) const = default;
};

inline reactive::Node custody_host(reactive::Scope& cx, const CustodyHostProps& p) {
  reactive::provide_context(cx, p.service->calls());
  if (p.lang) reactive::provide_context(cx, *p.lang);
  return p.child;
}

// Elements whose class attribute is exactly `classes` ("workbench-state live").
inline std::vector<const reactive::DomNode*> with_classes(const reactive::DomNode& root,
                                                          std::string_view classes) {
  return reactive::find_all(root,
                            [&](const reactive::DomNode& n) { return n.attr("class") == classes; });
}

// The view takes the flag first, the reverse of the parameters here.
inline api::CustodySignatureProjectionView signature(std::string hash, bool verified) {
  return api::CustodySignatureProjectionView{verified, std::move(hash)};
}

// The sequence goes into the hash, which starts with e1 for sequence 1 and e2 for sequence 2, so
// the events of one timeline differ.
inline api::PassageHandoffEventView handoff_event(std::uint32_t sequence, std::string type,
                                                  std::int64_t at_ms = 0) {
  return api::PassageHandoffEventView{sequence, std::move(type),
                                      "e" + std::to_string(sequence) + std::string(63, 'f'),
                                      std::nullopt, at_ms};
}

inline api::PassageHandoffView handoff(std::string id, std::string status,
                                       std::vector<std::string> event_types = {}) {
  api::PassageHandoffView h;
  h.id = std::move(id);
  h.passage_id = "passage-1";
  h.from_epoch = 3;
  h.to_epoch = 4;
  h.source_station_id = "source-station-0001";
  h.target_station_id = "target-station-0002";
  h.target_chamber_id = "chamber-9";
  h.checkpoint_hash = std::string(64, 'c');
  // Reads h.id because id has already been moved from.
  h.offer_hash = "offer-" + h.id + std::string(40, '0');
  h.expires_at_ms = 1738315800000;  // 2025-01-31T09:30:00Z
  h.status = std::move(status);
  std::uint32_t seq = 1;
  // Numbers the events from 1 in the order given, so two types become sequences 1 and 2, both with
  // time 0.
  for (auto& type : event_types) h.timeline.push_back(handoff_event(seq++, std::move(type)));
  return h;
}

}  // namespace tarno::ui::testing
