// A page suggests the name of a file it saves; the window keeps it a plain
// name inside the download folder.

#include "desktop/platform/downloads.hpp"

#include <gtest/gtest.h>

namespace tarno::desktop::platform {
namespace downloads_test {

TEST(Downloads, SuggestedNamesStayInsideTheFolder) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"passage-7-seal.json", "passage-7-seal.json"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\seal.json", "seal.json"},
      {"..", "download"},
      {"", "download"},
      {"se\nal\x01.json", "seal.json"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(download_file_name(in), out) << in;
}

TEST(Downloads, OnlyTheAppsOwnBlobsAreDownloads) {
  EXPECT_TRUE(is_app_blob_url("blob:tarno-app://app/5e1c-4b"));
  EXPECT_FALSE(is_app_blob_url("blob:https://evil.example/5e1c"));
  EXPECT_FALSE(is_app_blob_url("https://example.com/file.json"));
}

}  // namespace downloads_test
}  // namespace tarno::desktop::platform
