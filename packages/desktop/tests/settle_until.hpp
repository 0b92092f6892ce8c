#pragma once

// Settles a test app until `done` holds, for work that finishes on a thread of
// its own (the Station resume, the supervisor's calls).

#include <chrono>
#include <thread>

#include "reactive/test_app.hpp"
#include "supervisor_fixture.hpp"

namespace tarno::desktop::testing {

template <class F>
bool settle_until(reactive::TestApp& app, F done) {
  const auto until = std::chrono::steady_clock::now() + station::testing::kPatience;
  while (std::chrono::steady_clock::now() < until) {
    app.settle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace tarno::desktop::testing
