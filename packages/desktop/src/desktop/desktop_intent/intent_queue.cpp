// The process-wide deep-link queue and its wake-up. Writers are the process entry and the
// window's hooks; the reader is the notification centre on the UI thread.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "desktop/desktop_intent/deep_link.hpp"
#include "desktop/desktop_intent/desktop_intent.hpp"
#include "desktop/desktop_intent/intent_queue.hpp"

namespace tarno::desktop::desktop_intent {

namespace {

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
  std::mutex mutex;
  bool pending = false;
  std::optional<reactive::Promise<reactive::Done>> waiter;

  void signal() {
    std::optional<reactive::Promise<reactive::Done>> wake;
    {
      std::lock_guard lock(mutex);
      if (waiter && !waiter->cancelled()) {
        wake = std::move(waiter);
      } else {
        pending = true;
      }
      waiter.reset();
    }
    if (wake) wake->resolve(reactive::Done{});
  }

  reactive::Future<reactive::Done> wait() {
    std::lock_guard lock(mutex);
    if (pending) {
      pending = false;
      return reactive::ready_future(reactive::Done{});
    }
    auto [promise, future] = reactive::make_promise<reactive::Done>();
    waiter.emplace(std::move(promise));
    return std::move(future);
  }
};

Notifier& notifier() {
  static Notifier NOTIFIER;
  return NOTIFIER;
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t value = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xe0) == 0xc0) {
      extra = 1;
      value = byte & 0x1f;
    } else if ((byte & 0xf0) == 0xe0) {
      extra = 2;
      value = byte & 0x0f;
    } else if ((byte & 0xf8) == 0xf0) {
      extra = 3;
      value = byte & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      value = (value << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (value < least[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

void push_pending(PendingDesktopEvent event) {
  {
    std::lock_guard lock(queue().mutex);
    auto& entries = queue().entries;
    if (std::holds_alternative<DesktopIntent>(event)) {
      for (const auto& waiting : entries) {
        if (waiting == event) return;  // the dropped copy wipes its own code
      }
    }
    if (entries.size() >= max_pending) entries.pop_front();
    entries.push_back(std::move(event));
  }
  notifier().signal();
}

void enqueue_url(std::string_view url) {
  auto parsed = parse_deep_link(url);
  if (parsed) {
    push_pending(PendingDesktopEvent(std::in_place_index<0>, std::move(*parsed)));
  } else {
    push_pending(PendingDesktopEvent(Rejected{parsed.error()}));
  }
}

void capture_startup_arguments(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view argument(argv[i]);
    if (!is_utf8(argument)) continue;
    if (argument.size() >= 6 && argument.starts_with("tarno:")) enqueue_url(argument);
  }
}

std::optional<PendingDesktopEvent> take_pending() {
  std::lock_guard lock(queue().mutex);
  auto& entries = queue().entries;
  if (entries.empty()) return std::nullopt;
  PendingDesktopEvent front = std::move(entries.front());
  entries.pop_front();
  return front;
}

reactive::Future<reactive::Done> wait_for_pending() { return notifier().wait(); }

}  // namespace tarno::desktop::desktop_intent
