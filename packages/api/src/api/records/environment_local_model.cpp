/*
 * Derives a local model from a chamber's resource limits, or gives none as soon as one check
 * fails. station_local_model first tests the chamber's data mode and capability, then reads the
 * "local_model" object through small helpers that check presence, type and range. The result is
 * filled in after the last check, so a caller does not see a partly filled model.
 */
#include "api/records/environment_local_model.hpp"

#include <algorithm>
#include <cctype>

#include "api/records/skill_text.hpp"
#include "json/value_tree.hpp"

namespace tarno::api {
namespace {

constexpr std::uint64_t kMaxContextTokens = 1'048'576;
constexpr std::uint64_t kMaxOutputTokens = 65'536;
constexpr std::size_t kMaxModelIdBytes = 128;

// The pointer refers into the given object and is valid as long as that object is alive and
// unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// 64 hexadecimal digits after trimming, in lower case.
std::optional<std::string> digest_member(const nlohmann::json& object, std::string_view key) {
  const auto text = text_member(object, key);
  if (!text) return std::nullopt;
  // Trimming comes before the length test, so 64 digits with spaces around them are accepted.
  std::string digest(trim_unicode_white_space(*text));
  if (digest.size() != 64) return std::nullopt;
  for (char& c : digest) {
    // The cast to unsigned char is needed because isxdigit and tolower are undefined for negative
    // char values.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digest;
}

// A JSON integer (no fraction) from 1 to `max`.
std::optional<std::uint32_t> count_member(const nlohmann::json& object, std::string_view key,
                                          std::uint64_t max) {
  const auto* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  std::uint64_t n = 0;
  if (value->is_number_unsigned()) {
    n = value->get<std::uint64_t>();
  } else if (value->is_number_integer()) {
    // An integer set from a signed C++ value is stored as signed even when positive, so 8 can
    // arrive by this branch too. Values below 1 leave before the cast, which would turn -1 into a
    // huge number.
    const auto signed_n = value->get<std::int64_t>();
    if (signed_n < 1) return std::nullopt;
    n = static_cast<std::uint64_t>(signed_n);
  } else {
    return std::nullopt;
  }
  if (n < 1 || n > max) return std::nullopt;
  // Nothing is lost here, since both limits passed as max fit in 32 bits.
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<StationLocalModel> station_local_model(const ChamberView& chamber) {
  if (chamber.data_mode != "standard") return std::nullopt;
  if (std::ranges::find(chamber.capabilities, "model.local") == chamber.capabilities.end())
    return std::nullopt;
  const auto& limits = chamber.resource_limits.tree();
  if (!limits.is_object()) return std::nullopt;
  const auto* model = member(limits, "local_model");
  if (model == nullptr || !model->is_object()) return std::nullopt;

  // A missing or non-string runtime yields an empty optional, which is unequal to "ollama" and so
  // is refused too.
  if (text_member(*model, "runtime") != "ollama") return std::nullopt;
  const auto* text_only = member(*model, "text_only");
  if (text_only == nullptr || !text_only->is_boolean() || !text_only->get<bool>())
    return std::nullopt;
  const auto model_id = text_member(*model, "model_id");
  if (!model_id) return std::nullopt;
  const std::string_view trimmed_id = trim_unicode_white_space(*model_id);
  // The limit counts bytes after trimming, not characters: 64 characters of two bytes just fit.
  if (trimmed_id.empty() || trimmed_id.size() > kMaxModelIdBytes) return std::nullopt;
  auto model_digest = digest_member(*model, "model_digest");
  auto binding_hash = digest_member(*model, "binding_hash");
  const auto context_tokens = count_member(*model, "context_tokens", kMaxContextTokens);
  const auto output_tokens = count_member(*model, "output_tokens", kMaxOutputTokens);
  if (!model_digest || !binding_hash || !context_tokens || !output_tokens) return std::nullopt;
  // Equal counts pass: 8192 output tokens with a context of 8192 are accepted, 8193 are not.
  if (*output_tokens > *context_tokens) return std::nullopt;

  StationLocalModel out;
  // Built before binding_hash is moved from below; the other order would leave the id without its
  // hash.
  out.id = std::string(kStationLocalModelPrefix) + *binding_hash;
  out.model_id = std::string(trimmed_id);
  out.model_digest = std::move(*model_digest);
  out.binding_hash = std::move(*binding_hash);
  out.context_tokens = *context_tokens;
  out.output_tokens = *output_tokens;
  return out;
}

}  // namespace tarno::api
