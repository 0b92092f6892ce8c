#pragma once

// Whether a tool call may change anything. Absent means "read_only" wherever the member may be
// left out, so writers omit "read_only" and hashes never see it.

#include <cstdint>
#include <string_view>

#include "json/fwd.hpp"

namespace tarno::core {

enum class EffectExpectation : std::uint8_t {
  ReadOnly,   // "read_only", the default
  MayMutate,  // "may_mutate"
};

std::string_view to_string(EffectExpectation effect);
// "read_only" or "may_mutate", also as {"read_only": null}.
bool read_json(json::Reader& reader, EffectExpectation& value);
void write_json(json::Writer& writer, EffectExpectation value);

// The omission rule of the records that carry it.
constexpr bool is_read_only(EffectExpectation effect) {
  return effect == EffectExpectation::ReadOnly;
}

}  // namespace tarno::core
