/*
 * Decides whether a stored configuration may run unattended, and reduces it to the owner text and
 * two hashes that identify it. validate_managed_config runs its checks from the top and returns at
 * the first failure, so later checks rely on what earlier ones established. Each Chamber is
 * examined on its own and against the Station-wide capability list, and the control origin must
 * already be stored in its normalised form. Nothing is kept between calls, but the workspace root
 * checks read the file system, so the same configuration can pass at one time and fail at another.
 */
#include "station/managed_service/managed_config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "json/white_space.hpp"
#include "runtime/whatwg_url.hpp"
#include "station/checks.hpp"
#include "station/runner/capability_tools.hpp"
#include "station/runner/reviewed_chambers.hpp"

namespace tarno::station::managed_service {
namespace {

namespace fs = std::filesystem;
using Kind = ManagedServiceErrorKind;
namespace whatwg = runtime::whatwg;

std::unexpected<ManagedServiceError> config_failure(Kind kind) {
  return std::unexpected(ManagedServiceError(kind));
}

bool is_loopback(const whatwg::UrlHost& host) {
  if (const auto* v4 = std::get_if<whatwg::Ipv4Host>(&host)) return (v4->address >> 24) == 127;
  if (const auto* v6 = std::get_if<whatwg::Ipv6Host>(&host))
    return v6->pieces == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  return false;
}

// Drops empty and "." parts, so "/srv/work/" and "/srv/./work" both give "/", "srv", "work". A
// ".." part is kept, which makes such a path differ from its canonical form.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path) {
    auto name = part.string();
    if (!name.empty() && name != ".") names.push_back(std::move(name));
  }
  return names;
}

// True only when the path names an existing folder directly. lstat refuses a link in the last
// place; the comparison with the canonical path also catches links in the parent folders and any
// "..".
bool root_is_canonical_folder(const std::string& text) {
  const fs::path root(text);
  if (!root.is_absolute()) return false;
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::error_code error;
  const auto canonical = fs::canonical(root, error);
  return !error && components(canonical) == components(root);
}

// Checks one Chamber; `index` must be within config.chambers. A paused Chamber goes through the
// same checks, apart from the Station-wide capability match.
bool chamber_passes(const LocalConfig& config, std::size_t index) {
  const auto& chamber = config.chambers[index];
  const auto& caps = chamber.capabilities;
  if (caps.empty()) return false;
  for (const auto& capability : caps) {
    if (!is_supported_capability(capability)) return false;
    // An active Chamber may not use a capability the Station list lacks. A paused one may, because
    // pausing it can leave its capabilities out of that list.
    if (!chamber.paused && (config.capabilities.empty() || !lists(config.capabilities, capability)))
      return false;
  }
  if (lists(caps, "browser.automate") && chamber.browser_origins.empty()) return false;
  if ((lists(caps, "computer.observe") || lists(caps, "computer.control")) &&
      chamber.application_scope.empty())
    return false;
  // The capability and the model setting must come together: a model without "model.local" is
  // refused just as the capability without an acceptable model is.
  if (lists(caps, "model.local")) {
    if (!chamber.local_model || !local_model_policy(*chamber.local_model)) return false;
  } else if (chamber.local_model) {
    return false;
  }
  if (chamber.data_egress == core::DataEgressMode::LocalFirst) return false;
  if (chamber.workspace_roots.empty()) return false;
  if (!std::ranges::all_of(chamber.workspace_roots, root_is_canonical_folder)) return false;
  // Looking only at later entries is enough to find a duplicate id, because the caller runs this
  // for every index: with equal ids at 0 and 2, the call for 0 finds the pair.
  for (std::size_t later = index + 1; later < config.chambers.size(); ++later)
    if (config.chambers[later].id == chamber.id) return false;
  return true;
}

}  // namespace

// Parses first and tests the parsed parts, so differences in spelling cannot slip past a text
// comparison. The result is rebuilt from the URL and never copied from the input.
std::expected<std::string, ManagedServiceError> normalize_control_origin(std::string_view text) {
  const auto url = whatwg::parse_url(text);
  if (!url || !url->host) return config_failure(Kind::InvalidControlOrigin);
  const bool secure = url->scheme == "wss";
  const bool local = url->scheme == "ws" && is_loopback(*url->host);
  if (!secure && !local) return config_failure(Kind::InvalidControlOrigin);
  if (!url->username.empty() || !url->password.empty()) return config_failure(Kind::InvalidControlOrigin);
  if (url->query || url->fragment) return config_failure(Kind::InvalidControlOrigin);
  if (url->opaque_path) return config_failure(Kind::InvalidControlOrigin);
  if (!(url->path.empty() || (url->path.size() == 1 && url->path[0].empty())))
    return config_failure(Kind::InvalidControlOrigin);
  auto origin = whatwg::serialize_origin(*url);
  if (origin == "null") return config_failure(Kind::InvalidControlOrigin);
  return origin;
}

std::expected<ManagedConfigBinding, ManagedServiceError> validate_managed_config(
    const LocalConfig& config, const core::StationId& expected) {
  if (config.version != kConfigVersion || !config.enabled || !config.activation_reviewed)
    return config_failure(Kind::OwnerReviewRequired);
  // The id has to be present, parse as a Station id and equal the expected one; all three failures
  // give the same error.
  if (!config.runner_id) return config_failure(Kind::StationMismatch);
  const auto runner = core::StationId::from_str(*config.runner_id);
  if (!runner || *runner != expected) return config_failure(Kind::StationMismatch);
  if (!std::holds_alternative<LocalAvailability::ManagedService>(config.availability.value))
    return config_failure(Kind::ManagedAvailabilityRequired);
  if (config.install_token) return config_failure(Kind::LongLivedCredentialRequired);
  // Trimming serves only to refuse a blank owner. The binding returned at the end carries the
  // stored text untrimmed.
  if (!config.owner_user_id || json::trim_unicode_white_space(*config.owner_user_id).empty())
    return config_failure(Kind::OwnerBindingMismatch);

  const auto summary = validate_reviewed_chambers(reviewed_chambers(config.chambers));
  if (!summary) return config_failure(Kind::InvalidLocalConfiguration);
  // The Station-wide list must summarise to exactly what the Chambers yield, so neither side can
  // be edited alone. Workspace roots belong to the Chambers, hence none are allowed at the top
  // level, and a revision of 0 is refused.
  if (capability_summary(config.capabilities) != *summary || !config.workspace_roots.empty() ||
      config.config_revision == 0 || config.availability_revision == 0 ||
      config.capabilities.empty())
    return config_failure(Kind::InvalidLocalConfiguration);
  if (!std::ranges::all_of(config.capabilities, is_supported_capability))
    return config_failure(Kind::InvalidLocalConfiguration);
  // Running processes directly on the host is allowed only while the Station is shared with nobody
  // else.
  if (config.sharing_mode != LocalSharingMode::OnlyMe &&
      lists(config.capabilities, "process.exec_host"))
    return config_failure(Kind::InvalidLocalConfiguration);
  if (config.chambers.empty()) return config_failure(Kind::InvalidLocalConfiguration);
  for (std::size_t i = 0; i < config.chambers.size(); ++i)
    if (!chamber_passes(config, i)) return config_failure(Kind::InvalidLocalConfiguration);
  // At least one Chamber must be active. all_of is true for an empty list too, but that case has
  // already been refused above.
  if (std::ranges::all_of(config.chambers, &LocalChamber::paused))
    return config_failure(Kind::InvalidLocalConfiguration);

  if (!config.control_origin) return config_failure(Kind::InvalidControlOrigin);
  auto origin = normalize_control_origin(*config.control_origin);
  if (!origin) return std::unexpected(std::move(origin.error()));
  if (*origin != *config.control_origin) return config_failure(Kind::InvalidControlOrigin);

  // Covers the whole configuration, so a change to any encoded field gives another binding even if
  // every check still passes.
  const auto config_hash = core::ContentHash::of_canonical(config);
  if (!config_hash) return config_failure(Kind::RecordEncodingFailed);
  return ManagedConfigBinding{*config.owner_user_id, *config_hash,
                              core::ContentHash::digest(*origin)};
}

}  // namespace tarno::station::managed_service
