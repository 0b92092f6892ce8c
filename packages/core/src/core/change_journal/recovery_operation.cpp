/*
 * Gives the three RecoveryOperation values their JSON names in one table, which TARNO_JSON_ENUM
 * takes below; renaming an entry changes the wire form of recovery commands.
 */
#include "core/change_journal/recovery_operation.hpp"

#include "json/tagged.hpp"

namespace tarno::core {
namespace {

using Op = RecoveryOperation;
constexpr auto kRecoveryOperation =
    json::enum_spec<Op>("RecoveryOperation", json::EnumName<Op>{Op::Restore, "restore"},
                        json::EnumName<Op>{Op::Compensate, "compensate"},
                        json::EnumName<Op>{Op::Unavailable, "unavailable"});

}  // namespace

TARNO_JSON_ENUM(RecoveryOperation, kRecoveryOperation)

}  // namespace tarno::core
