/*
 * Runs a provider's coroutines to their end from a plain test body and hands back the result as an
 * ordinary value. Text goes through arguments_of into a JSON value and on into the provider call,
 * and outcome can then turn the result into a string to compare.
 */
#pragma once

// Calling a provider from a test: one execute or probe on a fresh runtime, arguments written as
// JSON text, and the error's diagnostic form for tables.

#include <string>

#include "async_run.hpp"
#include "chat_runner/providers/tool_provider.hpp"
#include "json/read.hpp"

namespace tarno::chat_runner::testing {

// Text that does not parse yields a default json::Value instead of an error, so a typo in a test's
// JSON shows up only through what the provider makes of that value.
inline json::Value arguments_of(std::string_view text) {
  auto parsed = json::parse(text);
  return parsed ? std::move(*parsed) : json::Value();
}

inline providers::ProviderResult execute(const providers::ToolProvider& provider, std::string tool,
                                         std::string arguments_json,
                                         providers::ToolExecutionContext context = {},
                                         runtime::CancellationToken token = {}) {
  // The lambda captures nothing; its by-value parameters are held in the coroutine frame for as
  // long as the coroutine lives. The provider is only referenced and must outlast the run.
  return run_async([](const providers::ToolProvider& p, std::string name, std::string args,
                      providers::ToolExecutionContext ctx, runtime::CancellationToken cancel)
                       -> boost::asio::awaitable<providers::ProviderResult> {
    json::Value arguments = arguments_of(args);
    co_return co_await p.execute(std::move(name), std::move(arguments), std::move(ctx),
                                 std::move(cancel));
  }(provider, std::move(tool), std::move(arguments_json), std::move(context), std::move(token)));
}

inline providers::ProviderProbe probe(const providers::ToolProvider& provider,
                                      runtime::CancellationToken token = {}) {
  return run_async(
      [](const providers::ToolProvider& p,
         runtime::CancellationToken cancel) -> boost::asio::awaitable<providers::ProviderProbe> {
        co_return co_await p.probe(std::move(cancel));
      }(provider, std::move(token)));
}

// The error's diagnostic form, or "ok".
inline std::string outcome(const providers::ProviderResult& result) {
  return result ? std::string("ok") : result.error().debug();
}

}  // namespace tarno::chat_runner::testing
