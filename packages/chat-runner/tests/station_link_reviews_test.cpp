// Owner reviews behind a real tunnel while the owner takes their time: a flood of review frames
// must not pin the blocking pool or memory, and a connection that drops during a review must
// neither wait for the owner nor leave the owner's dialog open.

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

#include "chat_runner/unix_time.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/station_link/recovery_review.hpp"
#include "json/write.hpp"
#include "runtime/blocking.hpp"
#include "recovery_fixtures.hpp"
#include "station_link_service_side.hpp"

namespace tarno::chat_runner::testing {
namespace {

constexpr std::size_t kReviewMiB = 1024 * 1024;

const core::Uuid& owner_id() {
  static const core::Uuid id = core::Uuid::new_v4();
  return id;
}

// The owner, who answers when the test says so: each review waits for that answer, or until it
// is withdrawn, which closes it.
class WaitingOwner final : public policy::ApprovalSink {
 public:
  bool locally_confirm(std::string_view, std::string_view) const override { return false; }
  policy::ReviewDecision review_recovery(const policy::LocalRecoveryReview& review) const override {
    return wait(review.withdrawn);
  }
  policy::ReviewDecision review_local_release(
      const policy::LocalReleaseReview& review) const override {
    return wait(review.withdrawn);
  }

  // Every review from now on, and those waiting, get `decision`.
  void answer(policy::ReviewDecision decision) {
    std::lock_guard lock(mutex_);
    decision_ = decision;
    changed_.notify_all();
  }
  std::size_t asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::size_t withdrawn() const {
    std::lock_guard lock(mutex_);
    return withdrawn_;
  }

 private:
  policy::ReviewDecision wait(const runtime::CancellationToken& withdrawn) const {
    const auto woken = withdrawn.on_cancel([this] {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    ++asked_;
    changed_.wait(lock, [&] { return decision_ || withdrawn.is_cancelled(); });
    if (decision_) return *decision_;
    ++withdrawn_;
    return policy::ReviewDecision::Closed;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<policy::ReviewDecision> decision_;
  mutable std::size_t asked_ = 0;
  mutable std::size_t withdrawn_ = 0;
};

// A recovery review of a change in the fixture's Chamber, current now, signed by the local
// service's key, or `forged` with another.
nlohmann::json recovery_review(bool forged = false) {
  auto command = core::recovery_fixtures::command_body();
  command.command_id = core::Uuid::new_v4();
  command.station_id = station_id();
  command.authorized_owner = core::ActorRef{core::ActorKind::User, owner_id()};
  command.targets.resize(1);
  command.targets[0].chamber_id = chamber_id();
  command.idempotency_key = "recover-" + command.command_id.to_string();
  command.issued_at_ms = unix_time_ms() - 1'000;
  command.expires_at_ms = command.issued_at_ms + 600'000;
  core::RecoveryReviewBody body{1, core::Uuid::new_v4(), std::move(command)};
  const auto hash = core::ContentHash::of_canonical(body).value();
  const std::string payload = R"({"domain":")" +
                              std::string(core::RecoveryReviewEnvelope::kSigningDomain) +
                              R"(","review":)" + core::canonical_json_bytes(body).value() +
                              R"(,"review_hash":")" + hash.to_hex() + R"("})";
  static const auto other = core::Ed25519Signer::from_seed(std::array<std::uint8_t, 32>{9});
  const auto& key_id = ts::service_signing_key().key_id;
  auto signature = forged ? other.sign_detached(key_id, payload)
                          : ts::service_signer().sign_detached(key_id, payload);
  const core::RecoveryReviewEnvelope envelope{std::move(body), hash, std::move(signature)};
  return nlohmann::json::parse(json::to_text(envelope).value());
}

// Under the sanitizer its allocator keeps freed blocks in a quarantine of up to 256 MiB to catch
// late uses, which looks like resident memory; both allocators keep freed pages besides.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

// The bytes the program holds, where the sanitizer counts them.
std::optional<std::size_t> live_bytes() {
  if (!__sanitizer_get_current_allocated_bytes) return std::nullopt;
  return __sanitizer_get_current_allocated_bytes();
}

// Hands what is freed back to the system, so that resident memory is what is live.
void release_freed_memory() {
  if (__sanitizer_purge_allocator)
    __sanitizer_purge_allocator();
  else
    malloc_trim(0);
}

// The Station's resident memory.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct ReviewedStation : WholeStation {
  std::shared_ptr<WaitingOwner> owner = std::make_shared<WaitingOwner>();
  RunnerConfig reviewed_config() const {
    auto out = whole_config();
    out.station_v2->owner_user_id = owner_id();
    return out;
  }
};

// The longest of five reads in a row.
std::chrono::milliseconds slowest_read(Connection& connection) {
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (run_action(connection, read_action("notes.txt"))["output"]["content"] != "kept\n")
      ADD_FAILURE() << "read " << i << " failed";
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start));
  }
  return slowest;
}

TEST(TunnelReviews, AFloodOfReviewFramesWhileOneIsOpenLeavesActionsAndMemoryAlone) {
  ReviewedStation fixture;
  std::ofstream(fixture.root / "notes.txt") << "kept\n";
  StationThread station(fixture.reviewed_config(), fixture.whole_policy(), fixture.settings,
                        fixture.owner);
  auto connection = accept_station(fixture, 7);
  ASSERT_TRUE(connection);
  const auto snapshot = ts::config_snapshot(4, 1, {chamber_record()}, owner_policy());
  ASSERT_TRUE(configure(*connection, "config_snapshot", snapshot));

  // One review waits for the owner.
  connection->link.send("recovery_review", recovery_review());
  ASSERT_TRUE(eventually([&] { return fixture.owner->asked() == 1; }));
  const auto quiet = slowest_read(*connection);
  release_freed_memory();
  const auto before = resident_bytes();
  const auto live_before = live_bytes();

  // A thousand more, each refused while the first waits, with a read after every hundred: every
  // read completes, while the owner never answers and the blocking pool keeps to a few threads
  // (each frame is checked: sanitized and on a loaded machine, 30 ms each).
  std::atomic<bool> flooding = true;
  std::atomic<int> busiest = 0;
  std::thread sampler([&] {
    while (flooding) {
      busiest = std::max(busiest.load(), runtime::blocking_pool_load().busy);
      std::this_thread::sleep_for(2ms);
    }
  });
  std::vector<ts::SignedAction> reads;
  for (int i = 0; i < 1000; ++i) {
    connection->link.send("recovery_review", recovery_review());
    if (i % 100 != 99) continue;
    reads.push_back(read_action("notes.txt"));
    connection->link.send("action", reads.back().data);
  }
  for (const auto& read : reads) {
    const auto answer = final_answer(*connection, 120s);
    ASSERT_TRUE(answer) << "a read did not complete during the flood";
    ASSERT_EQ(message_type(*answer), "action_result") << answer->dump();
    const auto& data = (*answer)["message"]["data"];
    EXPECT_EQ(data["result"]["output"]["content"], "kept\n");
    EXPECT_TRUE(ts::verify_result(data, connection->hello, read));
  }
  EXPECT_EQ(fixture.owner->asked(), 1u);
  flooding = false;
  sampler.join();
  std::cout << "[ measured ] blocking pool threads in use during the flood: at most "
            << busiest.load() << "\n";
  EXPECT_LE(busiest.load(), 8);
  // A forged review pauses the Station; a snapshot resumes it.
  for (int i = 0; i < 10; ++i) connection->link.send("recovery_review", recovery_review(true));
  ASSERT_TRUE(configure(*connection, "config_snapshot", snapshot, 120s));
  const auto flooded = slowest_read(*connection);
  const auto held = resident_bytes();
  release_freed_memory();
  const auto after = resident_bytes();
  const auto live_after = live_bytes();
  std::cout << "[ measured ] slowest of five reads: quiet " << quiet.count() << " ms, after 1000 "
            << "review frames " << flooded.count() << " ms; resident memory " << before / kReviewMiB
            << " MiB quiet, " << held / kReviewMiB << " MiB after, " << after / kReviewMiB
            << " MiB once freed memory is handed back\n";
  // Unpurged, the sanitizer's quarantine alone grows by up to 256 MiB.
  EXPECT_LT(after - std::min(after, before), 96 * kReviewMiB);
  if (live_before && live_after) {
    std::cout << "[ measured ] live heap " << *live_before / 1024 << " KiB quiet, "
              << *live_after / 1024 << " KiB after\n";
    // What stays is the service's own record of the refusals it received (about 0.6 MiB);
    // the Station keeps nothing of the frames (1.5 KiB kept of each would fail this).
    EXPECT_LT(*live_after - std::min(*live_after, *live_before), 2 * kReviewMiB);
  }
  // None of them reached the owner: one review per kind waits at a time.
  EXPECT_EQ(fixture.owner->asked(), 1u);

  // The open review is answered as the owner decides.
  fixture.owner->answer(policy::ReviewDecision::Denied);
  bool denied = false;
  while (auto frame = connection->link.next_of("recovery_review_decision", 5s)) {
    if ((*frame)["message"]["data"]["decision"]["reason_code"] == "owner_denied") {
      denied = true;
      break;
    }
    EXPECT_EQ((*frame)["message"]["data"]["decision"]["reason_code"], "native_owner_review_closed");
  }
  EXPECT_TRUE(denied);
  EXPECT_LT(station.stop(), 1000ms);
}

TEST(TunnelReviews, ADroppedConnectionClosesTheOpenReviewAndTheStationComesBackAtOnce) {
  ReviewedStation fixture;
  std::ofstream(fixture.root / "notes.txt") << "kept\n";
  StationThread station(fixture.reviewed_config(), fixture.whole_policy(), fixture.settings,
                        fixture.owner);
  auto connection = accept_station(fixture, 7);
  ASSERT_TRUE(connection);
  const auto snapshot = ts::config_snapshot(4, 1, {chamber_record()}, owner_policy());
  ASSERT_TRUE(configure(*connection, "config_snapshot", snapshot));
  const auto review = recovery_review();
  connection->link.send("recovery_review", review);
  ASSERT_TRUE(eventually([&] { return fixture.owner->asked() == 1; }));

  connection->link.peer().drop();
  // Within the back-off after an ended session (one second), not after the owner.
  auto next = accept_station(fixture, 8, 5s);
  if (!next) fixture.owner->answer(policy::ReviewDecision::Denied);  // lets the Station stop
  ASSERT_TRUE(next);
  EXPECT_TRUE(eventually([&] { return fixture.owner->withdrawn() == 1; }, 2s))
      << "the owner's review was left open";
  ASSERT_TRUE(configure(*next, "config_snapshot", snapshot));
  EXPECT_EQ(run_action(*next, read_action("notes.txt"))["output"]["content"], "kept\n");

  // Sent again on the new connection, the review is put to the owner again.
  next->link.send("recovery_review", review);
  EXPECT_TRUE(eventually([&] { return fixture.owner->asked() == 2; }));
  fixture.owner->answer(policy::ReviewDecision::Denied);
  const auto decision = next->link.next_of("recovery_review_decision", 5s);
  ASSERT_TRUE(decision);
  EXPECT_EQ((*decision)["message"]["data"]["decision"]["reason_code"], "owner_denied");
  EXPECT_LT(station.stop(), 1000ms);
}

}  // namespace
}  // namespace tarno::chat_runner::testing
