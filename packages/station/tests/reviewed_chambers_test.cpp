/*
 * Checks the rules that a list of reviewed Chambers must meet, the capability summary drawn from
 * it, and the resolving of its folders on disk. Most cases build Chambers with reviewed_chamber(),
 * spoil one property and compare the sentence from error_of(). The validation cases use made-up
 * paths that need not exist; only the last test touches the disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "station/runner/reviewed_chambers.hpp"
#include "temp_folder.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;

// Every call makes a new id, so two Chambers share an identity only where a test copies it.
ReviewedChamber reviewed_chamber(std::string name, std::vector<fs::path> roots,
                        std::vector<std::string> capabilities = {"filesystem.read"}) {
  ReviewedChamber c;
  c.id = core::ChamberId::new_v4();
  c.name = std::move(name);
  c.workspace_roots = std::move(roots);
  c.capabilities = std::move(capabilities);
  return c;
}

// An empty string stands for an accepted list, which lets the limits be tested on both sides with
// the same comparison.
std::string error_of(const std::vector<ReviewedChamber>& chambers) {
  auto result = validate_reviewed_chambers(chambers);
  return result ? std::string() : result.error().message;
}

TEST(ReviewedChambers, SummaryIsTheUnpausedCapabilitiesSorted) {
  auto paused = reviewed_chamber("B", {"/b"}, {"process.exec_host"});
  paused.paused = true;
  const std::vector<ReviewedChamber> chambers{
      reviewed_chamber("A", {"/a"}, {"filesystem.write", "filesystem.read"}), paused,
      reviewed_chamber("C", {"/c"}, {"filesystem.read"})};
  // The paused Chamber's capability is left out, and filesystem.read, held by both A and C,
  // appears once.
  EXPECT_EQ(validate_reviewed_chambers(chambers).value(),
            (std::vector<std::string>{"filesystem.read", "filesystem.write"}));
  // The plain list also leaves out the paused Chamber but keeps Chamber order and repeats: write
  // and read from A, then read from C.
  EXPECT_EQ(reviewed_capabilities(chambers),
            (std::vector<std::string>{"filesystem.write", "filesystem.read", "filesystem.read"}));
}

TEST(ReviewedChambers, RulesRefuseWithTheirSentences) {
  EXPECT_EQ(error_of({}), "configure at least one Chamber");
  std::vector<ReviewedChamber> many;
  // Names and folders are numbered so that 33 Chambers break only the limit on their number;
  // removing one gives the largest list allowed.
  for (int i = 0; i < 33; ++i) many.push_back(reviewed_chamber("c" + std::to_string(i), {"/r" + std::to_string(i)}));
  EXPECT_EQ(error_of(many), "a Station supports at most 32 Chambers");
  many.pop_back();
  EXPECT_EQ(error_of(many), "");
  auto paused = reviewed_chamber("A", {"/a"});
  paused.paused = true;
  EXPECT_EQ(error_of({paused}), "resume at least one Chamber before activating the Station");
  // A name of blanks alone counts as no name.
  EXPECT_EQ(error_of({reviewed_chamber("  ", {"/a"})}), "name every Chamber");
  // The limit lies between 80 characters, accepted below, and 81.
  EXPECT_EQ(error_of({reviewed_chamber(std::string(81, 'n'), {"/a"})}), "Chamber name is too long");
  EXPECT_EQ(error_of({reviewed_chamber(std::string(80, 'n'), {"/a"})}), "");
  auto twin = reviewed_chamber("B", {"/b"});
  // Name and folder differ, so only the shared id is at fault. One of the pair is paused, which
  // shows that paused Chambers are compared too.
  twin.id = paused.id;
  EXPECT_EQ(error_of({reviewed_chamber("Z", {"/z"}), paused, twin}), "Chamber identities must be unique");
  // Names are compared without regard to case, and in the next case without their outer blanks.
  EXPECT_EQ(error_of({reviewed_chamber("Work", {"/a"}), reviewed_chamber("wORK", {"/b"})}), "Chamber names must be unique");
  EXPECT_EQ(error_of({reviewed_chamber("Work", {"/a"}), reviewed_chamber(" Work ", {"/b"})}), "Chamber names must be unique");
  EXPECT_EQ(error_of({reviewed_chamber("A", {})}), "choose at least one folder for every Chamber");
  std::vector<fs::path> folders;
  // Seventeen separate folders, /f0 to /f16; dropping the last one reaches the limit of 16.
  for (int i = 0; i < 17; ++i) folders.push_back("/f" + std::to_string(i));
  EXPECT_EQ(error_of({reviewed_chamber("A", folders)}), "a Chamber supports at most 16 explicitly grouped folders");
  folders.pop_back();
  EXPECT_EQ(error_of({reviewed_chamber("A", folders)}), "");
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/a"}, {})}), "choose at least one capability for every Chamber");
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/a"}, {"secrets.use"})}),
            "Station setup contains an unsupported capability");
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/a"}, {"process.exec_host", "process.exec_sandboxed"})}),
            "choose either sandboxed shell or Host shell per Chamber");
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/a"}, {"browser.automate"})}),
            "confirm an exact HTTPS origin for every browser-enabled Chamber");
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/a"}, {"computer.observe"})}),
            "confirm at least one exact application id for every computer-enabled Chamber");
  auto apps = reviewed_chamber("A", {"/a"}, {"computer.control"});
  apps.application_scope = {"com.example.app-1"};
  EXPECT_EQ(error_of({apps}), "");
  // An application id needs a dot between its parts and may not contain a blank.
  for (const auto* bad : {"nodot", "com.example app", ""}) {
    apps.application_scope = {bad};
    EXPECT_EQ(error_of({apps}), "a Chamber contains an invalid application id") << bad;
  }
  // Capability and model policy must come together: first the capability stands without a policy,
  // then the policy without the capability.
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/a"}, {"model.local"})}),
            "local model capability and owner-reviewed model policy differ");
  auto model = reviewed_chamber("A", {"/a"});
  model.local_model = LocalModelConfig{"http://127.0.0.1:11434", "m", std::string(64, 'a'), 10, 10};
  EXPECT_EQ(error_of({model}), "local model capability and owner-reviewed model policy differ");
  // With both present the mismatch is gone, and the check of the digest is reached.
  model.capabilities.push_back("model.local");
  model.local_model->model_digest = "x";
  EXPECT_EQ(error_of({model}), "local model digest must be 64 hexadecimal characters");
  EXPECT_EQ(error_of({reviewed_chamber("A", {"relative"})}), "Chamber folders must use absolute paths");
  // A trailing slash does not make another folder.
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/a", "/a/"})}), "a Chamber cannot contain the same folder twice");
  // Overlap is refused whichever Chamber holds the outer folder, so both orders are tried.
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/work"}), reviewed_chamber("B", {"/work/sub"})}),
            "folders cannot overlap between separate Chambers");
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/work/sub"}), reviewed_chamber("B", {"/work"})}),
            "folders cannot overlap between separate Chambers");
  // /workshop begins with the letters of /work but does not lie inside it. Comparing the paths as
  // plain text would wrongly refuse this pair.
  EXPECT_EQ(error_of({reviewed_chamber("A", {"/work"}), reviewed_chamber("B", {"/workshop"})}), "");
}

TEST(ReviewedChambers, CanonicalRootsFollowLinks) {
  chat_runner::testing::TempFolder dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  std::ofstream(dir / "file") << "x";
  std::vector<ReviewedChamber> chambers{reviewed_chamber("A", {dir / "link"})};
  // The roots are rewritten in place, so the list passed in holds the resolved paths afterwards.
  ASSERT_TRUE(canonicalize_reviewed_roots(chambers));
  // The expected path is resolved as well, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(chambers[0].workspace_roots[0], fs::canonical(dir / "real"));

  chambers = {reviewed_chamber("A", {dir / "file"})};
  EXPECT_EQ(canonicalize_reviewed_roots(chambers).error().message,
            "a reviewed Chamber root is not a folder");
  chambers = {reviewed_chamber("A", {dir / "missing"})};
  // Only the beginning is compared, as the rest is the reason for the failure and may differ
  // between systems.
  EXPECT_TRUE(canonicalize_reviewed_roots(chambers).error().message.starts_with(
      "open reviewed Chamber folder " + (dir / "missing").string() + ": "));
}

}  // namespace
}  // namespace tarno::station
