#pragma once

// The app's own root in a real window, signed out at first, against a local service of the
// test's own: what the sign-in and the deep-link window tests share.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/transport.hpp"
#include "desktop/platform/main_loop.hpp"
#include "desktop/platform/window.hpp"
#include "desktop/shell/app.hpp"
#include "desktop/shell/system_browser.hpp"
#include "page_script.hpp"
#include "reactive/root.hpp"
#include "test_service/service.hpp"
#include "test_service/state.hpp"
#include "window_fixture.hpp"

namespace tarno::desktop::platform {

struct AppHostProps {
  reactive::Scope** scope;
  std::string origin;
  bool operator==(const AppHostProps&) const = default;
};

// The app's root as the program renders it, with a scope to run scripts from.
inline reactive::Node app_host(reactive::Scope& cx, const AppHostProps& p) {
  *p.scope = &cx;
  return reactive::component(shell::app, shell::AppProps{p.origin});
}

class AppWindowTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds limit = std::chrono::seconds(60);

  // Starts the local service, points the transport at it and opens `config` showing the app.
  void open_app(WindowConfig config) {
    auto started = test_service::Service::start();
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    ASSERT_TRUE(api::configure_transport({.origin = service_->origin()}));
    shell::set_service_origin(service_->origin());

    auto opened =
        open_page(std::move(config), root_,
                  reactive::component(app_host, AppHostProps{&scope_, service_->origin()}), limit);
    ASSERT_TRUE(opened) << opened.error();
    window_ = std::move(*opened);
  }
  void TearDown() override {
    root_.reset();
    window_.reset();
    service_.reset();
  }

  nlohmann::json eval(std::string script, reactive::JsonText arg = "null") {
    return eval_json_in_app(*scope_, std::move(script), std::move(arg), limit);
  }
  // Whether the page's JavaScript `condition` came true within the limit.
  bool wait_for(const std::string& condition) {
    return run_main_loop_until([&] { return eval("return " + condition + ";") == true; }, limit);
  }

  // Fills the sign-in form as the demo member; returns once the fields hold the input.
  void fill_demo_sign_in() {
    eval(
        "const set = (name, value) => { const i = document.querySelector(`input[name=${name}]`);"
        "  i.value = value; i.dispatchEvent(new Event('input', {bubbles: true})); };"
        "set('email', arg[0]); set('password', arg[1]); return null;",
        nlohmann::json::array({test_service::kDemoEmail, service_->demo_password()}).dump());
    // Let the input events arrive before the submit reads the fields.
    ASSERT_TRUE(run_main_loop_until(
        [&] {
          const auto seen =
              eval("return document.querySelector('input[name=password]').value.length;");
          return seen.is_number() && seen.get<std::size_t>() == service_->demo_password().size();
        },
        limit));
  }
  // Fills the sign-in form as the demo member and submits it.
  void submit_demo_sign_in() {
    fill_demo_sign_in();
    if (::testing::Test::HasFatalFailure()) return;
    eval("document.querySelector('form.auth-form').requestSubmit(); return null;");
  }

  TempHome home_;
  std::unique_ptr<test_service::Service> service_;
  std::unique_ptr<Window> window_;
  std::optional<reactive::Root> root_;
  reactive::Scope* scope_ = nullptr;
};

}  // namespace tarno::desktop::platform
