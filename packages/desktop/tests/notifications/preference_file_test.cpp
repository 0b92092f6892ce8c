// "desktop-preferences.json": strict reading (anything unexpected is off), the exact text
// written, the folder and file modes, the location, and a save killed at any point leaving the
// old content or the new one.

#include "desktop/notifications/preference_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace tarno::desktop::notifications {
namespace preference_file_test {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarno-prefs-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Sets an environment variable for one test, restoring it afterwards.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_all(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PreferenceFile, ReadsStrictly) {
  struct Case {
    std::string text;
    std::optional<bool> read;
  };
  for (const auto& c : {
           Case{"{\n  \"alerts_enabled\": true\n}", true},
           Case{"{\"alerts_enabled\":false}", false},
           Case{"{\"alerts_enabled\": true, \"theme\": \"dark\"}", true},
           Case{"", std::nullopt},
           Case{"{", std::nullopt},
           Case{"{}", std::nullopt},
           Case{"null", std::nullopt},
           Case{"[true]", std::nullopt},
           Case{"{\"alerts_enabled\": 1}", std::nullopt},
           Case{"{\"alerts_enabled\": \"true\"}", std::nullopt},
           Case{"{\"alerts_enabled\": null}", std::nullopt},
           Case{"{\"alerts_enabled\": true, \"alerts_enabled\": true}", std::nullopt},
           Case{"{\"alerts_enabled\": true} x", std::nullopt},
       }) {
    EXPECT_EQ(read_preference_text(c.text), c.read) << c.text;
  }
}

TEST(PreferenceFile, AMissingOrBadFileReadsAsOff) {
  TempFolder dir;
  const auto path = dir.path / "desktop-preferences.json";
  EXPECT_FALSE(load_preference_at(path));
  write_all(path, "");
  EXPECT_FALSE(load_preference_at(path));
  write_all(path, "{\"alerts_enabled\": tru");
  EXPECT_FALSE(load_preference_at(path));
  write_all(path, "{\"alerts_enabled\": true, \"other\": [1, 2]}");
  EXPECT_TRUE(load_preference_at(path));
  // Far larger than the one short object it holds: not read.
  write_all(path, "{\"alerts_enabled\": true}" + std::string(1 << 20, ' '));
  EXPECT_FALSE(load_preference_at(path));
}

// A FIFO in the file's place (put there by anyone who can write the folder) must not hold the
// start until a writer comes: it is not a readable preference, so it reads as off at once.
TEST(PreferenceFile, AFifoReadsAsOffWithoutWaiting) {
  TempFolder dir;
  const auto path = dir.path / "desktop-preferences.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return load_preference_at(path); });
  const bool waited = read.wait_for(std::chrono::seconds(2)) == std::future_status::timeout;
  if (waited) {
    // Lets a reader stuck in open() through, so the test ends either way.
    const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_FALSE(read.get());
  EXPECT_FALSE(waited) << "the reader waited for a writer of the FIFO";
}

TEST(PreferenceFile, WritesTheExactTextWithPrivateModes) {
  TempFolder dir;
  const auto path = dir.path / "new" / "tarno-chat" / "desktop-preferences.json";
  ASSERT_TRUE(save_preference_at(path, true).has_value());
  EXPECT_EQ(read_all(path), "{\n  \"alerts_enabled\": true\n}");
  EXPECT_TRUE(load_preference_at(path));
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(path.parent_path()))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"desktop-preferences.json"});
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_TRUE(save_preference_at(path, false).has_value());
  EXPECT_EQ(read_all(path), "{\n  \"alerts_enabled\": false\n}");
}

// Anyone who can write the folder can plant links in it; a save writes through none. A link at
// the file's name is replaced, its target untouched; one where a temporary file could be named
// is never opened.
TEST(PreferenceFile, ASaveWritesThroughNoLink) {
  TempFolder dir;
  const auto folder = dir.path / "tarno-chat";
  const auto path = folder / "desktop-preferences.json";
  fs::create_directories(folder);
  write_all(dir.path / "outside", "keep");
  fs::create_symlink(dir.path / "outside", path.string() + ".tmp");
  fs::create_symlink(dir.path / "outside", path);
  ASSERT_TRUE(save_preference_at(path, true).has_value());
  EXPECT_EQ(read_all(dir.path / "outside"), "keep");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read_all(path), preference_text(true));
  EXPECT_TRUE(load_preference_at(path));
}

TEST(PreferenceFile, LivesInTheConfigurationFolder) {
  TempFolder dir;
  {
    EnvVar xdg("XDG_CONFIG_HOME", dir.path.string());
    EXPECT_EQ(preference_path(), dir.path / "tarno-chat" / "desktop-preferences.json");
    EXPECT_FALSE(load_preference());
    ASSERT_TRUE(save_preference(true).has_value());
    EXPECT_TRUE(load_preference());
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
    EnvVar home("HOME", dir.path.string());
    EXPECT_EQ(preference_path(), dir.path / ".config" / "tarno-chat" / "desktop-preferences.json");
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
    EnvVar home("HOME", std::nullopt);
    EXPECT_EQ(preference_path(), std::nullopt);
    EXPECT_FALSE(load_preference());
    const auto saved = save_preference(true);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "platform config directory is unavailable");
    EXPECT_EQ(saved.error().code, std::errc::no_such_file_or_directory);
  }
}

TEST(PreferenceFile, ASaveThatCannotWriteFails) {
  TempFolder dir;
  write_all(dir.path / "file", "not a folder");
  EXPECT_FALSE(save_preference_at(dir.path / "file" / "tarno-chat" / "desktop-preferences.json", true));
  EXPECT_FALSE(save_preference_at("desktop-preferences.json", true).has_value());  // no parent
}

TEST(PreferenceFileKill, AKilledSaveLeavesTheOldOrTheNewContent) {
  constexpr int kRounds = 20;
  TempFolder dir;
  const auto path = dir.path / "tarno-chat" / "desktop-preferences.json";
  ASSERT_TRUE(save_preference_at(path, false).has_value());
  const auto seed = std::random_device()();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 5'000);
  const std::string off = preference_text(false);
  const std::string on = preference_text(true);
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const char one = 1;
      if (::write(ready[1], &one, 1) != 1) ::_exit(1);
      for (bool value = true;; value = !value) {
        if (!save_preference_at(path, value)) ::_exit(1);
      }
    }
    ::close(ready[1]);
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: status " << status;
    const std::string text = read_all(path);
    ASSERT_TRUE(text == off || text == on) << "round " << round << ": " << text;
  }
}

}  // namespace preference_file_test
}  // namespace tarno::desktop::notifications
