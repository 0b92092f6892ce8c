// The program killed with SIGKILL at random moments while it saves: every change it answered as
// done is there after a restart, and the state file always reads.

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "client.hpp"
#include "program.hpp"
#include "temp_folder.hpp"

namespace tarno::test_service {
namespace {

using testing::Client;
using testing::Program;
using testing::TempFolder;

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
