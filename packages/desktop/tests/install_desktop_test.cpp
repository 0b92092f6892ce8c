// scripts/install-desktop with a stand-in build folder and only the tools it must have: the
// desktop entry names the installed program so that a launcher runs exactly it, "%" included.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace tarno::desktop {
namespace install_desktop_test {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The script under bash with PATH limited to the tools it needs: no update-desktop-database,
// icon cache or xdg-mime of this machine is touched. The exit status.
int install(const fs::path& prefix, const fs::path& build, const fs::path& tools) {
  fs::create_directories(tools);
  for (const char* tool : {"bash", "mkdir", "install", "mv", "sed", "dirname", "cat"}) {
    for (const char* folder : {"/usr/bin", "/bin"}) {
      if (fs::exists(fs::path(folder) / tool)) {
        fs::create_symlink(fs::path(folder) / tool, tools / tool);
        break;
      }
    }
  }
  std::vector<std::string> argv_text = {
      "/bin/bash", ::tarno::testing::build_path("TARNO_INSTALL_DESKTOP_SCRIPT"), prefix.string(),
      build.string()};
  std::vector<std::string> env_text = {"PATH=" + tools.string(), "HOME=" + tools.string()};
  std::vector<char*> argv, env;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallDesktop, APercentInThePrefixIsEscapedInTheEntry) {
  chat_runner::testing::TempFolder dir;
  const fs::path build = dir / "build";
  constexpr auto kExecutable =
      fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  write_file(build / "packages/desktop/tarno-chat", "program", kExecutable);
  write_file(build / "packages/desktop/tarno-chat-icon", "#!/bin/sh\necho png > \"$1\"\n",
             kExecutable | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path prefix = dir / "apps 100%u%%";

  ASSERT_EQ(install(prefix, build, dir / "tools"), 0);
  const auto entry = read_file(prefix / "share/applications/tarno-chat.desktop");
  const std::string exec =
      "Exec=\"" + (dir / "apps 100%%u%%%%").string() + "/bin/tarno-chat\" %u\n";
  EXPECT_NE(entry.find(exec), std::string::npos) << entry;
  EXPECT_EQ(read_file(prefix / "bin/tarno-chat"), "program");
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/64x64/apps/tarno-chat.png"));
}

}  // namespace install_desktop_test
}  // namespace tarno::desktop
