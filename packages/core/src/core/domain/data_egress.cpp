/*
 * Ties the egress modes to their wire names in one table, which both the printed text and the JSON
 * form use.
 */
#include "core/domain/data_egress.hpp"

#include <ostream>

#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using EgressName = json::EnumName<DataEgressMode>;
// Renaming an entry changes the mode's JSON form and with it the canonical bytes that hashes
// cover.
constexpr auto kDataEgressMode = json::enum_spec<DataEgressMode>(
    "DataEgressMode", EgressName{DataEgressMode::LocalFirst, "local_first"},
    EgressName{DataEgressMode::Protected, "protected"},
    EgressName{DataEgressMode::Standard, "standard"});

}  // namespace

std::string_view to_string(DataEgressMode mode) {
  return kDataEgressMode.name_of(mode);
}

std::ostream& operator<<(std::ostream& out, DataEgressMode mode) {
  return out << to_string(mode);
}

TARNO_JSON_ENUM(DataEgressMode, kDataEgressMode)

}  // namespace tarno::core
