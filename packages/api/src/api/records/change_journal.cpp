/*
 * Reads single facts by JSON pointer out of the tree that a journal entry carries. The text
 * readers share string_at, which gives no value for an absent or non-string member, and the
 * callers then choose their own fallback. A malformed member therefore spoils its own reading and
 * leaves the others intact.
 */
#include "api/records/change_journal.hpp"

#include <limits>
#include <string_view>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"

namespace tarno::api {

namespace {

std::optional<std::string> string_at(const ChangeJournalEntryView& entry,
                                     std::string_view pointer) {
  const auto* found = json::find_pointer(entry.entry.tree(), pointer);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string change_entry_id(const ChangeJournalEntryView& entry) {
  return string_at(entry, "/record/input/id").value_or("");
}

// -3 is returned as -3 and 9223372036854775807 as itself, while 9223372036854775808 and 5.0 give
// 0. A result of 0 can therefore also stand for a missing sequence.
std::int64_t change_entry_sequence(const ChangeJournalEntryView& entry) {
  const auto* found = json::find_pointer(entry.entry.tree(), "/record/sequence");
  if (found == nullptr) return 0;
  // is_number_integer is also true for unsigned values, so the second test keeps this branch to
  // signed ones and leaves large unsigned values to the range check below.
  if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
  // Read from text, non-negative integers are unsigned; beyond the signed range they fall back.
  if (found->is_number_unsigned()) {
    const auto u = found->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(u)
               : 0;
  }
  return 0;
}

std::string change_entry_operation(const ChangeJournalEntryView& entry) {
  return string_at(entry, "/record/input/details/operation").value_or("change");
}

std::string change_entry_hash(const ChangeJournalEntryView& entry) {
  return string_at(entry, "/entry_hash").value_or("");
}

std::optional<std::string> change_entry_result_hash(const ChangeJournalEntryView& entry) {
  return string_at(entry, "/recovery/result_hash");
}

std::string change_entry_recovery_state(const ChangeJournalEntryView& entry) {
  return string_at(entry, "/recovery/state").value_or("unavailable");
}

bool change_entry_selectable(const ChangeJournalEntryView& entry) {
  // Compares the optional itself, without a fallback: a missing state equals none of the three
  // names, so the entry is not selectable.
  const auto state = string_at(entry, "/recovery/state");
  return state == "not_requested" || state == "restore_failed" || state == "compensation_failed";
}

}  // namespace tarno::api
