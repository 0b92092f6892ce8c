/*
 * Builds the browser policy from the owner's origins and checks tool arguments against it.
 * create() normalises the origins into a sorted set, and permits() later compares a URL's
 * serialised origin with that set, so both sides must use the same canonical form.
 * validate_request() picks the rules by tool name: it first rejects unknown fields, then checks
 * each value through the small argument helpers. It returns only success or an error, never the
 * parsed values, so a caller has to read the arguments again.
 */
#include "chat_runner/providers/browser_policy.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "chat_runner/providers/browser_origin.hpp"
#include "chat_runner/providers/tool_provider.hpp"
#include "json/white_space.hpp"

namespace tarno::chat_runner::providers {
namespace {

ProviderError invalid_arguments(std::string message) {
  return ProviderError::InvalidArguments{std::move(message)};
}

std::string policy_text(std::string_view tool, std::string_view middle, std::string_view key,
                        std::string_view tail = "") {
  return std::string(tool) + std::string(middle) + std::string(key) + std::string(tail);
}

// Finds a field without copying it. The pointer leads into the arguments' own tree and must not
// outlive them. Arguments that are null or not an object count as having no fields.
const nlohmann::json* member(const json::Value& arguments, std::string_view key) {
  if (arguments.is_null() || !arguments.tree().is_object()) return nullptr;
  const auto& tree = arguments.tree();
  const auto found = tree.find(key);
  return found == tree.end() ? nullptr : &*found;
}

std::filesystem::path default_storage_root() {
  std::error_code error;
  // The overload with an error code does not throw when the temporary folder is missing or
  // unusable, so the fallback below can step in.
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  return temp / "tarno-browser-sessions";
}

}  // namespace

std::expected<BrowserPolicy, ProviderError> BrowserPolicy::create(std::vector<std::string> origins) {
  std::set<std::string> allowed;
  for (const auto& text : origins) {
    auto origin = normalize_origin(text);
    if (!origin) return std::unexpected(std::move(origin.error()));
    allowed.insert(std::move(*origin));
  }
  // The limit applies to distinct origins, so 17 texts of which two are equal still pass. An empty
  // list is refused.
  if (allowed.empty() || allowed.size() > kMaxBrowserOrigins)
    return std::unexpected(ProviderError::InvalidConfiguration{
        "browser policy requires 1 to " + std::to_string(kMaxBrowserOrigins) + " exact origins"});
  BrowserPolicy policy;
  policy.storage_root = default_storage_root();
  policy.allowed_origins = std::move(allowed);
  return policy;
}

// Callable only on a temporary or a moved policy, because it moves the whole object into the
// result.
BrowserPolicy BrowserPolicy::with_storage_root(std::filesystem::path path) && {
  storage_root = std::move(path);
  return std::move(*this);
}

std::expected<runtime::whatwg::WhatwgUrl, ProviderError> BrowserPolicy::validate_destination(
    std::string_view url) const {
  // The length is counted in bytes and checked before parsing, so an oversized text never reaches
  // the parser. Exactly 2048 bytes still pass.
  if (url.size() > kMaxBrowserUrlBytes)
    return std::unexpected(invalid_arguments("browser URL exceeds 2048 bytes"));
  auto parsed = runtime::whatwg::parse_url(url);
  if (!parsed) return std::unexpected(invalid_arguments("browser URL is invalid"));
  if (!permits(*parsed))
    return std::unexpected(
        invalid_arguments("browser destination is not an exact owner-approved HTTPS origin"));
  return std::move(*parsed);
}

bool BrowserPolicy::permits(const runtime::whatwg::WhatwgUrl& url) const {
  return url.scheme == "https" && url.username.empty() && url.password.empty() &&
         allowed_origins.contains(runtime::whatwg::serialize_origin(url));
}

bool allowed_browser_key(std::string_view key) {
  static constexpr std::array<std::string_view, 14> kKeys = {
      "Tab",      "End",     "Home",      "Enter",     "Space",      "Escape",   "Delete",
      "PageUp",   "PageDown", "ArrowUp",  "ArrowDown", "ArrowLeft",  "ArrowRight", "Backspace"};
  // The match is exact and case-sensitive: "Enter" passes, "enter" does not.
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

std::expected<void, ProviderError> exact_fields(const json::Value& arguments, std::string_view tool,
                                                std::initializer_list<std::string_view> allowed) {
  // Arguments that are not an object have no field to refuse, so they pass here. Required fields
  // are the business of the later checks.
  if (arguments.is_null() || !arguments.tree().is_object()) return {};
  // nlohmann keeps object members in ascending byte order of their keys.
  for (const auto& [key, value] : arguments.tree().items()) {
    // Only the key matters; the cast silences the unused-variable warning.
    static_cast<void>(value);
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      return std::unexpected(
          invalid_arguments(policy_text(tool, " contains unsupported field ", key)));
  }
  return {};
}

std::expected<std::string, ProviderError> required_string(const json::Value& arguments,
                                                          std::string_view tool) {
  auto url = string_argument(arguments, "url");
  if (!url) return std::unexpected(missing_argument(tool, "url"));
  return std::move(*url);
}

std::expected<std::string, ProviderError> bounded_text_allow_empty(const json::Value& arguments,
                                                                   std::string_view tool,
                                                                   std::string_view key,
                                                                   std::size_t max_bytes) {
  auto text = string_argument(arguments, key);
  if (!text) return std::unexpected(missing_argument(tool, key));
  // The limit is in bytes, not characters. An embedded NUL is refused because code that treats the
  // text as a C string would see it cut short.
  if (text->size() > max_bytes || text->find('\0') != std::string::npos)
    return std::unexpected(invalid_arguments(policy_text(tool, " has an invalid ", key)));
  return std::move(*text);
}

std::expected<std::string, ProviderError> bounded_text(const json::Value& arguments,
                                                       std::string_view tool, std::string_view key,
                                                       std::size_t max_bytes) {
  auto text = bounded_text_allow_empty(arguments, tool, key, max_bytes);
  // Trimming serves only this test, and the text is returned with its white space. An error from
  // the inner check falls through and is returned unchanged.
  if (text && json::trim_unicode_white_space(*text).empty())
    return std::unexpected(invalid_arguments(policy_text(tool, " has an empty ", key)));
  return text;
}

std::expected<std::uint64_t, ProviderError> optional_u64(const json::Value& arguments,
                                                         std::string_view tool) {
  const auto* value = member(arguments, "depth");
  if (value == nullptr) return 12;
  // The parser stores non-negative integers as unsigned, so 5 passes while -1, 5.0, "5" and an
  // explicit null are refused. Only a missing field gets the default.
  if (!value->is_number_unsigned())
    return std::unexpected(
        invalid_arguments(policy_text(tool, " requires integer '", "depth", "'")));
  return value->get<std::uint64_t>();
}

std::expected<bool, ProviderError> optional_bool(const json::Value& arguments,
                                                 std::string_view tool, std::string_view key,
                                                 bool fallback) {
  const auto* value = member(arguments, key);
  // The fallback is for a missing field only; an explicit null is an error.
  if (value == nullptr) return fallback;
  if (!value->is_boolean())
    return std::unexpected(invalid_arguments(policy_text(tool, " requires boolean '", key, "'")));
  return value->get<bool>();
}

// Stops at the first problem, so the order of the checks decides which message the caller sees.
// The tool name must match exactly.
std::expected<void, ProviderError> validate_request(const BrowserPolicy& policy,
                                                    std::string_view tool,
                                                    const json::Value& arguments,
                                                    bool screenshots_allowed) {
  if (tool == "browser.open") {
    // A misspelt or extra field is reported before a missing one.
    if (auto ok = exact_fields(arguments, tool, {"url"}); !ok) return ok;
    const auto url = required_string(arguments, tool);
    if (!url) return std::unexpected(url.error());
    if (auto destination = policy.validate_destination(*url); !destination)
      return std::unexpected(destination.error());
    return {};
  }
  if (tool == "browser.click") {
    if (auto ok = exact_fields(arguments, tool, {"selector"}); !ok) return ok;
    if (auto selector = bounded_text(arguments, tool, "selector", 512); !selector)
      return std::unexpected(selector.error());
    return {};
  }
  if (tool == "browser.fill") {
    if (auto ok = exact_fields(arguments, tool, {"selector", "value"}); !ok) return ok;
    if (auto selector = bounded_text(arguments, tool, "selector", 512); !selector)
      return std::unexpected(selector.error());
    // The value may be empty, which lets a fill clear a field, while the selector may not.
    if (auto value = bounded_text_allow_empty(arguments, tool, "value", 8192); !value)
      return std::unexpected(value.error());
    return {};
  }
  if (tool == "browser.press") {
    if (auto ok = exact_fields(arguments, tool, {"key"}); !ok) return ok;
    // The length check comes before the list lookup, so an overlong key gets the general message
    // rather than the "not allowed" one.
    const auto key = bounded_text(arguments, tool, "key", 64);
    if (!key) return std::unexpected(key.error());
    if (!allowed_browser_key(*key))
      return std::unexpected(invalid_arguments("browser.press key is not allowed"));
    return {};
  }
  if (tool == "browser.snapshot") {
    if (auto ok = exact_fields(arguments, tool, {"depth", "interactive"}); !ok) return ok;
    const auto depth = optional_u64(arguments, tool);
    if (!depth) return std::unexpected(depth.error());
    // The type check alone would let 0 and very large numbers through. The default of 12 lies
    // inside this range.
    if (*depth < 1 || *depth > 20)
      return std::unexpected(invalid_arguments("browser.snapshot depth must be 1 to 20"));
    if (auto interactive = optional_bool(arguments, tool, "interactive", false); !interactive)
      return std::unexpected(interactive.error());
    return {};
  }
  if (tool == "browser.screenshot") {
    if (auto ok = exact_fields(arguments, tool, {"full_page"}); !ok) return ok;
    if (auto full_page = optional_bool(arguments, tool, "full_page", false); !full_page)
      return std::unexpected(full_page.error());
    // Comes after the argument checks, so malformed arguments are reported as such even when
    // screenshots are off.
    if (!screenshots_allowed)
      return std::unexpected(ProviderError::Unavailable{
          "browser screenshots require Standard egress and an exact-action Gate"});
    return {};
  }
  return std::unexpected(ProviderError::UnknownTool{std::string(tool)});
}

}  // namespace tarno::chat_runner::providers
