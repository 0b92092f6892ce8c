#pragma once

// The fake accessibility helper installed for one test: a pinned copy of the program in a fresh
// folder, its settings beside it, and the policy that pins it.

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "chat_runner/providers/computer/computer_policy.hpp"
#include "core/crypto/ed25519.hpp"
#include "file_digest.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::testing {

class FakeAccessibilityHelper {
 public:
  static constexpr const char* kSeedHex =
      "4242424242424242424242424242424242424242424242424242424242424242";

  FakeAccessibilityHelper() : dir_(std::filesystem::canonical(folder_.path())) {
    std::filesystem::copy_file(::tarno::testing::build_path("TARNO_FAKE_ACCESSIBILITY_HELPER"),
                               path());
    ::chmod(path().c_str(), 0755);
    misbehave({});
  }

  std::filesystem::path path() const { return dir_ / "helper"; }
  const std::filesystem::path& dir() const { return dir_; }

  // Rewrites the settings; the helper reads them on every start.
  void misbehave(const std::vector<std::string>& ways) const {
    const nlohmann::json settings = {
        {"seed", kSeedHex}, {"key_id", "test-helper"}, {"misbehave", ways}};
    std::ofstream(path().string() + ".json") << settings.dump();
  }

  // Every request the helper read, as "{option} {request}".
  std::vector<std::string> requests() const {
    std::ifstream in(path().string() + ".log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static core::SigningKeyMetadata signing_key() {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(0x42);
    return {core::KeyId::from_text("test-helper").value(), core::SignatureAlgorithm::Ed25519,
            core::Ed25519Signer::from_seed(seed).public_key()};
  }

  providers::AccessibilityBrokerPolicy broker_policy() const {
    return {path(), signing_key(),
            providers::AccessibilityHelperProvenance{"TEAM123", "org.tarno.accessibility",
                                                     core::ContentHash::digest("requirement")},
            digest_of_file(path())};
  }

  providers::ComputerPolicy policy() const {
    providers::ComputerPolicy policy{.storage_root = dir_, .accessibility_broker = broker_policy()};
    return providers::ComputerPolicy::with_allowed_bundle_ids(std::move(policy),
                                                              {"org.tarno.TestWindow"})
        .value();
  }

 private:
  TempFolder folder_;
  std::filesystem::path dir_;
};

}  // namespace tarno::chat_runner::testing
