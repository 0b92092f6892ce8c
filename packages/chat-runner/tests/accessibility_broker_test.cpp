/*
 * Checks which helper files verification refuses and with what message, that a probe runs the file
 * that was verified, and that a degenerate signature is refused. Each test installs its own fake
 * helper and takes the policy that pins it from the fixture. Refusals are compared as debug text,
 * so the kind of error and its wording both count.
 */
#include "chat_runner/providers/computer/accessibility_broker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "accessibility_helper_fixture.hpp"
#include "async_run.hpp"

namespace tarno::chat_runner::providers {
namespace {

using testing::FakeAccessibilityHelper;

// Takes the whole error type by value, so that a single kind such as ProviderError::Unavailable
// converts to it on the way in.
std::string helper_debug(ProviderError error) {
  return error.debug();
}
std::string helper_unavailable(std::string text) {
  return helper_debug(ProviderError::Unavailable{std::move(text)});
}

// Starts from a policy that passes and changes one thing at a time, so that each refusal has one
// cause. The steps that alter the installed helper itself come after the table, whose cases need
// it intact.
TEST(AccessibilityBroker, PinnedHelperChecks) {
  FakeAccessibilityHelper helper;
  const auto dir = helper.dir();
  const auto good = helper.broker_policy();
  ASSERT_TRUE(verify_accessibility_broker(good));

  std::filesystem::create_symlink(helper.path(), dir / "symlink");
  // "via" links to the folder it lies in, so "via/helper" reaches the genuine helper by a path
  // that is not canonical.
  std::filesystem::create_directory_symlink(dir, dir / "via");
  std::filesystem::create_directory(dir / "folder");
  std::ofstream(dir / "empty").close();
  ::chmod((dir / "empty").c_str(), 0755);
  // Started as "/proc/self/fd/N", a script could never run: refused as it is verified.
  const std::string script = "#!/bin/sh\necho '{}'\n";
  std::ofstream(dir / "script") << script;
  ::chmod((dir / "script").c_str(), 0755);
  const auto with_path = [&](std::filesystem::path path) {
    auto policy = good;
    policy.helper_path = std::move(path);
    return policy;
  };
  // Pinned to the script's own digest, so the digest check cannot be what refuses it and the ELF
  // check has to.
  auto pinned_script = with_path(dir / "script");
  pinned_script.helper_sha256 = core::ContentHash::digest(script);
  auto other_digest = good;
  other_digest.helper_sha256 = core::ContentHash::digest("other");
  const struct {
    AccessibilityBrokerPolicy policy;
    std::string error;
  } cases[] = {
      {with_path("relative/helper"), helper_debug(ProviderError::InvalidConfiguration{
                                         "accessibility helper must use an absolute path"})},
      {with_path(dir / "missing"),
       helper_unavailable("signed accessibility helper is not installed")},
      {with_path(dir / "symlink"),
       helper_unavailable("accessibility helper has an unsafe file type or size")},
      {with_path(dir / "folder"),
       helper_unavailable("accessibility helper has an unsafe file type or size")},
      {with_path(dir / "empty"),
       helper_unavailable("accessibility helper has an unsafe file type or size")},
      {with_path(dir / "via" / "helper"),
       helper_unavailable("accessibility helper path is not canonical")},
      {other_digest, helper_unavailable("accessibility helper does not match its pinned digest")},
      {pinned_script, helper_unavailable("accessibility helper must be an ELF executable")},
  };
  for (const auto& c : cases) {
    const auto verified = verify_accessibility_broker(c.policy);
    // A policy that passes by mistake gives "ok", which matches no expected error, so error() is
    // not read on a success.
    EXPECT_EQ(verified ? std::string("ok") : verified.error().debug(), c.error)
        << c.policy.helper_path;
  }
  ::chmod(helper.path().c_str(), 0775);
  // Mode 0775 adds write permission for the group; the bytes, and so the digest, are unchanged.
  EXPECT_EQ(verify_accessibility_broker(good).error().debug(),
            helper_unavailable(
                "accessibility helper ownership, hard-link count, or permissions are unsafe"));
  ::chmod(helper.path().c_str(), 0755);
  // The mode is back to 0755, which leaves the second hard link (link count 2) as the one thing to
  // refuse.
  ASSERT_EQ(::link(helper.path().c_str(), (dir / "second-link").c_str()), 0);
  EXPECT_EQ(verify_accessibility_broker(good).error().debug(),
            helper_unavailable(
                "accessibility helper ownership, hard-link count, or permissions are unsafe"));
}

TEST(AccessibilityBroker, StartsTheVerifiedFileNotWhatIsAtThePathLater) {
  FakeAccessibilityHelper helper;
  const auto verified = verify_accessibility_broker(helper.broker_policy());
  ASSERT_TRUE(verified);
  // Swap another program in at the path after the check.
  const auto swapped = helper.dir() / "swapped";
  std::filesystem::copy_file("/bin/true", swapped);  // answers nothing
  ::chmod(swapped.c_str(), 0755);
  // A rename replaces the entry at the path, not the file that was verified. The copy of /bin/true
  // would give no proof, so a probe that succeeds must have run the verified file.
  std::filesystem::rename(swapped, helper.path());
  const auto probed = testing::run_async(probe_accessibility_broker(*verified, {}));
  EXPECT_TRUE(probed) << probed.error().debug();
  // The next verification sees the swap.
  std::ifstream in("/bin/true", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // broker_policy() takes the digest of the path afresh, so this verification passes and reports
  // the hash of the swapped-in program.
  EXPECT_EQ(verify_accessibility_broker(helper.broker_policy()).value().helper_hash,
            core::ContentHash::digest(bytes));
}

// The key bytes 1, 0, 0 and so on encode the identity point of Ed25519. With the same point as R
// and zero as S, the equation S*B = R + k*A holds for whatever message is signed, so the refusal
// has to come from rejecting the key or the point.
TEST(AccessibilityBroker, RefusesASmallOrderKey) {
  FakeAccessibilityHelper helper;
  auto verified = verify_accessibility_broker(helper.broker_policy()).value();
  std::array<std::uint8_t, 32> identity{};
  identity[0] = 1;
  verified.signing_key.public_key = core::Ed25519PublicKey(identity);
  AccessibilityProbeProofBody body;
  std::array<std::uint8_t, 64> signature{};
  signature[0] = 1;
  const core::DetachedSignature forged{verified.signing_key.key_id,
                                       core::SignatureAlgorithm::Ed25519,
                                       core::Ed25519Signature(signature)};
  EXPECT_EQ(verify_helper_signature(verified, body, forged).error().debug(),
            helper_unavailable("accessibility helper signature is not trusted"));
}

}  // namespace
}  // namespace tarno::chat_runner::providers
