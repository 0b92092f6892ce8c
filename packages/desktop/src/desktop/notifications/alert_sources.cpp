/*
 * Resolves from the reactive context how the notification code reaches the service and where it
 * runs blocking work, with a default when nothing was provided. Calls provided directly win over a
 * console session, and that over a plain API session.
 */
#include "desktop/notifications/alert_sources.hpp"

#include <thread>

#include "api/session.hpp"
#include "reactive/hooks.hpp"
#include "ui/api_call.hpp"
#include "ui/console/auth.hpp"

namespace tarno::desktop::notifications {

namespace {

// Both functions hold their own copy of the session, so they can be called after the render that
// made them.
AlertPollCalls session_poll_calls(const api::Session& session) {
  return AlertPollCalls{
      .list_passages = [session](std::uint64_t limit) {
        return ui::fetch(api::chat_list_passages, session.token(), limit);
      },
      .assigned_gates = [session](std::uint64_t limit) {
        return ui::fetch(api::chat_assigned_gates, session.token(), limit);
      },
  };
}

class ThreadPerJob final : public reactive::Worker {
 public:
  // Nobody joins the thread, so a job must own whatever it uses.
  void run(reactive::Task job) override { std::thread(std::move(job)).detach(); }
};

}  // namespace

std::optional<AlertPollCalls> use_alert_poll_calls(reactive::Scope& cx) {
  if (auto* calls = reactive::use_context<AlertPollCalls>(cx)) return *calls;
  if (auto* console = reactive::use_context<ui::console::ConsoleSession>(cx)) {
    return session_poll_calls(console->api());
  }
  if (auto* session = reactive::use_context<api::Session>(cx)) return session_poll_calls(*session);
  return std::nullopt;
}

reactive::Worker& use_blocking_pool(reactive::Scope& cx) {
  if (auto* pool = reactive::use_context<BlockingPool>(cx); pool != nullptr && pool->worker) {
    return *pool->worker;
  }
  // Static, so the returned reference stays valid.
  static ThreadPerJob threads;
  return threads;
}

}  // namespace tarno::desktop::notifications
