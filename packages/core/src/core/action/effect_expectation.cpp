/*
 * Keeps the JSON names of the two effect values in one table, which to_string and the JSON reader
 * and writer share, so that the names cannot drift apart.
 */
#include "core/action/effect_expectation.hpp"

#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr auto kEffectExpectation =
    json::enum_spec<EffectExpectation>(
        "EffectExpectation",
        json::EnumName<EffectExpectation>{EffectExpectation::ReadOnly, "read_only"},
        json::EnumName<EffectExpectation>{EffectExpectation::MayMutate, "may_mutate"})
        .accepting_object_form();

}  // namespace

std::string_view to_string(EffectExpectation effect) {
  return kEffectExpectation.name_of(effect);
}

TARNO_JSON_ENUM(EffectExpectation, kEffectExpectation)

}  // namespace tarno::core
