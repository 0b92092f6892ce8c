/*
 * Runs small shell scripts in place of a service manager and checks what the runner reports about
 * them. The first two tests need no process: they feed fixed output and wait statuses to the
 * parsers and compare the resulting state or error. The ManagerRun tests write a script into a
 * temporary folder, run it, and check its output, wait status, size bound, deadline and process
 * group. The last test varies one property of a program file at a time and checks whether the
 * program is accepted, which needs root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "station/platform_service/manager_run.hpp"
#include "station/platform_service/manager_state.hpp"
#include "temp_folder.hpp"

namespace tarno::station::platform_service {
namespace {

namespace fs = std::filesystem;
using chat_runner::testing::TempFolder;
using namespace std::chrono_literals;

// The stream is a temporary, so it is flushed and closed at the end of its statement. Linux
// refuses to execute a file that is still open for writing. The mode is set by chmod because the
// umask would strip bits from a mode given at creation, and the 0775 and 0757 cases rely on those
// write bits.
fs::path write_script(const fs::path& path, std::string_view body, unsigned mode = 0755) {
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), mode);
  return path;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A process that is gone or only a zombie waiting for its reaper.
bool gone(pid_t pid) {
  // An ended and reaped process has no stat file, so the stream fails to open and the text comes
  // back empty.
  const auto stat = file_text(fs::path("/proc") / std::to_string(pid) / "stat");
  if (stat.empty()) return true;
  // The process name stands in parentheses and may itself contain a closing one, so the last is
  // searched for. In "123 (sleep) Z 1" the state letter is two characters after it.
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

struct ShowCase {
  std::string output;
  std::int32_t wait_status;
  std::optional<ManagerState> state;
  std::optional<PlatformServiceError> error;
};

TEST(ManagerState, SystemdShow) {
  using enum ManagerState;
  constexpr auto kInvalid = PlatformServiceError::InvalidManagerStatus;
  // The two keys may come in either order, with CRLF endings and blank lines. LoadState=not-found
  // decides alone, even beside an unknown ActiveState, and of a repeated key the last value
  // counts. An unknown key, a leading space or a byte that is not UTF-8 makes the whole answer
  // invalid. A wait status of 1 << 8 is exit code 1, which is an error here whatever the text
  // says.
  const std::vector<ShowCase> cases = {
      {"LoadState=not-found\nActiveState=inactive\n", 0, NotLoaded, {}},
      {"LoadState=not-found\nActiveState=bogus\n", 0, NotLoaded, {}},
      {"LoadState=loaded\nActiveState=active\n", 0, Running, {}},
      {"LoadState=loaded\r\nActiveState=activating\r\n", 0, Running, {}},
      {"ActiveState=reloading\nLoadState=loaded\n", 0, Running, {}},
      {"LoadState=loaded\nActiveState=inactive\n", 0, Loaded, {}},
      {"LoadState=loaded\nActiveState=deactivating\n\n  \n", 0, Loaded, {}},
      {"LoadState=loaded\nActiveState=failed\n", 0, Failed, {}},
      {"LoadState=loaded\nActiveState=active\nActiveState=failed\n", 0, Failed, {}},
      {"LoadState=loaded\nActiveState=active\n", 1 << 8, {}, PlatformServiceError::ManagerFailed},
      {"LoadState=masked\nActiveState=inactive\n", 0, {}, kInvalid},
      {"LoadState=loaded\n", 0, {}, kInvalid},
      {"LoadState=loaded\nActiveState=maintenance\n", 0, {}, kInvalid},
      {"ActiveState=active\n", 0, {}, kInvalid},
      {"LoadState=loaded\nActiveState=active\nSubState=running\n", 0, {}, kInvalid},
      {" LoadState=loaded\nActiveState=active\n", 0, {}, kInvalid},
      {"LoadState=loaded\nActiveState=active\xff\n", 0, {}, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto state = systemd_show_state({c.output, c.wait_status});
    if (c.state) {
      EXPECT_EQ(state.value(), *c.state);
    } else {
      // The assertion must stop the test here, because error() may not be called on a result that
      // holds a state.
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error(), *c.error);
    }
  }
}

TEST(ManagerState, LaunchdPrint) {
  using enum ManagerState;
  // Unlike the systemd cases, a failing exit means NotLoaded and is decided before the text is
  // examined: the byte 0xFF gives NotLoaded with exit code 113 but an invalid status with exit
  // code 0. The trimmed line must match as a whole, so "state = running now" counts only as
  // Loaded.
  const std::vector<ShowCase> cases = {
      {"gui/0/x = {\n\tstate = running\n}\n", 0, Running, {}},
      {"  \t state = running \r\n", 0, Running, {}},
      {"state = running now\n", 0, Loaded, {}},
      {"state = waiting\n", 0, Loaded, {}},
      {"state = running\n", 113 << 8, NotLoaded, {}},
      {"\xff", 113 << 8, NotLoaded, {}},
      {"\xff", 0, {}, PlatformServiceError::InvalidManagerStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto state = launchd_print_state({c.output, c.wait_status});
    if (c.state) {
      EXPECT_EQ(state.value(), *c.state);
    } else {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error(), *c.error);
    }
  }
}

class ManagerRun : public ::testing::Test {
 protected:
  // Every call overwrites the same file, so a test can have just one program at a time and must
  // finish a run before building the next. The listed variables are meant to be the program's
  // entire environment.
  ManagerProgram program(std::string_view body) {
    return {write_script(dir_ / "manager", body), {"HOME=/nowhere", "LANG=C", "LC_ALL=C"}};
  }
  TempFolder dir_;
};

TEST_F(ManagerRun, ArgumentsEnvironmentAndStatus) {
  ::setenv("TARNO_MANAGER_LEAK", "1", 1);
  const auto log = dir_ / "log";
  // printf repeats its format for each argument, so "a b" shows up as one field and not as two.
  // PWD is filtered out because the shell may set it by itself, and sorting makes the order of the
  // variables predictable.
  const auto manager = program("printf '%s|' \"$@\" > '" + log.string() +
                               "'\nenv | grep -v '^PWD=' | sort >> '" + log.string() +
                               "'\necho out\necho err >&2\nexit 3\n");
  const std::vector<std::string> arguments{"--user", "show", "a b"};
  // The test process holds TARNO_MANAGER_LEAK during this call, so an inherited environment would
  // add a line to the log and fail the comparison below.
  const auto run = run_manager(manager, arguments);
  ::unsetenv("TARNO_MANAGER_LEAK");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->standard_output, "out\n");
  // The raw wait status keeps the exit code in its second byte: exit 3 gives 768.
  EXPECT_EQ(run->wait_status, 3 << 8);
  EXPECT_EQ(file_text(log), "--user|show|a b|HOME=/nowhere\nLANG=C\nLC_ALL=C\n");
  // run_manager hands a non-zero exit back as a result, while run_checked turns the same exit into
  // an error.
  EXPECT_EQ(run_checked(manager, arguments).error(), PlatformServiceError::ManagerFailed);
}

TEST_F(ManagerRun, DeathBySignalIsANonZeroStatus) {
  const auto manager = program("kill -9 $$\n");
  const auto run = run_manager(manager, {});
  ASSERT_TRUE(run);
  // Death by a signal puts the signal number in the low bits, so SIGKILL gives plain 9 and not 9
  // << 8.
  EXPECT_EQ(run->wait_status, 9);
  EXPECT_EQ(run_checked(manager, {}).error(), PlatformServiceError::ManagerFailed);
}

TEST_F(ManagerRun, OutputBoundPerStream) {
  struct Case {
    std::string body;
    std::optional<std::size_t> kept;  // none: ManagerOutputTooLarge
  };
  // The bound is inclusive: 65536 bytes pass and one more fails. Standard error is counted too
  // although it is not returned, which is why 65536 bytes there succeed with 0 bytes kept.
  const std::vector<Case> cases = {
      {"head -c 65536 /dev/zero\n", 65536},
      {"head -c 65536 /dev/zero >&2\n", 0},
      {"head -c 65537 /dev/zero\n", std::nullopt},
      {"head -c 65537 /dev/zero >&2\n", std::nullopt},
      {"head -c 1000000 /dev/zero >&2\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto run = run_manager(program(c.body), {});
    if (c.kept) {
      ASSERT_TRUE(run);
      EXPECT_EQ(run->standard_output.size(), *c.kept);
      EXPECT_EQ(run->wait_status, 0);
    } else {
      ASSERT_FALSE(run);
      EXPECT_EQ(run.error(), PlatformServiceError::ManagerOutputTooLarge);
    }
  }
}

TEST_F(ManagerRun, PastTheDeadlineTheWholeGroupIsKilled) {
  const auto pid_file = dir_ / "grandchild";
  // The script records the pid of its background sleep, then waits for it, so that both processes
  // are still alive when the deadline passes.
  const auto manager =
      program("sleep 60 &\necho $! > '" + pid_file.string() + "'\nwait\n");
  // The deadline also has to leave the shell time to write the pid file. If the file were empty,
  // std::stol below would throw.
  const auto run = run_manager(manager, {}, 2s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), PlatformServiceError::ManagerTimeout);
  const auto grandchild = static_cast<pid_t>(std::stol(file_text(pid_file)));
  // The killed grandchild may take a moment to disappear, so it is polled for up to 200 × 10 ms,
  // about two seconds.
  for (int i = 0; i < 200 && !gone(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone(grandchild));
}

TEST_F(ManagerRun, AGrandchildHoldingThePipeCannotOutliveTheDeadline) {
  // The manager exits at once but leaves its output pipe open in the background.
  const auto manager = program("sleep 60 &\nexit 0\n");
  // The sleep inherits the output pipe, so end of file would come only after 60 seconds. The exit
  // of the manager itself therefore cannot be what ends the run.
  const auto run = run_manager(manager, {}, 500ms);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), PlatformServiceError::ManagerTimeout);
}

TEST_F(ManagerRun, AProgramThatCannotStartIsUnavailable) {
  const auto run = run_manager({dir_ / "missing", {"LANG=C"}}, {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), PlatformServiceError::ManagerUnavailable);
}

TEST_F(ManagerRun, OnlyARootOwnedProgramNobodyElseMayWriteIsTrusted) {
  // The accepted cases are files created by this process, so they belong to root only when the
  // test runs as root. The chown below needs root as well.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the program";
  // The temporary folder may itself be reached through a symbolic link. Without resolving it
  // first, the "plain" case would be refused for its path.
  const auto base = fs::canonical(dir_.path());
  struct Case {
    std::string name;
    std::function<fs::path()> make;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"plain", [&] { return write_script(base / "ok", ""); }, true},
      {"only owner executes", [&] { return write_script(base / "x100", "", 0100); }, true},
      {"group writable", [&] { return write_script(base / "gw", "", 0775); }, false},
      {"other writable", [&] { return write_script(base / "ow", "", 0757); }, false},
      {"not executable", [&] { return write_script(base / "nx", "", 0644); }, false},
      {"another owner",
       [&] {
         // Only the owner changes here; the mode stays 0755, so the refusal cannot come from the
         // permission bits.
         auto path = write_script(base / "owned", "");
         EXPECT_EQ(::chown(path.c_str(), 1, 0), 0);
         return path;
       },
       false},
      {"second link",
       [&] {
         // The file keeps its owner and mode, but its link count becomes 2, meaning it can be
         // reached under another name.
         auto path = write_script(base / "linked", "");
         fs::create_hard_link(path, base / "linked2");
         return path;
       },
       false},
      {"symbolic link",
       [&] {
         write_script(base / "target", "");
         fs::create_symlink(base / "target", base / "link");
         return base / "link";
       },
       false},
      {"not canonical",
       [&] {
         // The folder must exist for ".." to resolve through it. The path then leads to an
         // acceptable file, and only its spelling is at fault.
         fs::create_directory(base / "sub");
         write_script(base / "nc", "");
         return base / "sub" / ".." / "nc";
       },
       false},
      {"relative", [&] { return fs::path("ok"); }, false},
      {"missing", [&] { return base / "missing"; }, false},
      {"folder", [&] { return base; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = verify_manager_program(c.make());
    EXPECT_EQ(checked.has_value(), c.trusted);
    if (!checked) {
      EXPECT_EQ(checked.error(), PlatformServiceError::ManagerUnavailable);
    }
  }
}

}  // namespace
}  // namespace tarno::station::platform_service
