#pragma once

// A browser policy pinned to a copy of the fake boundary helper (tools/fake-browser-boundary),
// its settings beside it, a test signing key and a table resolver (tests have no DNS).

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "chat_runner/providers/browser_broker.hpp"
#include "chat_runner/providers/browser_policy.hpp"
#include "chat_runner/providers/browser_session.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/domain/key_id.hpp"
#include "file_digest.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::testing {

class FakeBoundary {
 public:
  FakeBoundary() {
    const std::array<std::uint8_t, 32> seed_bytes = seed();
    const auto signer = core::Ed25519Signer::from_seed(seed_bytes);
    helper_ = dir_ / "helper";
    std::filesystem::copy_file(::tarno::testing::build_path("TARNO_FAKE_BROWSER_BOUNDARY"),
                               helper_);
    ::chmod(helper_.c_str(), 0755);
    providers::BrowserBrokerPolicy broker;
    broker.helper_path = helper_;
    // The hash is taken from the copy that will run, so the copy has to exist by now. Replacing
    // the helper's bytes later would leave the pinned hash stale.
    broker.helper_hash = digest_of_file(helper_);
    broker.trusted_key = {core::KeyId::from_text("fake-boundary").value(),
                          core::SignatureAlgorithm::Ed25519, signer.public_key()};
    // Each path is followed by the hash of its content. `pinned` writes a file's own name into it,
    // so digesting the name gives the file's hash without reading it back.
    broker.runtime = {pinned("node"),      core::ContentHash::digest("node"),
                      pinned("daemon.js"), core::ContentHash::digest("daemon.js"),
                      pinned("chromium"),  core::ContentHash::digest("chromium")};
    broker.max_egress_bytes = 1'048'576;
    broker.max_session_ms = 60'000;
    policy = providers::BrowserPolicy::create({"https://app.example"})
                 .value()
                 .with_storage_root(dir_ / "sessions");
    // Set after the assignment above, which replaces the whole policy and would drop a broker set
    // earlier.
    policy.broker = broker;
    // The seed here is the hex form of the bytes from `seed()`: 32 times 0x42 gives 64 digits. It
    // and the key id must agree with `trusted_key`, and the log path with the one `commands()`
    // reads.
    settings = {{"seed", "4242424242424242424242424242424242424242424242424242424242424242"},
                {"key_id", "fake-boundary"},
                {"log", (dir_ / "commands.log").string()}};
    write_settings();
  }

  static std::array<std::uint8_t, 32> seed() {
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(0x42);
    return bytes;
  }

  // Call after changing `settings`.
  void write_settings() const { std::ofstream(helper_.string() + ".json") << settings.dump(); }

  providers::BrowserSessionHooks hooks() const {
    // The port is ignored, and any host but the policy's own one resolves to nothing.
    return {[](const std::string& host,
               std::uint16_t) -> std::optional<std::vector<providers::IpAddress>> {
              if (host != "app.example") return std::nullopt;
              return std::vector<providers::IpAddress>{
                  providers::IpAddress{0x5DB8D822u}};  // 93.184.216.34
            },
            kStartupLimit};
  }
  // The stand-in is a sanitized program: on a loaded machine its start alone can pass the
  // product's 8 seconds.
  static constexpr std::chrono::seconds kStartupLimit{60};

  // Every command envelope the fake daemon read, in order.
  std::vector<nlohmann::json> commands() const {
    std::vector<nlohmann::json> out;
    // A log that does not exist yet yields an empty list, while a line that is not complete JSON
    // makes the parser throw.
    std::ifstream in(dir_ / "commands.log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // The "command" objects whose "action" is `action`.
  std::vector<nlohmann::json> commands_of(const std::string& action) const {
    std::vector<nlohmann::json> out;
    for (const auto& envelope : commands())
      if (envelope.at("command").value("action", "") == action)
        out.push_back(envelope.at("command"));
    return out;
  }

  std::filesystem::path sessions() const { return dir_ / "sessions"; }
  std::size_t session_folders() const {
    std::error_code error;
    // A folder that cannot be opened, such as one not created yet, counts as 0. Plain files would
    // be counted too.
    const auto it = std::filesystem::directory_iterator(sessions(), error);
    return error
               ? 0
               : static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator()));
  }

  providers::BrowserPolicy policy;
  nlohmann::json settings;

 private:
  std::filesystem::path pinned(const std::string& name) const {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the path is returned.
    std::ofstream(dir_ / name) << name;
    ::chmod((dir_ / name).c_str(), 0755);
    return dir_ / name;
  }

  TempFolder folder_;
  // Depends on `folder_`, which must stay declared above it because members are initialized in
  // declaration order.
  std::filesystem::path dir_ = std::filesystem::canonical(folder_.path());
  std::filesystem::path helper_;
};

}  // namespace tarno::chat_runner::testing
