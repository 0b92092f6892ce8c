#pragma once

// The Passage page's callbacks: lifecycle actions with their two-step arming,
// the schedule cancellation, the human verification, the Seal export, and the
// choice and requests of recovery reviews. Each family has one busy cell; a
// call while it is set is dropped. A success reloads the page (the export
// excepted).

#include <cstdint>
#include <string>

#include "reactive/scope.hpp"
#include "ui/chat/passage_page/passage_page_calls.hpp"
#include "ui/chat/passage_page/passage_page_state.hpp"

namespace tarno::ui::chat {

// The callbacks of one page, made once and kept for its life.
PassageActions use_passage_actions(reactive::Scope& cx, const PassagePageCalls& calls,
                                   const std::string& passage_id, const PassagePageCells& cells);

// "passage:{id}:{action}:{ms}" and the others: the current time in whole
// milliseconds, 0 before the epoch.
std::uint64_t idempotency_millis();

}  // namespace tarno::ui::chat
