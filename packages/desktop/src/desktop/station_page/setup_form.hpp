#pragma once

// The setup wizard's form model: its steps, and the pure functions that turn what the owner
// typed and switched into reviewed Chambers, an availability and a governed local model. Each
// failure is one sentence for the owner.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/organisation.hpp"
#include "chat_runner/providers/local_capability.hpp"
#include "core/availability/availability_policy.hpp"
#include "desktop/station_page/station_page_copy.hpp"
#include "station/config/local_config.hpp"
#include "station/runner/reviewed_chambers.hpp"

namespace tarno::api {
struct ServiceCallError;
}

namespace tarno::desktop::station_page {

using core::AvailabilityWeekday;
using station::LocalAvailability;
using station::LocalModelConfig;
using station::ReviewedChamber;
using ui::i18n::Lang;

// Whether the range holds the value (after the projection).
template <class R, class V, class P = std::identity>
bool contains(const R& range, const V& value, P projection = {}) {
  return std::ranges::find(range, value, projection) != std::ranges::end(range);
}

enum class SetupStep : std::uint8_t {
  Name,
  Chamber,
  Capabilities,
  DataHandling,
  Sharing,
  Availability,
  Review
};
inline constexpr std::size_t kSetupSteps = 7;
// One position on; Review stays Review.
SetupStep next_step(SetupStep step);
// One position back; Name stays Name.
SetupStep previous_step(SetupStep step);

// The eight capability switches of the Chamber in the form.
struct CapabilityFlags {
  bool read = false;
  bool write = false;
  bool host_shell = false;
  bool sandbox_shell = false;
  bool browser = false;
  bool observe = false;
  bool control = false;
  bool local_model = false;
  bool operator==(const CapabilityFlags&) const = default;
};

inline constexpr std::string_view kReadFiles = "filesystem.read";
inline constexpr std::string_view kWriteFiles = "filesystem.write";
inline constexpr std::string_view kHostShell = "process.exec_host";
inline constexpr std::string_view kSandboxShell = "process.exec_sandboxed";
inline constexpr std::string_view kBrowser = "browser.automate";
inline constexpr std::string_view kObserve = "computer.observe";
inline constexpr std::string_view kControl = "computer.control";
inline constexpr std::string_view kLocalModel = "model.local";

inline constexpr std::string_view kDefaultModelEndpoint = "http://127.0.0.1:11434/";
inline constexpr std::string_view kDefaultContextTokens = "32768";
inline constexpr std::string_view kDefaultOutputTokens = "4096";

// The names of the switched-on capabilities, read files first and the local model last.
std::vector<std::string> selected_capabilities(const CapabilityFlags& flags);
// The switches a capability list sets (exact names).
CapabilityFlags capability_flags(const std::vector<std::string>& capabilities);

// The status line under a capability that needs the account's flag and a local check.
std::string_view capability_status(const station_copy::StationCopy& copy, bool account_flag,
                                   const chat_runner::providers::LocalCapabilityStatus* status);

// "H:M" with an optional single "+" before each part, hour below 24 and minute below 60; the
// text is not trimmed.
std::optional<std::uint16_t> parse_local_minute(std::string_view text);
// "09:00" for 540.
std::string format_local_minute(std::uint32_t minute);

// App open when not scheduled; else the schedule of one window per day, or the first failing
// check's message in `lang`.
std::expected<LocalAvailability, std::string> availability_from_form(
    Lang lang, bool scheduled, std::string_view timezone, std::span<const AvailabilityWeekday> days,
    std::string_view start, std::string_view end);

ReviewedChamber blank_reviewed_chamber();
// Replaces the Chamber with the same id in place, or appends it.
std::vector<ReviewedChamber> upsert_reviewed_chamber(std::vector<ReviewedChamber> chambers,
                                                     ReviewedChamber chamber);

// The text's lines, trimmed, without empty ones, in text order (the browser origins).
std::vector<std::string> trimmed_lines(std::string_view text);
// The trimmed lines sorted byte-wise without repeats.
std::vector<std::string> application_scope_from_input(std::string_view text);
bool application_scope_is_valid(std::string_view text);

// The governed local model the five fields make, checked by its policy; the messages are
// English in every language.
std::expected<LocalModelConfig, std::string> local_model_config_from_form(std::string endpoint,
                                                                          std::string model_id,
                                                                          std::string digest,
                                                                          std::string context,
                                                                          std::string output);

std::string clean_server_error(const api::ServiceCallError& error);

// The list with `id` taken out, or put in and sorted byte-wise without repeats.
std::vector<std::string> toggle_user_id(std::vector<std::string> ids, const std::string& id);
// The same for a day, Monday first.
std::vector<AvailabilityWeekday> toggle_day(std::vector<AvailabilityWeekday> days,
                                            AvailabilityWeekday day);

// The members without the Station's owner (all of them when no owner is recorded).
std::vector<api::MemberView> members_without_owner(const std::vector<api::MemberView>& members,
                                                   const std::optional<std::string>& owner);

// False when another saved Chamber's trimmed name equals the trimmed `name`, ASCII letters
// in either case.
bool chamber_name_unique(const std::vector<ReviewedChamber>& saved, const core::ChamberId& id,
                         std::string_view name);
// False when a folder equals, lies inside or contains a folder of another saved Chamber,
// compared component by component.
bool folders_disjoint(const std::vector<ReviewedChamber>& saved, const core::ChamberId& id,
                      const std::vector<std::filesystem::path>& roots);

// Unicode White_Space off both ends (`json::trim_unicode_white_space`).
std::string_view trim_text(std::string_view text);

// "model · 0123456789ab…": the digest trimmed and without its "sha256:" prefixes.
std::string pinned_model_summary(const LocalModelConfig& model);

}  // namespace tarno::desktop::station_page
