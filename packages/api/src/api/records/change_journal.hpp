#pragma once

// What the change-journal panel reads from an entry; every read falls back on its own.

#include <cstdint>
#include <optional>
#include <string>

#include "api/records/recovery.hpp"

namespace tarno::api {

std::string change_entry_id(const ChangeJournalEntryView& entry);  // "/record/input/id", else ""
std::int64_t change_entry_sequence(
    const ChangeJournalEntryView& entry);  // "/record/sequence", else 0
std::string change_entry_operation(
    const ChangeJournalEntryView& entry);  // "/record/input/details/operation", else "change"
std::string change_entry_hash(const ChangeJournalEntryView& entry);  // own "entry_hash", else ""
std::optional<std::string> change_entry_result_hash(
    const ChangeJournalEntryView& entry);  // "/recovery/result_hash"
std::string change_entry_recovery_state(
    const ChangeJournalEntryView& entry);  // "/recovery/state", else "unavailable"

// Selectable for a recovery only in the states "not_requested", "restore_failed" and
// "compensation_failed".
bool change_entry_selectable(const ChangeJournalEntryView& entry);

}  // namespace tarno::api
