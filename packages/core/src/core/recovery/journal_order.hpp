#pragma once

// The order shared by a command's targets and a result's outcomes: each entry valid on its own,
// journal sequences strictly decreasing (newest first), no journal entry twice.

#include <expected>
#include <set>
#include <span>
#include <string_view>

#include "core/domain/domain_error.hpp"
#include "core/recovery/recovery_change_binding.hpp"

namespace tarno::core::detail {

// `validate_item` runs first for every item; `binding_of` gives the item's target.
template <class Item, class Validate, class BindingOf>
std::expected<void, DomainError> check_reverse_journal_order(std::span<const Item> items,
                                                             Validate validate_item,
                                                             BindingOf binding_of,
                                                             std::string_view order_child,
                                                             std::string_view duplicate_label) {
  std::set<ChangeJournalEntryId> seen;
  const RecoveryChangeBinding* previous = nullptr;
  for (const Item& item : items) {
    if (auto ok = validate_item(item); !ok) return ok;
    const RecoveryChangeBinding& binding = binding_of(item);
    if (previous && binding.journal_sequence >= previous->journal_sequence)
      return std::unexpected(
          DomainError::parent_mismatch(order_child, "strict reverse journal sequence"));
    if (!seen.insert(binding.journal_entry_id).second)
      return std::unexpected(DomainError::duplicate(duplicate_label));
    previous = &binding;
  }
  return {};
}

}  // namespace tarno::core::detail
