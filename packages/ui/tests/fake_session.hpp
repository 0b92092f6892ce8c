#pragma once

// Service calls that answer from the test, and the contexts a signed-in
// workbench screen expects around it.

#include <optional>
#include <vector>

#include "reactive/reactive.hpp"
#include "ui/i18n/lang.hpp"
#include "ui/session_calls.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::testing {

inline api::ChatSettingsView settings(bool enabled) {
  api::ChatSettingsView s;
  s.enabled = enabled;
  return s;
}

inline api::FeatureFlagView flag(std::string key, bool enabled = true, std::vector<std::string> requires_ = {}) {
  return api::FeatureFlagView{std::move(key), enabled, std::move(requires_)};
}

struct FakeService {
  api::CallResult<api::ChatSettingsView> settings = testing::settings(true);
  api::CallResult<std::vector<api::FeatureFlagView>> flags = std::vector<api::FeatureFlagView>{};
  api::CallResult<std::vector<api::GateView>> gates = std::vector<api::GateView>{};
  // When set, the flag call stays pending until the test resolves it.
  bool hold_flags = false;
  std::optional<reactive::Promise<api::CallResult<std::vector<api::FeatureFlagView>>>> held;
  int settings_calls = 0;
  int flag_calls = 0;
  int sign_outs = 0;

  SessionCalls calls() {
    return SessionCalls{
        .chat_settings = [this] { ++settings_calls; return reactive::ready_future(settings); },
        .chat_feature_flags =
            [this] {
              ++flag_calls;
              if (!hold_flags) return reactive::ready_future(flags);
              auto [promise, future] =
                  reactive::make_promise<api::CallResult<std::vector<api::FeatureFlagView>>>();
              held.emplace(std::move(promise));
              return std::move(future);
            },
        .chat_assigned_gates = [this](std::uint64_t) { return reactive::ready_future(gates); },
        .sign_out = [this] { ++sign_outs; },
    };
  }
};

// Provides the calls, the shell data, the language and a router above `child`.
struct ShellProps {
  FakeService* service;
  ShellData* shell;
  reactive::Router* router;
  reactive::Signal<i18n::Lang>* lang;
  reactive::Node child;
  bool operator==(const ShellProps&) const = default;
};

inline reactive::Node test_shell(reactive::Scope& cx, const ShellProps& p) {
  reactive::provide_context(cx, p.service->calls());
  reactive::provide_context(cx, *p.shell);
  reactive::provide_context(cx, *p.router);
  if (p.lang) reactive::provide_context(cx, *p.lang);
  return p.child;
}

}  // namespace tarno::ui::testing
