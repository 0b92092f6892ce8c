// Putting local values back into the arguments of a later action of the same Passage.

#include <optional>

#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/local_data/detectors.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::local_data {
namespace {

constexpr std::string_view kMarker = "[[TARNO:";

std::expected<nlohmann::json, RunnerError> detokenize_value(
    const core::PassageId& passage_id, const nlohmann::json& value,
    const std::map<std::string, TokenEntry>& entries) {
  switch (value.type()) {
    case nlohmann::json::value_t::array: {
      auto out = nlohmann::json::array();
      for (const auto& element : value) {
        auto restored = detokenize_value(passage_id, element, entries);
        if (!restored) return restored;
        out.push_back(std::move(*restored));
      }
      return out;
    }
    case nlohmann::json::value_t::object: {
      // Member names are never replaced.
      auto out = nlohmann::json::object();
      for (const auto& [name, member] : value.items()) {
        auto restored = detokenize_value(passage_id, member, entries);
        if (!restored) return restored;
        out.emplace(name, std::move(*restored));
      }
      return out;
    }
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.find(kMarker) == std::string::npos) return value;
      std::string out;
      std::size_t copied = 0;
      std::optional<std::string> failure;  // the last one wins
      for_each_token(text, [&](std::size_t at, std::size_t length) {
        out.append(text, copied, at - copied);
        copied = at + length;
        const auto entry = entries.find(text.substr(at, length));
        if (entry == entries.end())
          failure = "local data token is unknown";
        else if (entry->second.passage_id != passage_id)
          failure = "local data token belongs to another Passage";
        else
          out.append(entry->second.value);
      });
      if (failure) return std::unexpected(RunnerError{std::move(*failure)});
      out.append(text, copied);
      // A broken token, or a value that itself holds the marker.
      if (out.find(kMarker) != std::string::npos)
        return std::unexpected(RunnerError{"local data token is malformed"});
      return nlohmann::json(std::move(out));
    }
    default:
      return value;
  }
}

}  // namespace

std::expected<json::Value, RunnerError> LocalDataCapsule::detokenize_arguments(
    const json::Value& arguments, const core::PassageId& passage_id) const {
  // Tokens stay readable after a failed write: those made in memory this run still count.
  std::lock_guard lock(mutex_);
  auto restored = detokenize_value(passage_id, arguments.tree(), file_.entries);
  if (!restored) return std::unexpected(std::move(restored.error()));
  return json::Value(std::move(*restored));
}

}  // namespace tarno::chat_runner::local_data
