// The process-wide deep-link queue and its wake-up. Writers are the process entry and the
// window's hooks; the reader is the notification centre on the UI thread.

#include "desktop/desktop_intent/intent_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "desktop/desktop_intent/deep_link.hpp"
#include "desktop/desktop_intent/desktop_intent.hpp"
#include "json/format.hpp"

namespace tarno::desktop::desktop_intent {

namespace {

// `mutex` guards `entries`; push_pending and take_pending hold it for their whole access.
struct Queue {
  std::mutex mutex;
  std::deque<PendingDesktopEvent> entries;
};

Queue& queue() {
  static Queue QUEUE;
  return QUEUE;
}

// Notify-one: a signal given while nobody waits is kept, once.
struct Notifier {
  // `pending` and `waiter` are never both set: signal() clears the waiter whenever it sets the
  // flag, and wait() stores a promise only when the flag is down.
  std::mutex mutex;
  bool pending = false;
  std::optional<reactive::Promise<reactive::Done>> waiter;

  void signal() {
    std::optional<reactive::Promise<reactive::Done>> wake;
    {
      std::lock_guard lock(mutex);
      // A cancelled waiter can no longer act on a wake-up, so the signal is kept for the next
      // wait() instead.
      if (waiter && !waiter->cancelled()) {
        wake = std::move(waiter);
      } else {
        pending = true;
      }
      waiter.reset();
    }
    // Resolved after the lock is released, so code that runs from here may call wait() without
    // meeting a mutex this thread still holds.
    if (wake) wake->resolve(reactive::Done{});
  }

  reactive::Future<reactive::Done> wait() {
    std::lock_guard lock(mutex);
    if (pending) {
      pending = false;
      return reactive::ready_future(reactive::Done{});
    }
    auto [promise, future] = reactive::make_promise<reactive::Done>();
    // There is room for one waiter; a second wait() replaces the promise of the first.
    waiter.emplace(std::move(promise));
    return std::move(future);
  }
};

Notifier& notifier() {
  static Notifier NOTIFIER;
  return NOTIFIER;
}

}  // namespace

void push_pending(PendingDesktopEvent event) {
  {
    std::lock_guard lock(queue().mutex);
    auto& entries = queue().entries;
    if (std::holds_alternative<DesktopIntent>(event)) {
      for (const auto& waiting : entries) {
        // Returns before the size check and the signal, so a duplicate arriving at a full queue
        // neither evicts an entry nor wakes the reader. Rejected entries are not compared.
        if (waiting == event) return;  // the dropped copy wipes its own code
      }
    }
    // With 16 entries waiting, the 17th pushes out the first and the size stays 16.
    if (entries.size() >= max_pending) entries.pop_front();
    entries.push_back(std::move(event));
  }
  notifier().signal();
}

void enqueue_url(std::string_view url) {
  auto parsed = parse_deep_link(url);
  if (parsed) {
    push_pending(PendingDesktopEvent(std::in_place_type<DesktopIntent>, std::move(*parsed)));
  } else {
    // A link that fails to parse is queued too, so the reader can tell the user about it in its
    // turn.
    push_pending(PendingDesktopEvent(Rejected{parsed.error()}));
  }
}

bool is_startup_deep_link(std::string_view argument) {
  return argument.starts_with("tarno:") && json::is_valid_utf8(argument);
}

void capture_startup_arguments(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    if (is_startup_deep_link(argv[i])) enqueue_url(argv[i]);
  }
}

std::optional<PendingDesktopEvent> take_pending() {
  // Does not touch the notifier: a kept signal may outlive its entry, so a reader must expect an
  // empty queue after a wake-up.
  std::lock_guard lock(queue().mutex);
  auto& entries = queue().entries;
  if (entries.empty()) return std::nullopt;
  PendingDesktopEvent front = std::move(entries.front());
  entries.pop_front();
  return front;
}

reactive::Future<reactive::Done> wait_for_pending() {
  return notifier().wait();
}

}  // namespace tarno::desktop::desktop_intent
