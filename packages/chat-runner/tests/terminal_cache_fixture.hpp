#pragma once

// Signed actions and their signed results for the terminal-result cache's tests: the domain
// fixtures' read-only action with one member varied, answered with a signed "no change".

#include <string>

#include "action_fixtures.hpp"
#include "action_result_fixtures.hpp"
#include "core/action_result/action_result.hpp"

namespace tarno::chat_runner::testing {

namespace af = core::action_fixtures;
using core::fixture_values::hash_of;

// The fixtures' envelope under `key`, its arguments marked by `variant` so that the action
// content differs between variants.
// `issued_at_ms` moves its issue time and expiry (ten minutes later) with it.
inline core::ActionEnvelope envelope_for(
    std::string key, int variant = 0, std::int64_t issued_at_ms = af::kIssued,
    core::EffectExpectation effect = core::EffectExpectation::ReadOnly) {
  auto intent = af::intent();
  intent.idempotency_key = std::move(key);
  intent.effect_expectation = effect;
  intent.arguments =
      json::parse(R"({"path":"notes/)" + std::to_string(variant) + R"(.md"})").value();
  intent.issued_at_ms = issued_at_ms;
  intent.expires_at_ms = issued_at_ms + (af::kExpires - af::kIssued);
  return af::sign(core::BoundedAction{std::move(intent), {}});
}

inline core::ActionResult result_for(const core::ActionEnvelope& envelope,
                                     std::string_view output = R"({"lines":2})") {
  namespace rf = core::action_result_fixtures;
  const auto& intent = envelope.action.intent;
  auto body = rf::body();
  body.action_id = intent.action_id;
  body.passage_id = intent.passage_id;
  body.step_id = intent.step_id;
  body.station_id = intent.station_id;
  body.chamber_id = intent.chamber_id;
  body.action_hash = envelope.action_hash;
  body.effect = {core::EffectReport::NoChange{"read_only"}};
  body.changes.clear();
  body.output = json::parse(output).value();
  const auto bytes = core::ActionResult::signing_bytes_for(body).value();
  return core::ActionResult::make(std::move(body),
                                  rf::device_key().sign_detached(rf::device_key_id(), bytes))
      .value();
}

}  // namespace tarno::chat_runner::testing
