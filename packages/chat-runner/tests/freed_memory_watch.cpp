/*
 * Replaces the program's operator delete so that a block passes through look_at before it goes on
 * to the next definition. A FreedMemoryWatch shares two atomics with these operators: the pointer
 * to its secret, which switches the search on, and the count of blocks that held it. Memory
 * released with free() alone is not searched.
 */
#include "freed_memory_watch.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>

namespace tarno::chat_runner::testing {
namespace {

std::atomic<const std::string*> watched{nullptr};
std::atomic<std::size_t> found{0};

// The local service names its thread (see test_service::Service).
bool on_service_thread() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return false;
  return std::strcmp(name, "test-service") == 0;
}

// Nothing in here allocates or frees through new and delete, so the operators cannot call
// themselves through it.
void look_at(const void* block, std::size_t size) {
  const std::string* secret = watched.load(std::memory_order_acquire);
  if (secret == nullptr || block == nullptr || size < secret->size()) return;
  if (on_service_thread()) return;
  if (memmem(block, size, secret->data(), secret->size()) != nullptr)
    found.fetch_add(1, std::memory_order_relaxed);
}

// The operators this program would have used without the ones below (the sanitizer's or the
// standard library's).
template <class Fn>
Fn next(const char* symbol) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}
using Delete = void (*)(void*) noexcept;
using SizedDelete = void (*)(void*, std::size_t) noexcept;

}  // namespace

FreedMemoryWatch::FreedMemoryWatch(std::string secret) : secret_(std::move(secret)) {
  // The count is cleared before the pointer is published; the other way round, a hit from another
  // thread could be wiped.
  found.store(0);
  watched.store(&secret_, std::memory_order_release);
}

FreedMemoryWatch::~FreedMemoryWatch() {
  // Runs before secret_ is destroyed, so the watch's own copy is not counted when its buffer is
  // freed.
  watched.store(nullptr, std::memory_order_release);
}

std::size_t FreedMemoryWatch::hits() const {
  return found.load();
}

}  // namespace tarno::chat_runner::testing

// Every plain and array delete of the program passes through here first.
void operator delete(void* block) noexcept {
  static const auto forward =
      tarno::chat_runner::testing::next<tarno::chat_runner::testing::Delete>("_ZdlPv");
  // The search comes first, as the block may not be read once forwarded. The allocator's size can
  // exceed what was requested.
  if (block) tarno::chat_runner::testing::look_at(block, malloc_usable_size(block));
  forward(block);
}
void operator delete(void* block, std::size_t size) noexcept {
  static const auto forward =
      tarno::chat_runner::testing::next<tarno::chat_runner::testing::SizedDelete>("_ZdlPvm");
  tarno::chat_runner::testing::look_at(block, size);
  forward(block, size);
}
void operator delete[](void* block) noexcept {
  static const auto forward =
      tarno::chat_runner::testing::next<tarno::chat_runner::testing::Delete>("_ZdaPv");
  if (block) tarno::chat_runner::testing::look_at(block, malloc_usable_size(block));
  forward(block);
}
void operator delete[](void* block, std::size_t size) noexcept {
  static const auto forward =
      tarno::chat_runner::testing::next<tarno::chat_runner::testing::SizedDelete>("_ZdaPvm");
  tarno::chat_runner::testing::look_at(block, size);
  forward(block, size);
}
