/*
 * Fetches a file's bytes from the page: read_file() runs a script there, and its result later
 * resolves the returned future with either the bytes from decode_base64() or an error.
 */
#include "reactive/files.hpp"

#include <utility>

#include "json/base64.hpp"
#include "reactive/detail/dom_scripts.hpp"
#include "reactive/script.hpp"

namespace tarno::reactive {

std::expected<std::string, ScriptError> decode_base64(std::string_view text) {
  auto bytes = json::decode_base64(text);
  if (!bytes) return std::unexpected(ScriptError{"the file's bytes are not base64"});
  return std::move(*bytes);
}

Future<std::expected<std::string, ScriptError>> read_file(Scope& cx, const FileInfo& file,
                                                          std::uint64_t limit) {
  auto [promise, future] = make_promise<std::expected<std::string, ScriptError>>();
  // Both values are integers, so the JSON needs no escaping: handle 7 and limit 100 give
  // {"handle":7,"limit":100}.
  const std::string arg =
      "{\"handle\":" + std::to_string(file.handle) + ",\"limit\":" + std::to_string(limit) + "}";
  eval_script(cx, std::string(detail::read_file_script), arg)
      .then([promise = std::move(promise)](ScriptResult result) {
        if (!result) {
          promise.resolve(std::unexpected(std::move(result.error())));
          return;
        }
        // A JSON string of base64 characters: no escapes inside.
        const std::string& json = *result;
        // The size test keeps a lone quote out: it is both front and back, and size() - 2 below
        // would wrap around.
        if (json.size() < 2 || json.front() != '"' || json.back() != '"') {
          promise.resolve(std::unexpected(ScriptError{"the page sent no file bytes"}));
          return;
        }
        promise.resolve(decode_base64(std::string_view(json).substr(1, json.size() - 2)));
      });
  return std::move(future);
}

}  // namespace tarno::reactive
