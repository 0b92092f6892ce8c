// Feeds arbitrary bytes to the readers of the service's signed actions, the plain envelope and
// the one bound to a custody epoch: each must refuse cleanly or read a record that writes back
// to text reading as the same record, and whose checks run without fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/action/action_envelope.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/custody/custody_action.hpp"
#include "core/custody/handoff_commit.hpp"
#include "fuzz_support.hpp"

namespace core = tarno::core;
namespace json = tarno::json;
using tarno::fuzz::service_key;

namespace {

// There is no writer for an envelope (the Station only receives them): put it together from
// its members' writers.
std::string envelope_text(const core::ActionEnvelope& e) {
  return R"({"action":)" + json::to_text(e.action).value() + R"(,"action_hash":")" +
         e.action_hash.to_hex() + R"(","cloud_signature":)" +
         json::to_text(e.cloud_signature).value() + "}";
}

void check_envelope(const core::ActionEnvelope& envelope) {
  const auto again = json::from_text<core::ActionEnvelope>(envelope_text(envelope));
  if (!again || !(*again == envelope)) __builtin_trap();
  const auto& intent = envelope.action.intent;
  for (const auto now : {intent.issued_at_ms, intent.expires_at_ms, std::int64_t{1}})
    (void)envelope.validate_for_execution(now);
  if (const auto bytes = envelope.signing_bytes())
    (void)core::verify_detached_signature(service_key(), envelope.cloud_signature, *bytes);
}

void check_custody_envelope(const core::SignedCustodyActionEnvelope& envelope) {
  const auto text = R"({"action":)" + envelope_text(envelope.action) + R"(,"custody":)" +
                    json::to_text(envelope.custody).value() + R"(,"custody_signature":)" +
                    json::to_text(envelope.custody_signature).value() + "}";
  const auto again = json::from_text<core::SignedCustodyActionEnvelope>(text);
  if (!again || !(*again == envelope)) __builtin_trap();

  // A committed custody the action fits, so that every check is reached.
  const auto& intent = envelope.action.action.intent;
  const core::CommittedCustody committed{
      .passage_id = intent.passage_id,
      .epoch = envelope.custody.epoch,
      .station_id = intent.station_id,
      .chamber_id = intent.chamber_id,
      .accepted_contract_hash = intent.contract_hash,
      .handoff_commit_hash = envelope.custody.handoff_commit_hash,
      .allowed_remaining_step_ids = {intent.step_id},
      .committed_at_ms = intent.issued_at_ms};
  (void)envelope.verify(service_key(), &committed, envelope.custody.epoch, intent.issued_at_ms);
  (void)envelope.verify(service_key(), nullptr, envelope.custody.epoch, intent.issued_at_ms);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto envelope = json::from_text<core::ActionEnvelope>(text)) check_envelope(*envelope);
  if (const auto envelope = json::from_text<core::SignedCustodyActionEnvelope>(text))
    check_custody_envelope(*envelope);
  return 0;
}
