#pragma once

// Calls the API's endpoints through a transport of the test's own, so each test can talk to
// its own service instance (the process-wide transport is set once).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "api/endpoints.hpp"
#include "api/transport.hpp"
#include "test_service/service.hpp"

namespace tarno::test_service::testing {

class Client {
 public:
  explicit Client(const std::string& origin) {
    auto made = api::Transport::create({.origin = origin,
                                        .connect_timeout = std::chrono::seconds(5),
                                        .stall_timeout = std::chrono::seconds(30)});
    if (!made) {
      ADD_FAILURE() << made.error();
      std::abort();
    }
    transport_ = std::move(*made);
  }

  template <class R, class... P, class... A>
  auto operator()(const api::Endpoint<R, P...>& endpoint, const A&... args)
      -> api::CallResult<typename api::ResultOf<R>::type> {
    auto body = endpoint.encode(args...);
    if (!body) {
      ADD_FAILURE() << body.error().text();
      std::abort();
    }
    std::promise<api::CallResult<api::HttpAnswer>> promise;
    auto future = promise.get_future();
    transport_->post(endpoint.path(), std::move(*body),
                     [&promise](api::CallResult<api::HttpAnswer> answer) {
                       promise.set_value(std::move(answer));
                     });
    // A guard against a hung test, not a timing check.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the call never completed";
      std::abort();
    }
    return api::decode_answer<R>(future.get());
  }

 private:
  std::shared_ptr<api::Transport> transport_;
};

// The session token of a member, by password.
inline std::string sign_in(Client& client, const std::string& email, const std::string& password) {
  auto outcome = client(api::console_login, email, password);
  if (!outcome || !std::holds_alternative<api::LoginToken>(outcome->value)) {
    ADD_FAILURE() << "cannot sign in as " << email;
    return {};
  }
  return std::get<api::LoginToken>(outcome->value).token;
}

// A service of the test's own, with the default options unless given; a service that cannot start
// ends the test program, as nothing after it could run.
inline std::unique_ptr<Service> started(Options options = {}) {
  auto service = Service::start(std::move(options));
  if (!service) {
    ADD_FAILURE() << service.error();
    std::abort();
  }
  return std::move(*service);
}

// A state file as a service that ran once left it, to be changed before the next start: the demo
// member's password and the file's JSON.
struct WrittenState {
  std::string password;
  nlohmann::json json;
};
inline WrittenState written_state(const std::filesystem::path& file) {
  WrittenState written;
  written.password = started({.state_file = file})->demo_password();
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  written.json = nlohmann::json::parse(text.str());
  return written;
}

}  // namespace tarno::test_service::testing
