/*
 * Builds two read-only panels from the data in their props: one shows a contract's JSON document,
 * the other a plan. The contract panel picks single fields out of the document by JSON pointer and
 * also prints the whole of it in a details element, so a field without a row of its own can still
 * be read. The plan panel turns each step's JSON into a list item through plan_step. Neither panel
 * sends a request, and the labels come from the copy tables of the language in use.
 */
#include "ui/chat/passage_page/contract_plan_panels.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "json/pointer.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "ui/chat/composer/task_panel_copy.hpp"
#include "ui/chat/composer/task_review_copy.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/plan_step.hpp"
#include "ui/chat/workbench_copy.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace wc = workbench_copy;
namespace pc = passage_details_copy;

namespace {

// Yields the string at a JSON pointer, or an empty one when the path is missing or holds another
// type. The type test has to come first because get<std::string> throws on a number or null; with
// it, a malformed document costs a blank row and not the panel.
std::string text_at(const nlohmann::json& document, std::string_view pointer) {
  const auto* value = json::find_pointer(document, pointer);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Only a non-negative integer counts; -1, 7.5 or "7" read as 0.
std::uint64_t contract_revision(const nlohmann::json& document) {
  const auto* value = json::find_pointer(document, "/revision");
  if (!value) return 0;
  // nlohmann::json keeps two kinds of integer apart: parsing 7 stores an unsigned number, while a
  // value built in C++ from a signed 7 is stored as signed. Both are tried, and the sign is
  // checked before the cast so that -1 cannot wrap to a huge revision.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return 0;
}

Node plan_step(const nlohmann::json& json_step, std::string_view risk_label) {
  const auto step = read_plan_step(json_step);
  // Stays a default Node for a step without a capability, and is still passed as the second child
  // after the title.
  Node capability;
  if (step.capability) capability = h("code").child(*step.capability);
  return h("li").children({
      h("span").child(std::to_string(step.seq)),
      h("div").children({h("strong").child(step.title), std::move(capability)}),
      h("small").child(fmt::format("{}: {}", risk_label, step.risk)),
  });
}

}  // namespace

Node passage_contract_panel(Scope& cx, const PassageContractPanelProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& work = i18n::copy_for(lang, wc::TABLE);
  const auto& map = i18n::copy_for(lang, pc::TABLE);
  const auto& document = p.contract.tree();
  // A document that cannot be written (text that is not UTF-8) leaves the pre empty.
  auto pretty = json::to_pretty_text(p.contract);
  return h("section")
      .cls("passage-contract-panel")
      .children({
          h("div")
              .cls("passage-contract-heading")
              .children({
                  h("h2").child(std::string(map[pc::contract])),
                  h("span").child(fmt::format("v{}", contract_revision(document))),
              }),
          h("p").child(text_at(document, "/body/intended_outcome")),
          h("dl").children({
              h("div").children({
                  h("dt").child(std::string(work[wc::model])),
                  h("dd").child(text_at(document, "/body/model_policy")),
              }),
              h("div").children({
                  h("dt").child(std::string(work[wc::hash])),
                  h("dd").child(h("code").child(text_at(document, "/contract_hash"))),
              }),
          }),
          h("details").children({
              h("summary").child(std::string(map[pc::technical_details])),
              h("pre").child(pretty ? std::move(*pretty) : std::string()),
          }),
      });
}

Node passage_plan_panel(Scope& cx, const PassagePlanPanelProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& review = i18n::copy_for(lang, task_review_copy::TABLE);
  const auto& panel = i18n::copy_for(lang, task_panel_copy::TABLE);
  std::vector<Node> steps;
  // Items follow the order plan_steps gives, but the number shown is the step's own seq and not
  // its position in this list.
  for (const auto* step : plan_steps(p.plan.plan)) steps.push_back(plan_step(*step, panel.risk));
  return h("section")
      .cls("passage-plan-panel")
      .children({
          h("div")
              .cls("passage-contract-heading")
              .children({
                  h("div").children({
                      h("h2").child(std::string(review.passage_plan)),
                      h("p").child(std::string(review.plan_intro)),
                  }),
                  short_code(p.plan.plan_hash),
              }),
          h("ol").cls("passage-plan-list").children(std::move(steps)),
          h("p")
              .cls("workbench-description")
              .children({
                  text(fmt::format("{}: ", review.planned_by)),
                  h("code").child(p.plan.proposed_by_model),
                  text(fmt::format(" · {}", p.plan.provider_family)),
              }),
      });
}

}  // namespace tarno::ui::chat
