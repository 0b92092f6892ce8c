#pragma once

// The state the Passage page shares with its sections, and the callbacks
// that carry out every change it makes. Panels read these; only the page
// creates them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reactive/callback.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/recovery_review_row.hpp"

namespace tarno::ui::chat {

struct PassagePageCells {
  reactive::Signal<std::uint64_t> reload_counter;
  reactive::Signal<bool> passage_final;
  reactive::Signal<bool> custody_sheet_open;
  reactive::Signal<bool> action_busy;
  reactive::Signal<std::optional<std::string>> action_error;
  reactive::Signal<std::optional<std::string>> armed_action;  // "cancel" or "rollback"
  reactive::Signal<std::string> verification_summary;
  reactive::Signal<std::uint8_t> seal_tab;  // 0 to 3
  reactive::Signal<bool> verification_busy;
  reactive::Signal<std::optional<std::string>> verification_error;
  reactive::Signal<bool> seal_export_busy;
  reactive::Signal<std::optional<std::string>> seal_export_error;
  reactive::Signal<bool> recovery_busy;
  reactive::Signal<std::optional<std::string>> recovery_error;
  reactive::Signal<std::vector<std::string>> selected_changes;  // in the order chosen
  bool operator==(const PassagePageCells&) const = default;
};

struct PassageActions {
  // (action, expected state)
  reactive::Callback<std::string, std::optional<std::string>> run_passage_action;
  reactive::Callback<std::string> arm_action;
  // (revision, expected hash)
  reactive::Callback<std::uint32_t, std::string> cancel_schedule;
  // (contract hash, criterion id, outcome)
  reactive::Callback<std::string, std::string, std::string> submit_verification;
  reactive::Callback<> export_seal;
  reactive::Callback<std::string> toggle_change_selection;
  // (Passage id, entry ids)
  reactive::Callback<std::string, std::vector<std::string>> request_recovery;
  CancelRecovery cancel_recovery;
  bool operator==(const PassageActions&) const = default;
};

}  // namespace tarno::ui::chat
