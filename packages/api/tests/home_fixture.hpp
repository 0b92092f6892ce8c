/*
 * A test fixture that moves the process to a throwaway home folder. `SetUp` saves the variables
 * before changing them, and `TearDown` relies on that copy.
 */
#pragma once

// Points HOME at a fresh folder for one test, and puts the environment back afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarno::api::testing {

class TemporaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "USERPROFILE"})
      if (const char* value = std::getenv(name)) saved_[name] = value;
    // `mkdtemp` replaces the X characters in this buffer, so the folder's real name is known only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarno-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("USERPROFILE");
  }
  void TearDown() override {
    for (const char* name : {"HOME", "USERPROFILE"}) {
      // A variable that was unset before is removed again, not left as an empty value.
      if (const auto it = saved_.find(name); it != saved_.end())
        ::setenv(name, it->second.c_str(), 1);
      else
        ::unsetenv(name);
    }
    // Taking an error code keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::filesystem::path token_file() const { return home_ / ".tarno" / "session.token"; }

  std::filesystem::path home_;
  std::map<std::string, std::string> saved_;
};

}  // namespace tarno::api::testing
