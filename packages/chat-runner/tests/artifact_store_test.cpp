// The content-addressed artifact folder and its limits.

#include <gtest/gtest.h>
#include <sys/time.h>

#include "chat_runner/artifacts/artifact_store.hpp"
#include "files.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner {
namespace {

using artifacts::ArtifactError;
using artifacts::ArtifactStore;
using artifacts::ProviderArtifact;

constexpr std::uint64_t kMiB = 1048576;
// One TiB, far above what these tests store, so the caller's allowance never decides the outcome
// where this is passed.
constexpr std::uint64_t kAmple = 1ull << 40;

// The content is one byte value repeated. Since files are named by digest, two artifacts with the
// same size and fill share a file, and a different fill gives a separate one.
ProviderArtifact artifact(std::size_t size, std::uint8_t fill = 7, std::string name = "shot.png") {
  return ProviderArtifact{std::move(name), "image/png", std::vector<std::uint8_t>(size, fill)};
}

// Old files with ascending modification times, oldest first; sparse, so 500 MiB costs nothing.
void plant_old_files(const std::filesystem::path& root, int count, std::size_t size) {
  std::filesystem::create_directories(root);
  for (int i = 0; i < count; ++i) {
    // Numbering from 1000 keeps the names equally long, and the same number is used as the
    // modification time in seconds, so "old-1000" is the oldest and names sort by age.
    const auto path = root / ("old-" + std::to_string(1000 + i));
    testing::write_file(path, "");
    std::filesystem::resize_file(path, size);
    const struct timeval times[2] = {{1000 + i, 0}, {1000 + i, 0}};
    ::utimes(path.c_str(), times);
  }
}

// `is_regular_file` follows links, so a link to a file would be counted without the second
// condition.
std::size_t count_files(const std::filesystem::path& root) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.is_regular_file() && !entry.is_symlink()) ++n;
  return n;
}

class ArtifactStoreTest : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
  // Initialised from `dir_`, which therefore has to be declared first.
  ArtifactStore store_ = ArtifactStore::beside(dir_ / "station");
};

// The folder's path is the given path with ".artifacts" appended. An empty list succeeds even with
// an allowance of zero, and the folder is not created for it.
TEST_F(ArtifactStoreTest, NothingToRetainTouchesNothing) {
  EXPECT_EQ(store_.root(), dir_ / "station.artifacts");
  auto retained = store_.retain({}, 0);
  ASSERT_TRUE(retained);
  EXPECT_TRUE(retained->empty());
  EXPECT_FALSE(std::filesystem::exists(store_.root()));
}

// An artifact must not be empty and may hold at most 8 MiB, that size included. The allowance
// applies to the sum: with 5 MiB allowed, 3 + 3 is refused and 3 + 2 just fits.
TEST_F(ArtifactStoreTest, LimitsAreCheckedBeforeTheDisk) {
  const struct {
    std::vector<std::size_t> sizes;
    std::uint64_t allowance;
    bool accepted;
  } cases[] = {
      {{0}, kAmple, false},
      {{8 * kMiB + 1}, kAmple, false},
      {{8 * kMiB}, kAmple, true},
      {{3 * kMiB, 3 * kMiB}, 5 * kMiB, false},
      {{3 * kMiB, 2 * kMiB}, 5 * kMiB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizes.front());
    // An accepted case leaves the folder behind, so it is removed before each case. Otherwise the
    // check that a refusal creates no folder would fail for the wrong reason.
    std::filesystem::remove_all(store_.root());
    std::vector<ProviderArtifact> list;
    std::uint8_t fill = 1;
    // A new fill for each artifact keeps equal sizes, such as the two of 3 MiB, from being the
    // same content.
    for (const auto size : c.sizes) list.push_back(artifact(size, fill++));
    auto retained = store_.retain(std::move(list), c.allowance);
    EXPECT_EQ(retained.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(retained.error().kind, ArtifactError::Kind::OverLimits);
      EXPECT_FALSE(std::filesystem::exists(store_.root()));
    }
  }
}

TEST_F(ArtifactStoreTest, RetainedFilesAreNamedByTheirDigestAndReused) {
  auto first = store_.retain({artifact(100, 1, "  a.png \n")}, kAmple);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  const auto& described = first->front();
  // Surrounding white space, the newline included, is trimmed from the name.
  EXPECT_EQ(described.name, "a.png");
  EXPECT_EQ(described.size_bytes, 100u);
  EXPECT_EQ(described.media_type, "image/png");
  const auto path = store_.root() / described.content_hash.to_hex();
  EXPECT_EQ(testing::read_file(path), std::string(100, '\1'));
  EXPECT_EQ(testing::mode_of(path), 0600u);
  EXPECT_EQ(testing::mode_of(store_.root()), 0700u);

  // Backdating the file makes a rewrite visible, since writing it again would give it a current
  // modification time.
  const struct timeval old[2] = {{1000, 0}, {1000, 0}};
  ::utimes(path.c_str(), old);
  // The name plays no part in the digest: the same bytes under "b.png" lead to the same file.
  auto second = store_.retain({artifact(100, 1, "b.png")}, kAmple);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->front().content_hash, described.content_hash);
  EXPECT_EQ(count_files(store_.root()), 1u);
  // Read and compared, not rewritten: the old time stays.
  EXPECT_EQ(std::filesystem::last_write_time(path).time_since_epoch(),
            std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1000))).time_since_epoch());

  // The file keeps its digest name but no longer holds matching bytes. Retaining the original
  // content again must report this, not hand out a description of a damaged file.
  testing::write_file(path, "tampered");
  auto corrupt = store_.retain({artifact(100, 1)}, kAmple);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), (ArtifactError{ArtifactError::Kind::Storage,
                                            "digest collision or corrupt retained artifact"}));
  // A file larger than the artifact is not read to find that out.
  std::filesystem::resize_file(path, 32 * kMiB);
  auto oversized = store_.retain({artifact(100, 1)}, kAmple);
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error(),
            (ArtifactError{ArtifactError::Kind::Storage,
                           "cannot read " + path.string() + ": larger than 100 bytes"}));
}

// A name must not be blank after trimming and must not contain either kind of slash.
TEST_F(ArtifactStoreTest, NamesAndMediaTypesThatCannotBeDescribed) {
  for (const auto* name : {"", "   ", "a/b", "a\\b"}) {
    SCOPED_TRACE(name);
    auto retained = store_.retain({artifact(4, 1, name)}, kAmple);
    ASSERT_FALSE(retained);
    EXPECT_EQ(retained.error().kind, ArtifactError::Kind::InvalidArtifact);
  }
  // The length is given explicitly because a string built from the literal alone would end at the
  // NUL, leaving a valid name "a".
  auto nul = store_.retain({artifact(4, 1, std::string("a\0b", 3))}, kAmple);
  EXPECT_FALSE(nul);
  EXPECT_FALSE(store_.retain({artifact(4, 1, std::string(513, 'n'))}, kAmple));
  EXPECT_FALSE(store_.retain({ProviderArtifact{"a", " ", {1}}}, kAmple));
}

// The folder starts with 256 files, so one new file costs one old one. The subfolder and the link
// are neither counted nor removed; if they counted, "old-1001" would have to go as well.
TEST_F(ArtifactStoreTest, FullFolderLosesItsOldestFileFirst) {
  plant_old_files(store_.root(), 256, 1024);
  std::filesystem::create_directory(store_.root() / "a-folder");
  std::filesystem::create_symlink(store_.root() / "old-1010", store_.root() / "a-link");
  ASSERT_TRUE(store_.retain({artifact(10)}, kAmple));
  EXPECT_FALSE(std::filesystem::exists(store_.root() / "old-1000"));
  EXPECT_TRUE(std::filesystem::exists(store_.root() / "old-1001"));
  EXPECT_EQ(count_files(store_.root()), 256u);  // 255 older files and the new one
  EXPECT_TRUE(std::filesystem::is_directory(store_.root() / "a-folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(store_.root() / "a-link"));
}

TEST_F(ArtifactStoreTest, ByteBudgetMakesRoomForTheIncomingArtifacts) {
  // 500 MiB of older files, then 24 MiB incoming: at most 488 MiB of them may stay.
  plant_old_files(store_.root(), 125, 4 * kMiB);
  ASSERT_TRUE(store_.retain({artifact(8 * kMiB, 1), artifact(8 * kMiB, 2), artifact(8 * kMiB, 3)},
                            kAmple));
  std::uint64_t old_bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store_.root()))
    if (entry.path().filename().string().starts_with("old-")) old_bytes += entry.file_size();
  // The budget is 512 MiB, and 24 are needed for the new files. Of 125 files of 4 MiB, 122 may
  // stay (488 MiB), so the three oldest go, "old-1000" to "old-1002".
  EXPECT_EQ(old_bytes, 488 * kMiB);
  EXPECT_FALSE(std::filesystem::exists(store_.root() / "old-1002"));
  EXPECT_TRUE(std::filesystem::exists(store_.root() / "old-1003"));
}

}  // namespace
}  // namespace tarno::chat_runner
