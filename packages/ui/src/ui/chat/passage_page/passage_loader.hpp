#pragma once

// The Passage page's bundle, fetched by up to thirteen calls made one after
// another, and the rules that pick its current contract.

#include <optional>
#include <string>
#include <vector>

#include "api/transport.hpp"
#include "reactive/dispatcher.hpp"
#include "reactive/future.hpp"
#include "reactive/signal.hpp"
#include "ui/chat/passage_page/passage_page_calls.hpp"
#include "ui/chat/passage_page_data.hpp"

namespace tarno::ui::chat {

// Writes `passage_final` as soon as the Passage is known, through `ui` when
// given (calls may complete off the UI thread). A failure of a required call
// is the load's value; optional ones fall back to empty. Stops calling once
// nobody waits for the result.
reactive::Future<api::CallResult<PassagePageData>> load_passage_page(
    PassagePageCalls calls, std::string id, reactive::Signal<bool> passage_final,
    bool gates_available, std::optional<reactive::DispatcherLink> ui = std::nullopt);

// One run of the page: the feature flags, then the bundle with the Gates
// those flags allow, so that the two never disagree.
struct PassagePageLoad {
  api::CallResult<std::vector<api::FeatureFlagView>> flags;
  api::CallResult<PassagePageData> data;
};
reactive::Future<PassagePageLoad> load_passage_flags_and_page(
    PassagePageCalls calls, std::string id, reactive::Signal<bool> passage_final,
    std::optional<reactive::DispatcherLink> ui = std::nullopt);

// Of the contracts, the last accepted one, else the last one; null when none.
const api::PassageContractView* current_contract(
    const std::vector<api::PassageContractView>& contracts);

// "/body/required_capabilities" of the current contract: its strings.
std::vector<std::string> required_capabilities(
    const std::vector<api::PassageContractView>& contracts);

}  // namespace tarno::ui::chat
