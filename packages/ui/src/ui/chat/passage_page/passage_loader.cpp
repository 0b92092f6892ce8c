#include "ui/chat/passage_page/passage_loader.hpp"

namespace tarno::ui::chat {

reactive::Future<api::CallResult<PassagePageData>> load_passage_page(PassagePageCalls, std::string,
                                                                     reactive::Signal<bool>, bool) {
  return reactive::make_promise<api::CallResult<PassagePageData>>().second;
}

const api::PassageContractView* current_contract(
    const std::vector<api::PassageContractView>& contracts) {
  return contracts.empty() ? nullptr : &contracts.back();
}

std::vector<std::string> required_capabilities(const std::vector<api::PassageContractView>&) {
  return {};
}

}  // namespace tarno::ui::chat
