#pragma once

// Points HOME at a fresh folder for one test (the session token file lives there), and puts the
// environment back afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tarno::ui::testing {

class TemporaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("HOME")) saved_ = value;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarno-ui-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("HOME", saved_->c_str(), 1);
    else
      ::unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  std::filesystem::path token_file() const { return home_ / ".tarno" / "session.token"; }

  std::filesystem::path home_;
  std::optional<std::string> saved_;
};

}  // namespace tarno::ui::testing
