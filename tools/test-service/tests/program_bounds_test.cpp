// The program as `make run` starts it, under what a desktop user's machine may do to it: a stop
// while handshakes are in progress, a limit on threads, no descriptors left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "hand_station.hpp"
#include "program.hpp"
#include "temp_folder.hpp"
#include "test_service/state.hpp"
#include "test_service/station_sessions.hpp"

namespace tarno::test_service {
namespace {

using testing::HandStation;
using testing::Program;
using CloseReason = boost::beast::websocket::close_reason;
using namespace std::chrono_literals;

// Whether `what` becomes true within a generous wait.
template <class F>
bool eventually(F what) {
  for (int i = 0; i < 1000; ++i) {
    if (what()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return what();
}

// The program's CPU time so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Stations that hold handshakes open when SIGTERM comes: some never send a hello, some wait for
// the response to their challenge, and some of each never read again, so never answer a close.
// The service ends a handshake whose next frame has not come within 10 s: on a machine too busy to
// set the Stations up within that, their handshakes were over before the stop, and they are set
// up again on a new program (the last attempt is asserted whatever happened).
TEST(LocalServiceProgram, AStopEndsTheHandshakesInProgressWithGoingAwayAndExits) {
  constexpr int kAttempts = 4;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const bool last = attempt == kAttempts;
    Program program;
    ASSERT_FALSE(program.origin().empty());
    constexpr std::size_t kEach = StationSessions::kMostHandshakes / 4;
    std::vector<std::unique_ptr<HandStation>> stations;
    bool challenged = true;
    for (std::size_t i = 0; challenged && i < 4 * kEach; ++i) {
      auto& station = *stations.emplace_back(std::make_unique<HandStation>(program.port()));
      if (i % 2 == 1) {
        station.send("hello", station.hello(kDemoStationId), 1);
        challenged = !station.read_of("challenge").is_null();
      }
    }
    if (!challenged && !last) continue;
    ASSERT_TRUE(challenged) << "a hello had no challenge";
    // The readers read on while the program stops, as the Station does.
    std::vector<HandStation::Ending> endings(2 * kEach);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < endings.size(); ++i)
      readers.emplace_back([&, i] { endings[i] = stations[i]->ending(30s); });

    const auto signalled = std::chrono::steady_clock::now();
    const auto status = program.stop(30s);  // a guard against a hung test, not a timing check
    const auto took = std::chrono::steady_clock::now() - signalled;
    for (auto& reader : readers) reader.join();
    const bool over_before = std::ranges::any_of(endings, [](const HandStation::Ending& end) {
      const auto reason = end.close.value_or(CloseReason()).reason;
      return reason == "no hello" || reason == "no challenge response";
    });
    if (over_before && !last) continue;
    RecordProperty("attempts", attempt);
    RecordProperty(
        "stop_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ASSERT_TRUE(status) << "still running 30 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    for (std::size_t i = 0; i < endings.size(); ++i) {
      EXPECT_TRUE(endings[i].ended) << i;
      EXPECT_EQ(endings[i].close.value_or(CloseReason()).code, 1001) << i;
      EXPECT_EQ(endings[i].close.value_or(CloseReason()).reason, "the service is stopping") << i;
    }
    for (std::size_t i = endings.size(); i < stations.size(); ++i)
      EXPECT_TRUE(stations[i]->ending(30s).ended) << i;
    return;
  }
}

// A thread limit such as a desktop user may have: a connection that gets no thread is refused
// and closed, nothing of it is held, and the service serves on. RLIMIT_NPROC counts every thread
// of a user, and root's are never limited, so the program runs as a user of its own, which no
// other process has, not even this test run elsewhere.
TEST(LocalServiceProgram, AConnectionThatGetsNoThreadIsRefusedAndTheServiceServesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "the limit needs the program run as another user: root";
  const auto own = testing::user_of_its_own();
  if (!own) GTEST_SKIP() << own.error();
  // Its own threads (main, serving, joining) and two more.
  Program program({}, {.user = *own, .threads = 5});
  if (program.origin().empty() && !program.copy_refused().empty() &&
      program.failure().starts_with("exec:"))
    GTEST_SKIP() << program.copy_refused()
                 << ", and the build folder is closed to another user: " << program.failure();
  ASSERT_FALSE(program.origin().empty()) << "the program did not start: " << program.failure();
  const auto descriptors = program.count_of("fd");
  {
    std::vector<std::unique_ptr<HandStation>> stations;
    for (int i = 0; i < 12; ++i) stations.push_back(std::make_unique<HandStation>(program.port()));
    // Read at once, as the Station does: a close left unanswered is cut after two seconds.
    std::vector<HandStation::Ending> endings(stations.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < stations.size(); ++i)  // those with a thread wait for their hello
      readers.emplace_back([&, i] { endings[i] = stations[i]->ending(3s); });
    for (auto& reader : readers) reader.join();
    int refused = 0;
    for (const auto& end : endings) {
      if (!end.ended) continue;
      EXPECT_EQ(end.close.value_or(CloseReason()).code, 1013);
      EXPECT_EQ(end.close.value_or(CloseReason()).reason,
                "the service is busy: no thread for the connection");
      ++refused;
    }
    EXPECT_GE(refused, 8) << "more connections got a thread than the limit allows";
  }
  EXPECT_TRUE(eventually([&] { return program.count_of("fd") <= descriptors; }))
      << program.count_of("fd") - descriptors << " descriptors held after every peer closed";

  testing::Client client(program.origin());
  EXPECT_TRUE(client(api::realtime_ws_url)) << "no answer after";
  HandStation admitted(program.port());
  EXPECT_FALSE(admitted.connect_as(kDemoStationId).is_null()) << "no Station admitted after";
}

// The program holds nothing its starter left open (a shell's `exec 20<>file`, ctest's log), so
// the descriptors the tests below count, and the limits they set, are its own wherever they run.
TEST(LocalServiceProgram, HoldsNoDescriptorItsStarterLeftOpen) {
  testing::TempFolder folder;
  const auto file = folder.path() / "left-open";
  std::vector<int> left;  // none close-on-exec, as a shell leaves them
  for (int i = 0; i < 12; ++i) left.push_back(::open(file.c_str(), O_RDWR | O_CREAT, 0600));
  Program program;
  for (const int fd : left) ::close(fd);
  ASSERT_TRUE(std::ranges::all_of(left, [](int fd) { return fd >= 0; }));
  ASSERT_FALSE(program.origin().empty());
  std::size_t held = 0;
  std::error_code failed, unread;
  const auto fds = std::filesystem::path("/proc") / std::to_string(program.pid()) / "fd";
  for (auto it = std::filesystem::directory_iterator(fds, failed);
       !failed && it != std::filesystem::directory_iterator(); it.increment(failed))
    held += std::filesystem::read_symlink(it->path(), unread) == file;
  ASSERT_FALSE(failed) << failed.message();
  EXPECT_EQ(held, 0u) << "of the 12 descriptors this test left open";
}

// With peers holding connections up to its descriptor limit, the program neither spins nor runs
// out of the descriptors it needs itself (under the sanitizer, a check that finds none ends it),
// and serves again once they leave; under a low limit as under a usual one.
TEST(LocalServiceProgram, PeersHoldingEveryDescriptorNeitherSpinItNorEndIt) {
  for (const rlim_t limit : {rlim_t{64}, rlim_t{20}}) {
    SCOPED_TRACE(::testing::Message() << "a limit of " << limit << " descriptors");
    Program program;
    ASSERT_FALSE(program.origin().empty());
    const auto own = program.count_of("fd");
    const rlimit most{limit, limit};
    ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, &most, nullptr), 0);
    {
      // Half requests hold their connections until the request deadline, far ahead.
      boost::asio::io_context io;
      std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> half;
      for (rlim_t i = 0; i < limit + 6; ++i) {
        auto& socket = *half.emplace_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), program.port()});
        boost::asio::write(socket, boost::asio::buffer(std::string("POST /api/x HTTP/1.1\r\n")));
      }
      // It accepts them until only its spare descriptors (16) are left; the rest wait.
      ASSERT_TRUE(eventually([&] { return program.count_of("fd") >= own + limit - 16; }))
          << program.count_of("fd") << " descriptors held";
      const double before = cpu_seconds(program.pid());
      std::this_thread::sleep_for(2s);
      const double spent = cpu_seconds(program.pid()) - before;
      // Spinning, it would take the whole of a core; a busy machine only gives it less.
      EXPECT_LT(spent, 0.5) << "seconds of CPU in 2 s with every connection held";
    }
    testing::Client client(program.origin());
    EXPECT_TRUE(client(api::realtime_ws_url)) << "no answer once the peers left";
  }
}

// Peers that each name the demo Station (admitted under any key) and hold their connection, as
// many as its descriptor limit lets in, keep no caller out: each newer admission ends the older
// session, and the service cuts an older connection whose peer does not answer the close.
TEST(LocalServiceProgram, PeersAdmittedAsOneStationKeepNoSignInOut) {
  Program program;
  ASSERT_FALSE(program.origin().empty());
  constexpr rlim_t kDescriptors = 64;
  const rlimit most{kDescriptors, kDescriptors};
  ASSERT_EQ(::prlimit(program.pid(), RLIMIT_NOFILE, &most, nullptr), 0);
  std::vector<std::unique_ptr<HandStation>> held;
  for (rlim_t i = 0; i < kDescriptors - 16; ++i) {
    auto& station = *held.emplace_back(std::make_unique<HandStation>(program.port()));
    ASSERT_FALSE(station.connect_as(kDemoStationId).is_null()) << "peer " << i << " not admitted";
  }
  testing::Client client(program.origin());
  EXPECT_FALSE(testing::sign_in(client, kDemoEmail, program.password()).empty());
}

}  // namespace
}  // namespace tarno::test_service
