// Feeds arbitrary bytes to the readers of the availability policy and of the signed
// availability attestation: each must refuse cleanly or read a record that round-trips, whose
// rules, hash, signing bytes and verification run without fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/availability/availability_attestation.hpp"
#include "core/availability/availability_policy.hpp"
#include "fuzz_support.hpp"

namespace core = tarno::core;
using tarno::fuzz::read_round_trip;
using tarno::fuzz::target_key;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto policy = read_round_trip<core::StationAvailabilityPolicy>(text)) {
    const auto valid = policy->validate();
    const auto hash = policy->policy_hash();
    // The hash exists exactly for a valid policy.
    if (valid.has_value() != hash.has_value()) __builtin_trap();
  }
  if (const auto attestation = read_round_trip<core::SignedAvailabilityAttestation>(text)) {
    const auto& a = attestation->attestation;
    for (const auto now : {a.observed_at_ms, a.expires_at_ms, std::int64_t{1}})
      (void)attestation->verify(target_key(), now);
    // Signing and making apply the same rules.
    const bool signable = core::SignedAvailabilityAttestation::signing_bytes_for(a).has_value();
    const bool made =
        core::SignedAvailabilityAttestation::make(a, attestation->station_signature).has_value();
    if (signable != made) __builtin_trap();
  }
  return 0;
}
