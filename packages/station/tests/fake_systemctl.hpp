#pragma once

// A stand-in for the systemd user manager that the executor and controller tests drive.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tarno::station::testing {

constexpr std::string_view kNotFound = "LoadState=not-found\nActiveState=inactive\n";
constexpr std::string_view kLoaded = "LoadState=loaded\nActiveState=inactive\n";
constexpr std::string_view kActive = "LoadState=loaded\nActiveState=active\n";
constexpr std::string_view kFailed = "LoadState=loaded\nActiveState=failed\n";

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A stand-in for "systemctl --user": it logs each call's arguments and plays the user manager.
// The unit is known after a reload while its file exists and forgotten after a reload once the
// file is gone; "enable --now" starts it, "disable --now" stops it. A file "fail-{verb}" makes
// that verb exit 1; "show-status" replaces the exit status of "show", "show-output" its output.
inline std::string fake_manager(const std::filesystem::path& dir) {
  const auto d = dir.string();
  return "#!/bin/sh\n"
         "d='" +
         d +
         "'\n"
         "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
         "env | grep -v '^PWD=' | sort > \"$d/env\"\n"
         "verb=\"$2\"\n"
         "if [ \"$verb\" = show ]; then\n"
         "  if [ -f \"$d/show-status\" ]; then exit \"$(cat \"$d/show-status\")\"; fi\n"
         "  if [ -f \"$d/show-output\" ]; then cat \"$d/show-output\"; exit 0; fi\n"
         "  cat \"$d/state\"; exit 0\n"
         "fi\n"
         "if [ -f \"$d/fail-$verb\" ]; then exit 1; fi\n"
         "case \"$verb\" in\n"
         "  daemon-reload)\n"
         "    if ls \"$HOME\"/.config/systemd/user/tarno-station-*.service >/dev/null 2>&1; then\n"
         "      if grep -q not-found \"$d/state\"; then\n"
         "        printf 'LoadState=loaded\\nActiveState=inactive\\n' > \"$d/state\"; fi\n"
         "    else printf 'LoadState=not-found\\nActiveState=inactive\\n' > \"$d/state\"; fi ;;\n"
         "  enable)\n"
         "    if grep -q not-found \"$d/state\"; then exit 1; fi\n"
         "    printf 'LoadState=loaded\\nActiveState=active\\n' > \"$d/state\" ;;\n"
         "  disable)\n"
         "    if grep -q not-found \"$d/state\"; then exit 1; fi\n"
         "    printf 'LoadState=loaded\\nActiveState=inactive\\n' > \"$d/state\" ;;\n"
         "  *) exit 2 ;;\n"
         "esac\n";
}

}  // namespace tarno::station::testing
