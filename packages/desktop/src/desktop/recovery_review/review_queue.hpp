#pragma once

// The state machine both brokers share: pending reviews in arrival order, decided entries,
// the session flag and the waits of the review calls. Only the owner-review broker sources
// include it.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/domain/identifiers.hpp"
#include "desktop/recovery_review/owner_review_brokers.hpp"
#include "desktop/recovery_review/review_clock.hpp"
#include "desktop/recovery_review/revision_watch.hpp"

namespace tarno::desktop::recovery_review::detail {

// Review ids come from the network: the map's hash takes a per-process random seed.
struct SeededUuidHash {
  std::size_t operator()(const core::Uuid& id) const {
    static const std::size_t seed = std::random_device{}() * 0x9e3779b97f4a7c15ULL;
    const auto& bytes = id.bytes();
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::hash<std::string_view>{}(view) ^ seed;
  }
};

// What differs between the two brokers.
struct QueueRules {
  // Decided entries whose deadline has passed are dropped (recovery only).
  bool purge_decided = false;
  // A decision at or after the deadline marks the review timed out (recovery only).
  bool late_decision_times_out = false;
  // begin_session publishes even when the session was already open (release only).
  bool always_publish_on_begin = false;
};

template <class Review>
class ReviewQueue {
 public:
  // Each wait sleeps at most this long before it looks again, so that a far-off deadline never
  // overflows the condition variable's clock arithmetic.
  static constexpr std::int64_t longest_sleep_ms = 3'600'000;

  ReviewQueue(ReviewClock clock, QueueRules rules, bool (*same)(const Review&, const Review&))
      : clock_(std::move(clock)), rules_(rules), same_(same) {}

  std::int64_t now() const { return clock_(); }

  OwnerReviewDecision review(const Review& given) const {
    const std::int64_t deadline = given.deadline_ms;
    if (now() >= deadline) return OwnerReviewDecision::DeadlinePassed;
    const Review review = given;
    // The Station withdraws a review when the connection it came on ends: nobody waits for the
    // answer any more. (Runs at once, and finds nothing, when it already was.)
    const auto withdrawal =
        review.withdrawn.on_cancel([this, id = review.review_id] { withdraw(id); });
    std::unique_lock lock(mutex_);
    if (review.withdrawn.is_cancelled()) return OwnerReviewDecision::Closed;
    purge();
    if (auto found = entries_.find(review.review_id); found != entries_.end()) {
      if (!same_(found->second.review, review)) return OwnerReviewDecision::BindingMismatch;
      if (found->second.decision) return *found->second.decision;
    } else {
      if (!session_open_) return OwnerReviewDecision::Closed;
      order_.push_back(review.review_id);
      entries_.emplace(review.review_id, Entry{review, std::nullopt});
      publish_change();
    }
    for (;;) {
      auto entry = entries_.find(review.review_id);
      if (entry == entries_.end()) return OwnerReviewDecision::Closed;
      if (entry->second.decision) return *entry->second.decision;
      const std::int64_t remaining = saturating_sub(deadline, now());
      if (remaining <= 0) {
        settle(entry->second, OwnerReviewDecision::DeadlinePassed);
        return OwnerReviewDecision::DeadlinePassed;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(std::min(remaining, longest_sleep_ms)));
    }
  }

  void decide(const core::Uuid& review_id, OwnerReviewDecision decision) const {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(review_id);
    if (entry == entries_.end() || entry->second.decision) return;
    if (now() < entry->second.review.deadline_ms) {
      settle(entry->second, decision);
    } else if (rules_.late_decision_times_out) {
      settle(entry->second, OwnerReviewDecision::DeadlinePassed);
    }
  }

  std::vector<Review> snapshot() const {
    std::lock_guard lock(mutex_);
    purge();
    std::vector<Review> out;
    out.reserve(order_.size());
    for (const auto& id : order_) out.push_back(entries_.at(id).review);
    return out;
  }

  void begin_session() const {
    std::lock_guard lock(mutex_);
    purge();
    const bool was_open = std::exchange(session_open_, true);
    if (!was_open || rules_.always_publish_on_begin) publish_change();
  }

  void refuse_pending(bool close_session) const {
    std::lock_guard lock(mutex_);
    if (close_session) session_open_ = false;
    for (const auto& id : order_) entries_.at(id).decision = OwnerReviewDecision::Closed;
    order_.clear();
    publish_change();
    changed_.notify_all();
  }

  // Takes a pending review out without a decision, so that the same review sent again later is
  // shown again; its waiting calls return closed. Counted for the dialog's notice.
  void withdraw(const core::Uuid& review_id) const {
    std::lock_guard lock(mutex_);
    auto entry = entries_.find(review_id);
    if (entry == entries_.end() || entry->second.decision) return;
    entries_.erase(entry);
    if (auto queued = std::find(order_.begin(), order_.end(), review_id); queued != order_.end())
      order_.erase(queued);
    ++withdrawn_;
    publish_change();
    changed_.notify_all();
  }

  std::uint64_t withdrawn() const {
    std::lock_guard lock(mutex_);
    return withdrawn_;
  }

  RevisionSubscription subscribe() const { return revision_.subscribe(); }
  std::uint64_t revision() const { return revision_.current(); }

 private:
  struct Entry {
    Review review;
    std::optional<OwnerReviewDecision> decision;
  };

  // The mutex is held for all of these.
  void publish_change() const { revision_.bump(); }

  void settle(Entry& entry, OwnerReviewDecision decision) const {
    entry.decision = decision;
    if (auto queued = std::find(order_.begin(), order_.end(), entry.review.review_id);
        queued != order_.end())
      order_.erase(queued);
    publish_change();
    changed_.notify_all();
  }

  void purge() const {
    if (!rules_.purge_decided) return;
    const std::int64_t at = now();
    std::erase_if(entries_, [at](const auto& item) {
      return item.second.decision.has_value() && item.second.review.deadline_ms < at;
    });
  }

  ReviewClock clock_;
  QueueRules rules_;
  bool (*same_)(const Review&, const Review&);
  RevisionChannel revision_;
  mutable std::mutex mutex_;
  mutable std::deque<core::Uuid> order_;
  mutable std::unordered_map<core::Uuid, Entry, SeededUuidHash> entries_;
  mutable bool session_open_ = false;
  mutable std::uint64_t withdrawn_ = 0;
  mutable std::condition_variable changed_;
};

}  // namespace tarno::desktop::recovery_review::detail
