/*
 * Runs open_in_system_browser with PATH reduced to a temporary folder, so whether that folder
 * holds an xdg-open script decides if the launch works. The fixture swaps PATH and sets the
 * service origin before each test, then resets both. One test reads back what its script recorded,
 * the other captures the log.
 */
#include "desktop/shell/system_browser.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "desktop/platform/main_loop.hpp"
#include "temp_folder.hpp"

namespace tarno::desktop::shell {
namespace system_browser_test {

namespace fs = std::filesystem;

// PATH points at a folder of the test's own for the test's life.
class SystemBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv, which may invalidate the storage getenv points to.
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", folder_.path().c_str(), 1);
    set_service_origin("https://tarno.example");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    set_service_origin("");
  }
  chat_runner::testing::TempFolder folder_;
  std::string saved_path_;
};

TEST_F(SystemBrowser, OpensTheOriginFollowedByThePathWithXdgOpen) {
  const fs::path opened = folder_.path() / "opened";
  const fs::path script = folder_.path() / "xdg-open";
  // The script records its argument count and first argument, so "1:" shows the URL arrived whole.
  // Renaming the finished .tmp file means the wait below never sees a half-written line. mv needs
  // its full path because PATH holds only this folder.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" > '" << opened.string()
                        << ".tmp' && /bin/mv '" << opened.string() << ".tmp' '" << opened.string()
                        << "'\n";
  ::chmod(script.c_str(), 0755);

  open_in_system_browser("/console/audit?receipt=a%20b#top");
  ASSERT_TRUE(
      platform::run_main_loop_until([&] { return fs::exists(opened); }, std::chrono::seconds(30)));
  std::ifstream in(opened);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "1:https://tarno.example/console/audit?receipt=a%20b#top");
}

TEST_F(SystemBrowser, AFailedStartIsLoggedAsAWarning) {
  std::ostringstream lines;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  // Level name, then message, hence the "warning " prefix expected below.
  sink->set_pattern("%l %v");
  const auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("tarno_chat", sink));

  open_in_system_browser("/console/x");  // no xdg-open in PATH
  // The warning must be logged before the call returns, and the sink refers to the local stream,
  // so the earlier logger goes back first.
  spdlog::set_default_logger(previous);

  const std::string text = lines.str();
  EXPECT_TRUE(text.starts_with("warning failed to open the web console in the system browser"))
      << text;
  EXPECT_NE(text.find("url=https://tarno.example/console/x"), std::string::npos) << text;
  EXPECT_NE(text.find("error=cannot start xdg-open"), std::string::npos) << text;
}

}  // namespace system_browser_test
}  // namespace tarno::desktop::shell
