#pragma once

// The Station page over a given supervisor bridge and session, with its configuration read from
// a folder and local checks that always pass.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_intent/intent_context.hpp"
#include "desktop/shell/station_bridge_services.hpp"
#include "desktop/station_page/station_page.hpp"
#include "desktop/station_page/station_page_services.hpp"
#include "reactive/reactive.hpp"
#include "station/config/config_file.hpp"
#include "ui/console/auth.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page::testing {

// Fixed answers for what the page asks beside its supervisor: the rollout, the members, the
// capability and model checks, and the folder picker.
struct FixedChecks {
  station::AdvancedRollout rollout = {};
  bool capabilities_ready = true;
  // Folders the picker hands out, in order; with none, a pick is dismissed.
  std::deque<std::filesystem::path>* picks = nullptr;
};

inline void fix_checks(StationPageServices& services, FixedChecks checks) {
  using namespace tarno::reactive;
  using chat_runner::providers::LocalCapabilityHealth;
  using chat_runner::providers::LocalCapabilityStatus;
  services.rollout = [rollout = checks.rollout](const api::Session&) {
    return ready_future(RolloutResult(rollout));
  };
  services.members = [](const api::Session&) {
    return ready_future(MembersResult(std::vector<api::MemberView>{}));
  };
  services.capability_health = [ready = checks.capabilities_ready](std::vector<std::string>) {
    const auto s = ready ? LocalCapabilityStatus{"ok", true, 0}
                         : LocalCapabilityStatus{"not checked", false, 1};
    return ready_future(CapabilityHealthResult(LocalCapabilityHealth{s, s, s}));
  };
  services.local_model_health = [](std::optional<station::LocalModelConfig>) {
    return ready_future(ModelHealthResult(std::nullopt));
  };
  services.pick_folder = [picks = checks.picks](std::string, auto done) {
    if (picks == nullptr || picks->empty()) return done(std::nullopt);
    auto chosen = picks->front();
    picks->pop_front();
    done(std::move(chosen));
  };
}

struct PageContext {
  shell::StationBridgeServices bridge;
  ui::console::ConsoleSession session;
  std::filesystem::path config_folder;
  std::optional<desktop_intent::DesktopIntentContext> intents;
};

struct ContextRootProps {
  PageContext* context;
  bool operator==(const ContextRootProps&) const = default;
};

inline reactive::Node page_in_context(reactive::Scope& cx, const ContextRootProps& p) {
  using namespace tarno::reactive;
  auto* context = p.context;
  ui::i18n::provide_console_lang(cx);
  context->intents = desktop_intent::provide_context(cx);
  provide_context(cx, context->bridge);
  provide_context(cx, context->session);
  StationPageServices services;
  fix_checks(services, {});
  services.local_config = [folder = context->config_folder] { return station::load_config(folder); };
  provide_context(cx, services);
  return component(StationPage);
}

}  // namespace tarno::desktop::station_page::testing
