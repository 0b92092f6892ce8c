/*
 * Turns a confirmed pairing into a stored credential and a fresh local configuration, and works
 * out the platform and default name of this computer. Installing checks the request, encodes it,
 * writes the credential to the operating system's store, reads it back, and only then saves the
 * reset configuration. The station id is the key that joins the two stores, so it is both the
 * credential's name and the saved runner_id. The host name helpers are independent of pairing and
 * end in a name built from the platform.
 */
#include "station/runner/pairing.hpp"

#include <unistd.h>

#include <array>

#include "chat_runner/tools/lossy_text.hpp"
#include "core/domain/base64url.hpp"
#include "core/domain/identifiers.hpp"
#include "json/record.hpp"
#include "json/white_space.hpp"
#include "json/write.hpp"
#include "station/checks.hpp"
#include "station/config/config_file.hpp"
#include "station/credentials/native_token_store.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {
namespace {

constexpr auto kIntendedStation = json::record<IntendedStation>(
    "IntendedStationView", json::field("station_id", &IntendedStation::station_id),
    json::field("station_name", &IntendedStation::station_name),
    json::field("expected_platform", &IntendedStation::expected_platform),
    json::field("protocol_version", &IntendedStation::protocol_version));

// The JSON form of the credential: the intended station is nested as an object of its own beside
// the id and the code.
struct PairingCredential {
  std::string pairing_id;
  std::string human_code;
  IntendedStation intended_station;
};
TARNO_JSON_DECLARE(PairingCredential);
constexpr auto kPairingCredential = json::record<PairingCredential>(
    "PairingCredential", json::field("pairing_id", &PairingCredential::pairing_id),
    json::field("human_code", &PairingCredential::human_code),
    json::field("intended_station", &PairingCredential::intended_station));
TARNO_JSON_RECORD(PairingCredential, kPairingCredential)

// Every trailing repetition of `suffix`.
void strip_repeated(std::string& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
}

}  // namespace

TARNO_JSON_RECORD(IntendedStation, kIntendedStation)

std::expected<std::string, RunnerError> encode_pairing_credential(std::string_view pairing_id,
                                                                  std::string_view human_code,
                                                                  const IntendedStation& intended) {
  // Blank values are caught ahead of the UUID test so that an empty pairing id gets its own
  // message.
  if (blank(pairing_id)) return fail("Station pairing ID is empty");
  if (blank(human_code)) return fail("Station pairing code is empty");
  if (intended.protocol_version != 2) return fail("Station pairing requires protocol v2");
  if (!core::parse_uuid(pairing_id)) return fail("Station pairing ID is invalid");
  if (!core::parse_uuid(intended.station_id)) return fail("paired Station identity is invalid");
  const auto json = json::to_text(
      PairingCredential{std::string(pairing_id), std::string(human_code), intended});
  if (!json) return std::unexpected(with_cause("encode Station pairing credential", json.error().text()));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(json->data());
  // Only the JSON bytes are base64url encoded; the prefix stays readable in front of them.
  return "sp2." + core::base64url_encode(std::span(bytes, json->size()));
}

std::expected<LocalConfig, RunnerError> install_confirmed_pairing_in(
    const std::filesystem::path& folder, std::string_view owner_user_id,
    std::string_view pairing_id, std::string_view human_code, const IntendedStation& intended) {
  // A pairing that names no platform is accepted on either system.
  if (intended.expected_platform && *intended.expected_platform != detect_platform())
    return fail("pairing was created for a different operating system");
  const auto station = core::StationId::from_str(intended.station_id);
  if (!station) return fail("paired Station identity is invalid");
  // The parsed id's text is used from here on, not the caller's spelling, so the store entry and
  // runner_id always agree.
  const auto key = station->to_string();
  auto credential = encode_pairing_credential(pairing_id, human_code, intended);
  if (!credential) return std::unexpected(std::move(credential.error()));

  auto config = load_config(folder);
  if (!config) return std::unexpected(std::move(config.error()));
  // Pairing the same station again skips this step; only a different earlier identity is cleared,
  // and that happens before the new credential is stored.
  if (config->runner_id && *config->runner_id != key) clear_runner_identity(folder, *config);

  if (auto stored = store_native_install_token(key, *credential); !stored)
    return std::unexpected(std::move(stored.error()));
  auto read_back = load_native_install_token(key);
  if (!read_back) return std::unexpected(std::move(read_back.error()));
  // An entry that is missing on reading back also compares unequal, so both a lost and an altered
  // credential stop here, before the configuration is saved.
  if (*read_back != *credential)
    return fail("operating-system credential store did not verify the Station pairing");

  config->version = kConfigVersion;
  // The new pairing starts switched off and unreviewed, and the lines below drop the folders,
  // Chambers and shared users of the earlier setup, so nothing granted before carries over.
  config->enabled = false;
  config->activation_reviewed = false;
  config->station_name = std::string(json::trim_unicode_white_space(intended.station_name));
  config->runner_id = key;
  config->owner_user_id = std::string(owner_user_id);
  // The credential now lives in the operating system's store, so the configuration file must not
  // hold a token too.
  config->install_token.reset();
  config->workspace_roots.clear();
  config->chambers.clear();
  config->sharing_mode = LocalSharingMode::OnlyMe;
  config->config_revision = 0;
  config->shared_user_ids.clear();
  config->availability = LocalAvailability{};
  // Availability starts at revision 1, the lowest the runner assembly uses, whereas the
  // configuration's own revision starts at 0.
  config->availability_revision = 1;
  config->control_origin.reset();
  // If the save fails, the credential just stored would have no configuration that refers to it,
  // so it is deleted. The result of that deletion is ignored in favour of the save error, which is
  // the cause the caller needs.
  if (auto saved = save_config(folder, *config); !saved) {
    (void)delete_native_token(key);
    return std::unexpected(std::move(saved.error()));
  }
  return std::move(*config);
}

std::expected<LocalConfig, RunnerError> install_confirmed_pairing(std::string_view owner_user_id,
                                                                  std::string_view pairing_id,
                                                                  std::string_view human_code,
                                                                  const IntendedStation& intended) {
  if (intended.expected_platform && *intended.expected_platform != detect_platform())
    return fail("pairing was created for a different operating system");
  if (!core::StationId::from_str(intended.station_id)) return fail("paired Station identity is invalid");
  // The encoded text is thrown away; this call only checks the request, so that a bad one fails
  // before the configuration folder is looked up. The function called at the end encodes it again.
  if (auto credential = encode_pairing_credential(pairing_id, human_code, intended); !credential)
    return std::unexpected(std::move(credential.error()));
  const auto folder = config_dir();
  if (!folder) return fail(kNoConfigDir);
  return install_confirmed_pairing_in(*folder, owner_user_id, pairing_id, human_code, intended);
}

// Chosen when the program is built: any target other than Apple's reports "linux".
std::string_view detect_platform() {
#ifdef __APPLE__
  return "macos";
#else
  return "linux";
#endif
}

std::optional<std::string> friendly_hostname(std::optional<std::span<const char>> host) {
  if (!host) return std::nullopt;
  // Trimming gives a view, so the copy into a std::string has to happen in this same expression,
  // while the temporary text still exists.
  auto text = std::string(
      json::trim_unicode_white_space(chat_runner::tools::lossy_utf8(std::string(host->begin(), host->end()))));
  // Each suffix is removed as often as it repeats, in this order: "mac.lan.local" loses ".local",
  // then ".lan", and becomes "mac". A name made only of suffixes, such as ".local", ends up empty
  // and yields no name.
  strip_repeated(text, ".local");
  strip_repeated(text, ".lan");
  strip_repeated(text, ".");
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> system_hostname() {
  std::array<char, 256> buffer{};
  // One byte less than the buffer is offered, so the last zero stays in place and the text is
  // terminated even if a long name is cut off.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  return std::string(buffer.data());
}

std::string default_runner_name() {
  const auto host = system_hostname();
  // The span looks into `host`, which must therefore live until the friendly name has been made.
  std::optional<std::span<const char>> bytes;
  if (host) bytes = std::span<const char>(host->data(), host->size());
  if (auto name = friendly_hostname(bytes)) return *name;
  // Used when the host name cannot be read or nothing is left of it, giving for example "linux
  // desktop".
  return std::string(detect_platform()) + " desktop";
}

}  // namespace tarno::station
