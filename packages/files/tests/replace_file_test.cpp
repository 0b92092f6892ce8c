/*
 * Drives the replacement steps directly against an open folder, with names and checks chosen by
 * the test. Fixed names force collisions in create_exclusive_at, and a check that refuses stops
 * replace_at between creating the temporary file and renaming it.
 */
#include "files/replace_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "temp_folder.hpp"

namespace tarno::files {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::temporary_files;
using testing::write_file;

// Names from a list, in order.
std::function<std::string()> names(std::vector<std::string> list) {
  // at() throws past the end of the list, so an attempt more than the test expects does not go
  // unnoticed.
  return [list = std::move(list), next = std::size_t{0}]() mutable { return list.at(next++); };
}

TEST(CreateExclusiveAt, ANameTakenIsTriedAgainUnderTheNextAndEightAtMost) {
  TempFolder dir;
  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  write_file(dir / ".taken.tmp", "someone else's");

  const auto created = create_exclusive_at(folder.get(), names({".taken.tmp", ".free.tmp"}));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name, ".free.tmp");
  EXPECT_EQ(read_file(dir / ".taken.tmp"), "someone else's");

  // The same taken name comes back on every attempt, so the call runs out of attempts and returns
  // the last EEXIST.
  const auto refused = create_exclusive_at(folder.get(), [] { return std::string(".taken.tmp"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EEXIST);
}

TEST(ReplaceAt, ARefusedCheckLeavesTheOldFileAndNoTemporary) {
  TempFolder dir;
  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  write_file(dir / "target", "old");
  const auto temporary = [] { return "." + random_hex(8) + ".tmp"; };

  // The check runs once the temporary file exists, so the empty listing below shows that it was
  // removed.
  const auto refused =
      replace_at(folder.get(), "target", "new", temporary, [](int) { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, ReplaceStep::check);
  EXPECT_EQ(read_file(dir / "target"), "old");
  EXPECT_TRUE(temporary_files(dir.path()).empty());

  ASSERT_TRUE(replace_at(folder.get(), "target", "new", temporary, [](int) { return true; }));
  EXPECT_EQ(read_file(dir / "target"), "new");
  EXPECT_TRUE(temporary_files(dir.path()).empty());
}

TEST(RandomHex, GivesTheDigitsAskedFor) {
  const auto text = random_hex(32);
  EXPECT_EQ(text.size(), 32u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  // Two draws of 32 digits, 128 bits each, are expected to differ.
  EXPECT_NE(text, random_hex(32));
}

}  // namespace
}  // namespace tarno::files
