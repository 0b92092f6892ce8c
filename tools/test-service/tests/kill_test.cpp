// The program killed with SIGKILL at random moments while it saves: every change it answered as
// done is there after a restart, and the state file always reads.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include "build_paths.hpp"
#include "client.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::TempFolder;

// The program running on a free port with a state file.
class Program {
 public:
  explicit Program(const std::filesystem::path& state_file) {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string state = state_file.string();
    const char* argv[] = {::tarno::testing::build_path("TARNO_LOCAL_SERVICE"),
                          "--port",
                          "0",
                          "--state",
                          state.c_str(),
                          nullptr};
    const int spawned = posix_spawn(&pid_, ::tarno::testing::build_path("TARNO_LOCAL_SERVICE"),
                                    &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      ADD_FAILURE() << "cannot start " << ::tarno::testing::build_path("TARNO_LOCAL_SERVICE");
      pid_ = -1;
      return;
    }
    output_ = ::fdopen(out[0], "r");
    constexpr std::string_view kListening = "tarno-local-service: listening at ";
    char line[512];
    while (std::fgets(line, sizeof line, output_)) {
      std::string_view text(line);
      if (text.starts_with(kListening)) {
        text.remove_prefix(kListening.size());
        origin_ = std::string(text.substr(0, text.find('\n')));
        break;
      }
    }
  }
  ~Program() {
    kill();
    if (output_) std::fclose(output_);
  }

  const std::string& origin() const { return origin_; }  // empty when it did not start

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* output_ = nullptr;
  std::string origin_;
};

TEST(LocalServiceProgram, KilledWhileSavingLosesNothingItAnswered) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  std::mt19937 random(std::random_device{}());
  std::set<std::string> answered;
  constexpr int kKills = 6;
  for (int round = 0; round <= kKills; ++round) {
    Program program(file);
    ASSERT_FALSE(program.origin().empty()) << "round " << round << ": the program did not start";
    Client client(program.origin());
    std::string token;
    if (round == 0) {
      auto signed_up = client(api::console_signup, "kill@example.com", "pw");
      ASSERT_TRUE(signed_up);
      token = *signed_up;
    } else {
      token = testing::sign_in(client, "kill@example.com", "pw");
      // Everything answered before the last kill is there.
      const auto list = client(api::chat_list_conversations, token);
      ASSERT_TRUE(list) << list.error().display_text();
      std::set<std::string> found;
      for (const auto& c : *list) found.insert(c.id);
      for (const auto& id : answered) EXPECT_TRUE(found.contains(id)) << "round " << round;
    }
    if (round == kKills) {
      // A save cut short leaves a temporary file; the next start removes it.
      for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "state.json");
      break;
    }

    // Create until the kill cuts the calls off.
    std::atomic<bool> stop = false;
    std::atomic<int> made_count = 0;
    std::vector<std::string> created;
    std::thread writer([&] {
      Client own(program.origin());
      while (!stop) {
        auto made = own(api::chat_create_conversation, token, "mistral/mistral-small-latest");
        if (!made) break;
        created.push_back(made->id);
        ++made_count;
      }
    });
    // The kill lands at a random moment after the first answer, however slow the machine.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (made_count == 0 && std::chrono::steady_clock::now() < patience)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution(5, 150)(random)));
    program.kill();
    stop = true;
    writer.join();
    answered.insert(created.begin(), created.end());
  }
  EXPECT_FALSE(answered.empty());
}

}  // namespace
}  // namespace tarno::test_service
