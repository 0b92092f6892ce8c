/*
 * Turns "dlp:" tags into an action with its categories, and those into the short and long text of
 * a pill. Parsing is strict about the action, while labelling accepts any category name.
 */
#include "ui/chat/gate_labels.hpp"

#include "ui/console/text_case.hpp"

namespace tarno::ui::chat::gate_labels {

using console::trim;

// "dlp:mask:email, person_name|x" gives action mask with email and person_name; whatever follows
// the first '|' is ignored. A missing second colon, an unlisted action or no category gives
// nullopt.
std::optional<DlpTag> dlp_action(std::string_view tag) {
  if (!tag.starts_with("dlp:")) return std::nullopt;
  const std::string_view rest = tag.substr(4);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view action = rest.substr(0, colon);
  std::string_view cats = rest.substr(colon + 1);
  cats = cats.substr(0, cats.find('|'));
  cats = trim(cats);
  if (cats.empty()) return std::nullopt;
  std::vector<std::string> categories;
  std::size_t from = 0;
  while (true) {
    const auto comma = cats.find(',', from);
    const auto piece = trim(cats.substr(from, comma == std::string_view::npos ? cats.npos : comma - from));
    // Blank pieces are skipped, so "email,,phone" gives two categories and "," gives none, which
    // is refused after the loop.
    if (!piece.empty()) categories.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  if (categories.empty()) return std::nullopt;
  if (action != "mask" && action != "block" && action != "tokenize" && action != "allow_log")
    return std::nullopt;
  return DlpTag{std::string(action), std::move(categories)};
}

// "credit_card" is split into "credit" and "card", joined by a space. A doubled underscore yields
// an empty piece but still adds its space.
std::string humanize_tag(std::string_view name) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const auto at = name.find('_', from);
    const auto piece = name.substr(from, at == std::string_view::npos ? name.npos : at - from);
    out += console::upper_first(piece);
    if (at == std::string_view::npos) break;
    out += ' ';
    from = at + 1;
  }
  return out;
}

// Cuts the text at the first '(' and ignores case: "EMAIL (3)" is looked up as "email". Names
// without their own copy go through humanize_tag.
std::string category_label(std::string_view category, const chat_copy::ChatCopy& copy) {
  const auto base = trim(category.substr(0, category.find('(')));
  const auto lower = console::ascii_lower(base);
  if (lower == "email") return std::string(copy.email);
  if (lower == "person_name") return std::string(copy.person_name);
  return humanize_tag(base);
}

std::pair<std::string, std::string> dlp_pill_summary(std::string_view action,
                                                     const std::vector<std::string>& categories,
                                                     const chat_copy::ChatCopy& copy) {
  std::string label = "DLP";
  if (action == "tokenize") label = copy.tokenized;
  else if (action == "mask") label = copy.masked;
  else if (action == "block") label = copy.blocked;
  else if (action == "allow_log") label = copy.flagged;
  std::string joined;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (i > 0) joined += ", ";  // also before a label that is empty
    joined += category_label(categories[i], copy);
  }
  // The number counts list entries, so a repeated category counts twice.
  std::string short_text = label + " · " + std::to_string(categories.size());
  std::string long_text = categories.empty() ? "DLP " + label : "DLP " + label + ": " + joined;
  return {std::move(short_text), std::move(long_text)};
}

}  // namespace tarno::ui::chat::gate_labels
