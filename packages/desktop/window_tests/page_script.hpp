#pragma once

// Window tests evaluate scripts as the app does (in its isolated world) and
// wait on the main loop for the answer.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "desktop/platform/main_loop.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"

namespace tarno::desktop::platform {

inline reactive::ScriptResult eval_in_app(reactive::Scope& scope, std::string script,
                                          reactive::JsonText arg, std::chrono::milliseconds limit) {
  std::optional<reactive::ScriptResult> result;
  reactive::spawn(scope, reactive::eval_script(scope, std::move(script), std::move(arg)),
                  [&result](reactive::ScriptResult r) { result = std::move(r); });
  if (!run_main_loop_until([&] { return result.has_value(); }, limit))
    return std::unexpected(reactive::ScriptError{"no answer from the page"});
  return *result;
}

// The answer as JSON; a failed script fails the test and gives null.
inline nlohmann::json eval_json_in_app(reactive::Scope& scope, std::string script,
                                       reactive::JsonText arg, std::chrono::milliseconds limit) {
  auto result = eval_in_app(scope, std::move(script), std::move(arg), limit);
  if (!result) {
    ADD_FAILURE() << result.error().message;
    return nullptr;
  }
  return nlohmann::json::parse(*result);
}

// The centre of an element, in view coordinates.
inline std::pair<int, int> centre_in_view(reactive::Scope& scope, const std::string& selector,
                                          std::chrono::milliseconds limit) {
  const nlohmann::json box =
      eval_json_in_app(scope,
                       "const r = document.querySelector(arg).getBoundingClientRect();"
                       "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
                       nlohmann::json(selector).dump(), limit);
  return {box[0].get<int>(), box[1].get<int>()};
}

}  // namespace tarno::desktop::platform
