// The developer program `tarno-station --config FILE` against the local service: it connects,
// serves, and a stop signal ends it with status 0 soon after.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "build_paths.hpp"
#include "station_link_service_side.hpp"

namespace tarno::chat_runner::testing {
namespace {

// The program's exit status within `limit`, or none (it is then killed).
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  // Measured on the steady clock, so a change of the system time cannot shorten or stretch the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs. Death by a signal is reported
    // the way shells do it: SIGTERM, 15, gives 143 and so cannot pass for a clean exit. A
    // successful wait reaps the child, so call this once per process.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The child has been killed and reaped by now, so it can no longer write into the test's folder.
  return std::nullopt;
}

// Returns the child's pid, or -1 when fork fails, which callers check. If the program cannot be
// started the child exits with 127, and wait_exit() reports that number.
pid_t start_station(const std::filesystem::path& config, const std::filesystem::path& log) {
  const char* program = ::tarno::testing::build_path("TARNO_STATION_PROGRAM");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Both output streams share this one open file and its position, so they follow each other in
    // the log and do not overwrite one another.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(program, "tarno-station", "--config", config.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

// A file that does not exist yet reads as empty text, so a test may poll the log before the child
// has created it.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TarnoStationProgram, AStopSignalEndsItWithStatusZero) {
  struct Case {
    const char* name;
    int signal;
    bool service_up;  // false: the program waits between attempts when the signal comes
  };
  const Case cases[] = {{"SIGINT in a session", SIGINT, true},
                        {"SIGTERM in a session", SIGTERM, true},
                        {"SIGTERM in the back-off wait", SIGTERM, false}};
  for (const auto& c : cases) {
    WholeStation fixture;
    const auto url = c.service_up ? fixture.config().tunnel_url
                                  : std::string("ws://127.0.0.1:1/chat/runners/connect");
    // In this JSON library a braced list becomes an object only if each element is a pair starting
    // with text. So one path in braces is an array of one, and the extra braces around the Chamber
    // make an array holding one object.
    const nlohmann::json file = {{"tunnel_url", url},
                                 {"state_path", (fixture.state / "runner-token").string()},
                                 {"platform", "linux"},
                                 {"station_v2",
                                  {{"pairing_credential", "pairing-secret"},
                                   {"config_revision", 3},
                                   {"station_id", station_id().to_string()},
                                   {"chambers",
                                    {{{"id", chamber_id().to_string()},
                                      {"roots", {fixture.root.path().string()}},
                                      {"allowed_tools", {"fs.read"}},
                                      {"data_egress", "standard"}}}}}}};
    const auto config = fixture.state / "station.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(config) << file.dump(2);
    const auto log = fixture.state / "station.log";

    const pid_t pid = start_station(config, log);
    ASSERT_GT(pid, 0);
    if (c.service_up) {
      auto connection = accept_station(fixture, 7);
      ASSERT_TRUE(connection) << c.name << ": " << read_all(log);
      // Receiving this shows that the program is past connecting and is sending, so the signal
      // does not hit it during start-up.
      EXPECT_TRUE(connection->link.next_of("permission_status")) << c.name;
    } else {
      // Past the first attempt, into a wait.
      EXPECT_TRUE(eventually(
          [&] { return read_all(log).find("Station v2 connect failed") != std::string::npos; },
          20s))
          << c.name << ": " << read_all(log);
    }
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const auto status = wait_exit(pid, 10s);
    ASSERT_TRUE(status) << c.name << " did not end; log:\n" << read_all(log);
    EXPECT_EQ(*status, 0) << c.name << "; log:\n" << read_all(log);
    // The 10 seconds above only bound a hang; this is the real limit. An exit after 5 seconds gets
    // through the wait and fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s) << c.name;
    // Shows that the program reached its own stopping message, which status 0 alone would not
    // prove.
    EXPECT_NE(read_all(log).find("Station stopped"), std::string::npos) << c.name;
  }
}

// A configuration it cannot run with: status 1, and the reason said once.
TEST(TarnoStationProgram, AConfigurationItCannotRunWithEndsWithStatusOneSaidOnce) {
  // `reason` must appear in the log exactly once. The two address cases differ in having a
  // "station_v2" part or not, and both must be refused; the test above uses the same plain scheme
  // on loopback and gets as far as a connection attempt.
  const struct {
    const char* name;
    std::string file;
    std::string reason;
  } cases[] = {
      {"unreadable", R"({"tunnel_url": 5})", "configuration file: \"tunnel_url\" must be text"},
      {"plain address off loopback",
       R"({"tunnel_url": "ws://192.0.2.1/chat/runners/connect", "state_path": "s",
           "platform": "linux", "station_v2": {"pairing_credential": "p", "config_revision": 3,
           "chambers": []}})",
       "Station tunnel address refused"},
      {"plain address off loopback, older link",
       R"({"tunnel_url": "ws://192.0.2.1/chat/runners/connect", "state_path": "s",
           "platform": "linux"})",
       "Station tunnel address refused"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    std::ofstream(folder / "station.json") << c.file;
    const auto log = folder / "station.log";
    const pid_t pid = start_station(folder / "station.json", log);
    ASSERT_GT(pid, 0);
    // An empty result is unequal to 1, so a program that hangs fails here too. Once it has ended,
    // the log read next is complete.
    EXPECT_EQ(wait_exit(pid, 10s), 1) << c.name;
    const auto said = read_all(log);
    const auto first = said.find(c.reason);
    EXPECT_NE(first, std::string::npos) << c.name << ": " << said;
    // Without this guard a missing reason would give npos + 1, which wraps to 0. Otherwise the
    // second search starts one character after the first hit and finds only a repeat.
    if (first != std::string::npos) {
      EXPECT_EQ(said.find(c.reason, first + 1), std::string::npos) << c.name << ": " << said;
    }
  }
}

}  // namespace
}  // namespace tarno::chat_runner::testing
