/*
 * Turns a JSON configuration file into a RunnerConfig. read_config_file reads the bytes under a
 * size cap, passes them to parse_config_file and wipes them afterwards. The parser walks the
 * top-level object and gives nested objects to one builder per section, all of which rest on the
 * small typed readers defined first. Readers and builders return plain values and throw Invalid at
 * the first bad one; parse_config_file catches it and returns a RunnerError. A null member counts
 * as absent, and top-level keys that are not asked for pass without an error.
 */
#include "chat_runner/config/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "chat_runner/providers/computer/accessibility_broker_policy.hpp"
#include "files/descriptor_io.hpp"
#include "files/unique_fd.hpp"
#include "json/read.hpp"

namespace tarno::chat_runner {
namespace {

using Json = nlohmann::json;

// Internal to the parse: it carries the message from a nested reader up to the catch in
// parse_config_file, so the builders need no error plumbing of their own.
struct Invalid {
  std::string message;
};

// The pointer leads into `object`, so it is valid while the parsed document lives. Treating null
// as absent here gives the same meaning to `"image": null` and to no "image" at all.
const Json* member(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Missing and wrongly typed members share one message. An empty string is text and passes.
std::string text(const Json& object, std::string_view name) {
  const auto* value = member(object, name);
  if (!value || !value->is_string()) throw Invalid{"\"" + std::string(name) + "\" must be text"};
  return value->get<std::string>();
}

// Absence alone gives nullopt: a present member of the wrong type, such as `"image": 5`, still
// throws instead of falling back to the default.
std::optional<std::string> optional_text(const Json& object, std::string_view name) {
  if (!member(object, name)) return std::nullopt;
  return text(object, name);
}

template <class Id>
Id id(const Json& object, std::string_view name) {
  auto parsed = Id::from_str(text(object, name));
  if (!parsed) throw Invalid{"\"" + std::string(name) + "\" must be a UUID"};
  return *parsed;
}

// An absent list reads as empty, so a caller cannot tell the two apart. One item that is not text
// rejects the whole list; order and duplicates are kept.
std::vector<std::string> texts(const Json& object, std::string_view name) {
  std::vector<std::string> out;
  const auto* list = member(object, name);
  if (!list) return out;
  if (!list->is_array()) throw Invalid{"\"" + std::string(name) + "\" must be a list"};
  for (const auto& item : *list) {
    if (!item.is_string()) throw Invalid{"\"" + std::string(name) + "\" must hold texts"};
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Null means the section is absent. An empty object `{}` is present, so its builder runs and
// applies its own defaults and required fields.
const Json* object_member(const Json& object, std::string_view name) {
  const auto* value = member(object, name);
  if (value && !value->is_object()) throw Invalid{"\"" + std::string(name) + "\" must be an object"};
  return value;
}

// A member in the form the system's own record reader takes (hashes, keys, policies).
template <class T>
T record(const Json& object, std::string_view name) {
  const auto* value = member(object, name);
  if (!value) throw Invalid{"\"" + std::string(name) + "\" is missing"};
  // from_text takes JSON text, so the parsed member is written out again for it.
  auto read = tarno::json::from_text<T>(value->dump());
  if (!read) throw Invalid{"\"" + std::string(name) + "\": " + read.error().message};
  return std::move(*read);
}

template <class Number>
std::optional<Number> optional_number(const Json& object, std::string_view name) {
  const auto* value = member(object, name);
  if (!value) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Number>::max());
  // The parser stores negative numbers as signed and 5.0 as a float, so both fail the type test.
  // The range is compared in 64 bits before the cast, which would otherwise cut the value: for
  // uint32_t, 4294967295 passes and 4294967296 is refused.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > kMax)
    throw Invalid{"\"" + std::string(name) + "\" must be a number from 0 to " +
                  std::to_string(std::numeric_limits<Number>::max())};
  return static_cast<Number>(value->get<std::uint64_t>());
}

template <class Number>
Number number(const Json& object, std::string_view name) {
  const auto value = optional_number<Number>(object, name);
  // This tests presence, not the value: a given 0 is returned as 0.
  if (!value) throw Invalid{"\"" + std::string(name) + "\" is missing"};
  return *value;
}

// The optional keeps an explicit false apart from a missing flag. Callers test for presence and
// then assign, so false in the file overrides a default of true.
std::optional<bool> optional_flag(const Json& object, std::string_view name) {
  const auto* value = member(object, name);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw Invalid{"\"" + std::string(name) + "\" must be true or false"};
  return value->get<bool>();
}

std::optional<std::chrono::milliseconds> optional_ms(const Json& object, std::string_view name) {
  // Read as a signed 64-bit number so that the upper bound fits the signed count of milliseconds;
  // negative durations are refused by optional_number.
  const auto value = optional_number<std::int64_t>(object, name);
  if (!value) return std::nullopt;
  return std::chrono::milliseconds(*value);
}

providers::ContainerRuntimeKind runtime_kind(const std::string& name) {
  if (name == "docker") return providers::ContainerRuntimeKind::Docker;
  if (name == "podman") return providers::ContainerRuntimeKind::Podman;
  throw Invalid{"a container runtime is \"docker\" or \"podman\""};
}

// {"image", "runtime": "auto" | "docker" | "podman" | {"executable", "kind"}, "timeout_ms",
//  "probe_timeout_ms", "memory_bytes", "cpu_millis", "pids_limit", "network_enabled",
//  "workspace_writable", "read_only_root"}; what is left out keeps its default.
providers::SandboxPolicy sandbox(const Json& object) {
  providers::SandboxPolicy out;
  if (auto image = optional_text(object, "image")) out.image = std::move(*image);
  // Read with member rather than object_member, because both text and an object are valid here.
  if (const auto* runtime = member(object, "runtime")) {
    if (runtime->is_string()) {
      const auto name = runtime->get<std::string>();
      // "auto" must be tested before runtime_kind, which knows the two real runtimes and throws on
      // other names.
      if (name == "auto") out.runtime = {};
      else if (runtime_kind(name) == providers::ContainerRuntimeKind::Docker)
        out.runtime.choice = providers::ContainerRuntimePreference::Choice::Docker;
      else
        out.runtime.choice = providers::ContainerRuntimePreference::Choice::Podman;
    } else if (runtime->is_object()) {
      out.runtime = providers::ContainerRuntimePreference::executable(
          text(*runtime, "executable"), runtime_kind(text(*runtime, "kind")));
    } else {
      throw Invalid{"\"runtime\" must be text or an object"};
    }
  }
  if (auto ms = optional_ms(object, "timeout_ms")) out.timeout = *ms;
  if (auto ms = optional_ms(object, "probe_timeout_ms")) out.probe_timeout = *ms;
  if (auto n = optional_number<std::uint64_t>(object, "memory_bytes")) out.memory_bytes = *n;
  if (auto n = optional_number<std::uint32_t>(object, "cpu_millis")) out.cpu_millis = *n;
  if (auto n = optional_number<std::uint32_t>(object, "pids_limit")) out.pids_limit = *n;
  if (auto flag = optional_flag(object, "network_enabled")) out.network_enabled = *flag;
  if (auto flag = optional_flag(object, "workspace_writable")) out.workspace_writable = *flag;
  if (auto flag = optional_flag(object, "read_only_root")) out.read_only_root = *flag;
  // Validation comes last so that it sees the final mix of defaults and values from the file.
  if (auto valid = out.validate(); !valid) throw Invalid{"\"sandbox\": " + valid.error().message()};
  return out;
}

providers::BrowserBrokerPolicy browser_broker(const Json& object) {
  providers::BrowserBrokerPolicy out;
  out.helper_path = text(object, "helper_path");
  out.trusted_key = record<core::SigningKeyMetadata>(object, "trusted_key");
  out.helper_hash = record<core::ContentHash>(object, "helper_hash");
  out.max_egress_bytes = number<std::uint64_t>(object, "max_egress_bytes");
  out.max_session_ms = number<std::uint64_t>(object, "max_session_ms");
  // object_member returns null for a missing section, and the reads below dereference it, so this
  // required section needs its own check.
  const auto* runtime = object_member(object, "runtime");
  if (!runtime) throw Invalid{"\"runtime\" is missing"};
  out.runtime.node_executable = text(*runtime, "node_executable");
  out.runtime.node_hash = record<core::ContentHash>(*runtime, "node_hash");
  out.runtime.daemon_script = text(*runtime, "daemon_script");
  out.runtime.daemon_hash = record<core::ContentHash>(*runtime, "daemon_hash");
  out.runtime.chromium_executable = text(*runtime, "chromium_executable");
  out.runtime.chromium_hash = record<core::ContentHash>(*runtime, "chromium_hash");
  return out;
}

// {"allowed_origins", "storage_root", "daemon_name", "node_command", "command_timeout_ms",
//  "visible_browser", "broker"}; the sessions' folder is by default beside the state file.
providers::BrowserPolicy browser(const Json& object, const std::filesystem::path& sessions) {
  // The origins go in first because the policy is built from them; a missing list reaches create
  // as an empty one. The settings below then replace defaults on the finished policy.
  auto made = providers::BrowserPolicy::create(texts(object, "allowed_origins"));
  if (!made) throw Invalid{"\"browser\": " + made.error().message()};
  auto out = std::move(*made).with_storage_root(
      optional_text(object, "storage_root").transform([](std::string p) {
        return std::filesystem::path(std::move(p));
      }).value_or(sessions));
  if (auto name = optional_text(object, "daemon_name")) out.daemon_name = std::move(*name);
  if (auto command = optional_text(object, "node_command")) out.node_command = std::move(*command);
  if (auto ms = optional_ms(object, "command_timeout_ms")) out.command_timeout = *ms;
  if (auto flag = optional_flag(object, "visible_browser")) out.visible_browser = *flag;
  if (const auto* broker = object_member(object, "broker")) out.broker = browser_broker(*broker);
  return out;
}

// {"endpoint", "model_id", "model_digest", "max_context_tokens", "max_output_tokens"}.
providers::LocalModelPolicy local_model(const Json& object) {
  // All five fields are required, and a bad one throws before ollama is called. Arguments have no
  // fixed evaluation order, so with several bad fields the one reported may vary.
  auto made = providers::LocalModelPolicy::ollama(
      text(object, "endpoint"), text(object, "model_id"),
      record<core::ContentHash>(object, "model_digest"),
      number<std::uint32_t>(object, "max_context_tokens"),
      number<std::uint32_t>(object, "max_output_tokens"));
  if (!made) throw Invalid{"\"local_model\": " + made.error().message()};
  return std::move(*made);
}

// {"allowed_bundle_ids", "storage_root", "accessibility_broker": {"helper_path", "signing_key",
//  "provenance": {"team_id", "signing_identifier", "designated_requirement_hash"},
//  "helper_sha256"}}; the captures' folder is by default beside the state file.
providers::ComputerPolicy computer(const Json& object, const std::filesystem::path& captures) {
  providers::ComputerPolicy policy;
  policy.storage_root = optional_text(object, "storage_root").value_or(captures.string());
  if (const auto* broker = object_member(object, "accessibility_broker")) {
    providers::AccessibilityBrokerPolicy helper;
    helper.helper_path = text(*broker, "helper_path");
    helper.signing_key = record<core::SigningKeyMetadata>(*broker, "signing_key");
    helper.provenance = record<providers::AccessibilityHelperProvenance>(*broker, "provenance");
    helper.helper_sha256 = record<core::ContentHash>(*broker, "helper_sha256");
    policy.accessibility_broker = std::move(helper);
  }
  auto made = providers::ComputerPolicy::with_allowed_bundle_ids(
      std::move(policy), texts(object, "allowed_bundle_ids"));
  if (!made) throw Invalid{"\"computer\": " + made.error().message()};
  return std::move(*made);
}

LocalChamberConfig chamber(const Json& object, const std::filesystem::path& folder) {
  LocalChamberConfig out;
  out.id = id<core::ChamberId>(object, "id");
  for (auto& root : texts(object, "roots")) out.roots.emplace_back(std::move(root));
  out.allowed_tools = texts(object, "allowed_tools");
  if (const auto mode = optional_text(object, "data_egress")) {
    // The reader expects JSON text, so the bare mode gets its quotes back: foo becomes "foo".
    auto read = tarno::json::from_text<core::DataEgressMode>("\"" + *mode + "\"");
    if (!read) throw Invalid{"\"data_egress\" is not a data egress mode"};
    out.data_egress = *read;
  }
  // The id names a subfolder, which keeps the default folders of chambers with different ids
  // apart. With the state file at /srv/s/state.json, browser sessions go to
  // /srv/s/browser-sessions/ followed by the id.
  const auto own = out.id.to_string();
  if (const auto* policy = object_member(object, "browser"))
    out.browser = browser(*policy, folder / "browser-sessions" / own);
  if (const auto* policy = object_member(object, "local_model")) out.local_model = local_model(*policy);
  if (const auto* policy = object_member(object, "computer"))
    out.computer = computer(*policy, folder / "computer-captures" / own);
  return out;
}

StationV2Config station_v2(const Json& object, const std::filesystem::path& folder) {
  StationV2Config out;
  out.pairing_credential = optional_text(object, "pairing_credential");
  const auto* revision = member(object, "config_revision");
  if (!revision || !revision->is_number_unsigned())
    throw Invalid{"\"config_revision\" must be a positive number"};
  out.config_revision = revision->get<std::uint64_t>();
  // id throws on a missing member, so the presence test is what makes this field optional; the
  // owner and the availability below work the same way.
  if (member(object, "station_id")) out.station_id = id<core::StationId>(object, "station_id");
  if (member(object, "owner_user_id")) out.owner_user_id = id<core::Uuid>(object, "owner_user_id");
  if (const auto* chambers = member(object, "chambers")) {
    if (!chambers->is_array()) throw Invalid{"\"chambers\" must be a list"};
    for (const auto& item : *chambers) {
      if (!item.is_object()) throw Invalid{"\"chambers\" must hold objects"};
      out.chambers.push_back(chamber(item, folder));
    }
  }
  if (member(object, "availability"))
    out.availability = record<core::StationAvailabilityPolicy>(object, "availability");
  return out;
}

}  // namespace

std::expected<RunnerConfig, RunnerError> parse_config_file(std::string_view body) {
  // The false argument turns parse exceptions off: malformed or empty input comes back as a
  // discarded value, which the next test refuses.
  const auto document = Json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object())
    return std::unexpected(RunnerError{"the configuration file is not a JSON object"});
  try {
    RunnerConfig config;
    config.tunnel_url = text(document, "tunnel_url");
    // Must be read before the "station_v2" section, whose default folders are placed in this
    // path's parent.
    config.state_path = text(document, "state_path");
    config.install_token = optional_text(document, "install_token");
    config.platform = optional_text(document, "platform").value_or("linux");
    if (const auto* sandboxed = member(document, "sandbox_enabled")) {
      if (!sandboxed->is_boolean()) throw Invalid{"\"sandbox_enabled\" must be true or false"};
      config.sandbox_enabled = sandboxed->get<bool>();
    }
    // Clearing first drops whatever roots RunnerConfig starts with, so the result is exactly the
    // file's list, and empty if the file has none.
    config.workspace_roots.clear();
    for (auto& root : texts(document, "workspace_roots")) config.workspace_roots.emplace_back(root);
    config.allowed_tools = texts(document, "allowed_tools");
    if (const auto* policy = object_member(document, "sandbox")) config.sandbox = sandbox(*policy);
    if (const auto* v2 = object_member(document, "station_v2"))
      config.station_v2 = station_v2(*v2, config.state_path.parent_path());
    return config;
  } catch (const Invalid& invalid) {
    return std::unexpected(RunnerError{"configuration file: " + invalid.message});
  }
}

std::expected<RunnerConfig, RunnerError> read_config_file(const std::filesystem::path& path) {
  const auto cannot_read = [&](std::string_view why) {
    return std::unexpected(RunnerError{"cannot read the configuration file " + path.string() +
                                       ": " + std::string(why)});
  };
  // Not blocking: a FIFO in the file's place is refused at once instead of holding the start
  // until a writer comes.
  files::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return cannot_read(std::strerror(errno));
  struct stat info {};
  // The open descriptor is checked, not the path, so the file that was checked is the one read. A
  // directory can be opened for reading and is refused here too.
  if (::fstat(file.get(), &info) != 0) return cannot_read(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return cannot_read("not a regular file");
  auto body = files::read_all(file.get(), kMaxConfigFileBytes);
  if (!body)
    return cannot_read(body.error() == EFBIG ? "larger than its limit of 1 MiB"
                                             : std::strerror(body.error()));
  // The result is held instead of returned at once, so that the wipe runs after a failed parse as
  // well. The parsed texts are copies and survive it.
  auto config = parse_config_file(*body);
  // The file may hold an install token.
  files::wipe(*body);
  return config;
}

}  // namespace tarno::chat_runner
