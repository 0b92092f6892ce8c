/*
 * The first caller for a host queues its sender and starts a blocking job; later callers for that
 * host only queue theirs, and the job sends one answer to the whole list. The mutex guards the
 * host and the list together.
 */
#include "runtime/name_lookups.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "runtime/blocking.hpp"

namespace tarno::runtime {

struct NameLookups::State {
  std::mutex mutex;
  std::optional<std::string> host;  // of the lookup under way
  std::vector<Sender<Answer>> waiting;
};

NameLookups::NameLookups() : state_(std::make_shared<State>()) {}

void NameLookups::look_up(const std::string& host, const NameResolver& resolver,
                          Sender<Answer> answer) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->host && *state_->host != host) {
      (void)answer.try_send(std::unexpected(std::string("a lookup of another host is under way")));
      return;
    }
    // Connects that gave up waiting are gone from the list, so it holds no more than the
    // connects waiting now.
    std::erase_if(state_->waiting, [](const auto& waiter) { return waiter.is_closed(); });
    state_->waiting.push_back(std::move(answer));
    if (state_->host) return;
    state_->host = host;
  }
  // The job shares ownership of the state, so it can finish after the NameLookups is gone.
  detail::submit_blocking([state = state_, host, resolver] {
    Answer addresses;
    try {
      addresses = resolver(host);
    } catch (...) {
      addresses = std::unexpected(std::string("the name lookup failed"));
    }
    std::vector<Sender<Answer>> waiting;
    {
      std::lock_guard lock(state->mutex);
      // Taking the list and clearing the host under one lock means a later caller starts a new
      // lookup instead of joining a list already answered.
      waiting = std::exchange(state->waiting, {});
      state->host.reset();
    }
    for (const auto& waiter : waiting) (void)waiter.try_send(addresses);
  });
}

}  // namespace tarno::runtime
