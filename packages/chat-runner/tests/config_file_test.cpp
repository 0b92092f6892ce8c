/*
 * Checks how JSON text becomes a runner configuration, first through parse_config_file on strings
 * built in memory, then through read_config_file on real paths. One complete document serves both:
 * the first test compares its parsed fields one by one, and the last writes it to disk as the file
 * that must be accepted. Between them, a minimal document pins what absent sections become, and a
 * table of broken ones pins refusal. Results carry either a configuration or an error with a
 * message, so tests assert success or failure before touching either side.
 */
#include "chat_runner/config/config_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>

#include "temp_folder.hpp"
#include "test_service/station_link.hpp"

namespace tarno::chat_runner {
namespace {

// 64 hexadecimal digits, the length of a SHA-256 digest in text (64 x 4 = 256 bits). One value
// fills each hash field, so a test cannot tell from it which field a hash was read from.
const std::string kHash(64, 'a');
// Taken from the test service's signer, so the trusted_key and signing_key entries hold a real
// public key in base64 rather than made-up text.
const std::string kKey = test_service::service_signer().public_key().to_base64();

// Every section the runner configuration has, each with a value other than its default.
std::string full_file() {
  // The raw literal is closed and reopened around kHash and kKey. The JSON quotes sit inside the
  // literal pieces, so the constants must contain nothing that needs escaping.
  return R"({
    "tunnel_url": "ws://127.0.0.1:9/chat/runners/connect",
    "state_path": "/var/tarno/state/runner-token",
    "platform": "linux", "install_token": "install", "sandbox_enabled": true,
    "workspace_roots": ["/srv/one"], "allowed_tools": ["fs.read"],
    "sandbox": {"image": "debian:12", "runtime": {"executable": "/usr/bin/podman", "kind": "podman"},
                "timeout_ms": 5000, "probe_timeout_ms": 700, "memory_bytes": 1048576,
                "cpu_millis": 1500, "pids_limit": 64, "network_enabled": true,
                "workspace_writable": false, "read_only_root": false},
    "station_v2": {
      "pairing_credential": "pair", "config_revision": 3,
      "station_id": "00000000-0000-4000-8000-000000000001",
      "availability": {"schema_version": 1, "station_id": "00000000-0000-4000-8000-000000000001",
                       "revision": 2, "mode": "app_open", "timezone": "Europe/Warsaw",
                       "weekly_windows": [], "exceptions": [], "max_clock_skew_ms": 0},
      "chambers": [{
        "id": "00000000-0000-4000-8000-000000000002", "roots": ["/srv/notes"],
        "allowed_tools": ["fs.read", "browser.open", "computer.screenshot", "model.local.complete"],
        "data_egress": "protected",
        "browser": {"allowed_origins": ["https://example.com"], "visible_browser": false,
                    "command_timeout_ms": 9000,
                    "broker": {"helper_path": "/opt/helper", "helper_hash": ")" + kHash + R"(",
                               "trusted_key": {"key_id": "broker-1", "algorithm": "ed25519",
                                               "public_key": ")" + kKey + R"("},
                               "max_egress_bytes": 1024, "max_session_ms": 60000,
                               "runtime": {"node_executable": "/opt/node", "node_hash": ")" +
         kHash + R"(", "daemon_script": "/opt/d.js", "daemon_hash": ")" + kHash + R"(",
                                           "chromium_executable": "/opt/chrome",
                                           "chromium_hash": ")" + kHash + R"("}}},
        "local_model": {"endpoint": "http://127.0.0.1:11434", "model_id": "llama3",
                        "model_digest": ")" + kHash + R"(", "max_context_tokens": 8192,
                        "max_output_tokens": 512},
        "computer": {"allowed_bundle_ids": ["org.gnome.Terminal"],
                     "accessibility_broker": {
                       "helper_path": "/opt/ax", "helper_sha256": ")" + kHash + R"(",
                       "signing_key": {"key_id": "ax-1", "algorithm": "ed25519",
                                       "public_key": ")" + kKey + R"("},
                       "provenance": {"team_id": "T", "signing_identifier": "ax",
                                      "designated_requirement_hash": ")" + kHash + R"("}}}
      }]}})";
}

TEST(ConfigFile, ReadsEverySectionOfTheRunnerConfiguration) {
  const auto config = parse_config_file(full_file());
  // Fatal on purpose: the lines below dereference the result, which holds no configuration when
  // parsing failed.
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->install_token, "install");
  EXPECT_TRUE(config->sandbox_enabled);
  EXPECT_EQ(config->workspace_roots, std::vector<std::filesystem::path>{"/srv/one"});

  const auto& sandbox = config->sandbox;
  EXPECT_EQ(sandbox.image, "debian:12");
  // An object with an executable and a kind selects that program explicitly, so the choice, the
  // path and the kind are all checked.
  EXPECT_EQ(sandbox.runtime.choice, providers::ContainerRuntimePreference::Choice::Executable);
  EXPECT_EQ(sandbox.runtime.program, "/usr/bin/podman");
  EXPECT_EQ(sandbox.runtime.kind, providers::ContainerRuntimeKind::Podman);
  // The file gives plain integers in milliseconds and the parsed policy holds durations; 5000 must
  // come out as five seconds.
  EXPECT_EQ(sandbox.timeout, std::chrono::milliseconds(5000));
  EXPECT_EQ(sandbox.probe_timeout, std::chrono::milliseconds(700));
  EXPECT_EQ(sandbox.memory_bytes, 1048576u);
  EXPECT_EQ(sandbox.cpu_millis, 1500u);
  EXPECT_EQ(sandbox.pids_limit, 64u);
  EXPECT_TRUE(sandbox.network_enabled);
  EXPECT_FALSE(sandbox.workspace_writable);
  EXPECT_FALSE(sandbox.read_only_root);

  // The Station section is optional, as are availability and the Chamber's browser, local model
  // and computer sections. Each is asserted present before it is dereferenced.
  ASSERT_TRUE(config->station_v2);
  const auto& v2 = *config->station_v2;
  ASSERT_TRUE(v2.availability);
  EXPECT_EQ(v2.availability->timezone, "Europe/Warsaw");
  EXPECT_EQ(v2.availability->revision, 2u);
  ASSERT_EQ(v2.chambers.size(), 1u);
  const auto& chamber = v2.chambers.front();
  EXPECT_EQ(chamber.data_egress, core::DataEgressMode::Protected);

  ASSERT_TRUE(chamber.browser);
  // The origin comes back exactly as written, without a trailing slash, unlike the model endpoint
  // below.
  EXPECT_EQ(chamber.browser->allowed_origins, std::set<std::string>{"https://example.com"});
  EXPECT_FALSE(chamber.browser->visible_browser);
  EXPECT_EQ(chamber.browser->command_timeout, std::chrono::milliseconds(9000));
  // By default each Chamber's browser sessions live beside the state file.
  EXPECT_EQ(chamber.browser->storage_root,
            std::filesystem::path("/var/tarno/state/browser-sessions") / chamber.id.to_string());
  ASSERT_TRUE(chamber.browser->broker);
  EXPECT_EQ(chamber.browser->broker->helper_path, "/opt/helper");
  EXPECT_EQ(chamber.browser->broker->max_session_ms, 60000u);
  EXPECT_EQ(chamber.browser->broker->runtime.chromium_executable, "/opt/chrome");

  ASSERT_TRUE(chamber.local_model);
  EXPECT_EQ(chamber.local_model->endpoint, "http://127.0.0.1:11434/");
  EXPECT_EQ(chamber.local_model->model_id, "llama3");
  EXPECT_EQ(chamber.local_model->max_output_tokens, 512u);

  ASSERT_TRUE(chamber.computer);
  EXPECT_EQ(chamber.computer->allowed_bundle_ids, std::set<std::string>{"org.gnome.Terminal"});
  // Derived like the browser root, from the folder of state_path: /var/tarno/state/runner-token
  // gives /var/tarno/state, then computer-captures, then the Chamber's id. The id keeps Chambers
  // apart.
  EXPECT_EQ(chamber.computer->storage_root,
            std::filesystem::path("/var/tarno/state/computer-captures") / chamber.id.to_string());
  ASSERT_TRUE(chamber.computer->accessibility_broker);
  EXPECT_EQ(chamber.computer->accessibility_broker->provenance.team_id, "T");
}

TEST(ConfigFile, AMinimalFileKeepsTheDefaults) {
  const auto config = parse_config_file(
      R"({"tunnel_url": "ws://127.0.0.1:9/x", "state_path": "/s/runner-token",
          "station_v2": {"config_revision": 1, "chambers": [{"id": "00000000-0000-4000-8000-000000000002"}]}})");
  ASSERT_TRUE(config) << config.error().message;
  // Compared with a default-constructed policy instead of a literal, so changing the default image
  // does not break this test.
  EXPECT_EQ(config->sandbox.image, providers::SandboxPolicy{}.image);
  EXPECT_EQ(config->platform, "linux");
  EXPECT_FALSE(config->station_v2->availability);
  const auto& chamber = config->station_v2->chambers.front();
  // An absent section stays empty rather than turning into a policy filled with defaults, so
  // callers can tell "not configured" from "configured".
  EXPECT_FALSE(chamber.browser);
  EXPECT_FALSE(chamber.local_model);
  EXPECT_FALSE(chamber.computer);
}

TEST(ConfigFile, RefusesPoliciesTheDesktopWouldRefuse) {
  // Ends after a comma, so each tail supplies the remaining members and the closing brace of the
  // whole document.
  const std::string head =
      R"({"tunnel_url": "ws://127.0.0.1:9/x", "state_path": "/s/runner-token", )";
  // Leaves the Chamber object open after its id. A tail that follows it must close its own
  // section, then the Chamber, the array, station_v2 and the document, hence the run of brackets
  // }}]}} at the end.
  const std::string chamber = R"("station_v2": {"config_revision": 1, "chambers": [{"id": "00000000-0000-4000-8000-000000000002", )";
  const std::pair<const char*, std::string> cases[] = {
      {"plain-HTTP browser origin", chamber + R"("browser": {"allowed_origins": ["http://example.com"]}}]}})"},
      {"model off loopback",
       chamber + R"("local_model": {"endpoint": "http://10.0.0.1:11434", "model_id": "m", "model_digest": ")" +
           kHash + R"(", "max_context_tokens": 1, "max_output_tokens": 1}}]}})"},
      {"no window application", chamber + R"("computer": {"allowed_bundle_ids": []}}]}})"},
      {"empty sandbox image", R"("sandbox": {"image": ""}})"},
      {"negative time limit", R"("sandbox": {"timeout_ms": -1}})"},
      {"unknown container runtime", R"("sandbox": {"runtime": "lxc"}})"},
      {"availability not a policy", R"("station_v2": {"config_revision": 1, "availability": 3}})"},
  };
  for (const auto& [name, tail] : cases) {
    const auto config = parse_config_file(head + tail);
    ASSERT_FALSE(config) << name;
    // Only the common prefix is pinned; the wording after it is free to change.
    EXPECT_TRUE(config.error().message.starts_with("configuration file: ")) << name;
  }
}

// What sits at the path is refused at once when it is not a regular file of a configuration's
// size: a FIFO must not hold the start until something writes to it.
TEST(ConfigFile, ReadsOnlyARegularFileOfBoundedSize) {
  const testing::TempFolder folder;
  // The stream is a temporary, destroyed at the end of the statement, which flushes and closes the
  // file before anything reads it.
  const auto write = [](const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  write(folder / "config.json", full_file());
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder");
  // One byte over the limit, so a size check that is off by one would show here.
  write(folder / "huge.json", std::string(kMaxConfigFileBytes + 1, ' '));

  // The accepted file comes first, showing that reading from this folder works before the refusals
  // are examined.
  const auto regular = read_config_file(folder / "config.json");
  ASSERT_TRUE(regular) << regular.error().message;
  EXPECT_EQ(regular->install_token, "install");

  const std::pair<const char*, std::string> refused[] = {
      {"fifo", "not a regular file"},
      {"folder", "not a regular file"},
      {"huge.json", "larger than its limit of 1 MiB"},
      {"missing.json", "No such file or directory"},
  };
  for (const auto& [name, why] : refused) {
    // Run apart, so that a reader waiting on the FIFO fails the case instead of hanging the
    // program: a writer then lets it go.
    auto read = std::async(std::launch::async,
                           [&folder, name = name] { return read_config_file(folder / name); });
    // The launch policy above matters: a deferred task would never report ready here and would run
    // only inside get().
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Non-fatal, so control goes on to release the reader. Returning here instead would block in
      // the future's destructor, which waits for an async task to finish. Opening the FIFO for
      // writing completes the reader's pending open, and closing it gives the reader end of file.
      ADD_FAILURE() << name << ": the read waits";
      ::close(::open((folder / "fifo").c_str(), O_WRONLY | O_CLOEXEC));
    }
    const auto config = read.get();
    ASSERT_FALSE(config) << name;
    // The whole message is compared, path included, so the user learns which file was refused and
    // why; for the first case it ends in "/fifo: not a regular file".
    EXPECT_EQ(config.error().message,
              "cannot read the configuration file " + (folder / name).string() + ": " + why)
        << name;
  }
}

}  // namespace
}  // namespace tarno::chat_runner
