/*
 * Holds the setup wizard's rules as functions that take values and return new ones, without
 * touching the page's signals. Text from the form passes through trimming and strict parsing into
 * capability names, schedules, application ids and model settings, and a failed parse comes back
 * as an empty optional or an error text. Other functions go the opposite way, turning stored
 * values into flags and display text. The rest edit or compare lists of Chambers, people and days,
 * with Chambers matched by id.
 */
#include "desktop/station_page/setup_form.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "api/service_call_error.hpp"
#include "json/white_space.hpp"
#include "station/runner/capability_tools.hpp"

namespace tarno::desktop::station_page {

// Stays on the last step instead of running past it. The arithmetic relies on the steps being
// numbered from zero without gaps.
SetupStep next_step(SetupStep step) {
  const auto at = static_cast<std::size_t>(step);
  return at + 1 < kSetupSteps ? static_cast<SetupStep>(at + 1) : step;
}

SetupStep previous_step(SetupStep step) {
  const auto at = static_cast<std::size_t>(step);
  return at == 0 ? step : static_cast<SetupStep>(at - 1);
}

namespace {

struct Switch {
  bool CapabilityFlags::*flag;
  std::string_view name;
};
// The single table behind both directions of the flag and name conversion. A new capability needs
// a row here, or its flag is neither written out nor read back. The row order is also the order of
// the names in the result.
constexpr std::array<Switch, 8> kSwitches{{
    {&CapabilityFlags::read, kReadFiles},
    {&CapabilityFlags::write, kWriteFiles},
    {&CapabilityFlags::host_shell, kHostShell},
    {&CapabilityFlags::sandbox_shell, kSandboxShell},
    {&CapabilityFlags::browser, kBrowser},
    {&CapabilityFlags::observe, kObserve},
    {&CapabilityFlags::control, kControl},
    {&CapabilityFlags::local_model, kLocalModel},
}};

// An optional "+" and digits only, at most `max`.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Rejects signs, spaces and a second "+" before the conversion, so "++5" and "5 " both fail.
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for the type is an error, not a wrapped number: "70000" as a 16-bit value
  // gives none.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Folds only A to Z, so "Work" equals "WORK" while accented letters must match byte for byte.
// Texts of different length are never equal.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Whether `a` equals `b` or lies inside it, component by component.
bool within(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Normalizing works on the text alone, so "." and ".." are resolved without reading the disk and
  // the folders need not exist.
  const auto ra = a.lexically_normal().relative_path();
  const auto rb = b.lexically_normal().relative_path();
  // The root is compared separately because the relative parts drop it; without this, the same
  // folder names on two Windows drives would match.
  if (a.root_path() != b.root_path()) return false;
  auto ia = ra.begin();
  // Walks all of `b` and needs each component at the same place in `a`. "/home/u/a" is within
  // "/home/u", but "/home/ub" is not, which a plain prefix test would get wrong. If `b` is the
  // root itself there is nothing to walk, and any path under the same root is inside.
  for (auto ib = rb.begin(); ib != rb.end(); ++ib) {
    if (ib->empty()) continue;  // a trailing separator
    if (ia == ra.end() || *ia != *ib) return false;
    ++ia;
  }
  return true;
}

struct AvailabilityMessages {
  std::string_view timezone;
  std::string_view days;
  std::string_view times;
};
// Indexed by the language's ordinal, so the rows must keep the order of the Lang enumeration, and
// a new language needs a row here.
constexpr std::array<AvailabilityMessages, 7> kAvailabilityMessages{{
    {"Enter an IANA timezone such as Europe/Amsterdam.", "Choose at least one schedule day.",
     "Choose valid start and end times."},
    {"Saisissez un fuseau IANA, par exemple Europe/Paris.", "Choisissez au moins un jour.",
     "Choisissez des heures de début et de fin valides."},
    {"Geben Sie eine IANA-Zeitzone wie Europe/Berlin ein.", "Wählen Sie mindestens einen Tag.",
     "Wählen Sie gültige Start- und Endzeiten."},
    {"Introduce una zona IANA, por ejemplo Europe/Madrid.", "Elige al menos un día.",
     "Elige horas de inicio y fin válidas."},
    {"Inserisci un fuso IANA, ad esempio Europe/Rome.", "Scegli almeno un giorno.",
     "Scegli orari di inizio e fine validi."},
    {"Wpisz strefę IANA, na przykład Europe/Warsaw.", "Wybierz co najmniej jeden dzień.",
     "Wybierz prawidłowe godziny początku i końca."},
    {"Voer een IANA-tijdzone in, zoals Europe/Amsterdam.", "Kies minstens één dag.",
     "Kies geldige start- en eindtijden."},
}};

}  // namespace

std::string_view trim_text(std::string_view text) {
  return json::trim_unicode_white_space(text);
}

std::vector<std::string> selected_capabilities(const CapabilityFlags& flags) {
  std::vector<std::string> names;
  for (const auto& s : kSwitches)
    if (flags.*s.flag) names.emplace_back(s.name);
  return names;
}

// A name outside the table sets no flag, so it is lost when the flags are turned back into names.
CapabilityFlags capability_flags(const std::vector<std::string>& capabilities) {
  CapabilityFlags flags;
  for (const auto& s : kSwitches) flags.*s.flag = contains(capabilities, s.name);
  return flags;
}

// The account flag is asked first, so a ready capability still shows as not enabled when the
// account lacks it. A null status counts as needing a fix.
std::string_view capability_status(const station_copy::StationCopy& copy, bool account_flag,
                                   const chat_runner::providers::LocalCapabilityStatus* status) {
  if (!account_flag) return copy.health_not_enabled;
  if (status != nullptr && status->ready) return copy.health_ready;
  return copy.health_needs_fix;
}

// Splits at the first colon and needs a number on both sides. "9:05" gives 9 * 60 + 5 = 545, while
// "9:" and "9:05:30" give none, the latter because "05:30" is not all digits.
std::optional<std::uint16_t> parse_local_minute(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hour = parse_unsigned<std::uint16_t>(text.substr(0, colon));
  const auto minute = parse_unsigned<std::uint16_t>(text.substr(colon + 1));
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
  return static_cast<std::uint16_t>(*hour * 60 + *minute);
}

// Pads both parts to two digits, so 545 gives "09:05". It does not wrap at midnight: 1440 would
// give "24:00", so callers reduce the value first.
std::string format_local_minute(std::uint32_t minute) {
  const auto two = [](std::uint32_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return two(minute / 60) + ":" + two(minute % 60);
}

std::expected<LocalAvailability, std::string> availability_from_form(
    Lang lang, bool scheduled, std::string_view timezone, std::span<const AvailabilityWeekday> days,
    std::string_view start, std::string_view end) {
  // With the schedule off, the other fields are not looked at, so leftover invalid times cannot
  // block the form.
  if (!scheduled) return LocalAvailability{LocalAvailability::AppOpen{}};
  const auto& messages = kAvailabilityMessages[ui::i18n::ordinal(lang)];
  const auto zone = trim_text(timezone);
  if (zone.empty()) return std::unexpected(std::string(messages.timezone));
  if (days.empty()) return std::unexpected(std::string(messages.days));
  const auto from = parse_local_minute(start);
  const auto to = parse_local_minute(end);
  if (!from || !to) return std::unexpected(std::string(messages.times));
  // An end at or before the start means the next day: 22:00 to 06:00 is 360 - 1320 + 1440 = 480
  // minutes. Equal times give 1440, a full day.
  const auto duration = static_cast<std::uint16_t>(*to > *from ? *to - *from : *to - *from + 1440);
  std::vector<AvailabilityWeekday> sorted(days.begin(), days.end());
  // Sorting brings equal days together, which the removal of duplicates depends on, so each chosen
  // day gets exactly one window.
  std::ranges::sort(sorted);
  sorted.erase(std::ranges::unique(sorted).begin(), sorted.end());
  LocalAvailability::Scheduled schedule{std::string(zone), {}};
  for (const auto day : sorted) schedule.windows.push_back({day, *from, duration});
  LocalAvailability candidate{std::move(schedule)};
  // Days and times have been checked by now, so a draft that still fails is reported with the
  // timezone message.
  if (!candidate.validate_draft()) return std::unexpected(std::string(messages.timezone));
  return candidate;
}

ReviewedChamber blank_reviewed_chamber() {
  ReviewedChamber chamber;
  chamber.id = core::ChamberId::new_v4();
  chamber.capabilities = {std::string(kReadFiles)};
  chamber.data_egress = core::DataEgressMode::Standard;
  return chamber;
}

// A Chamber with a known id is replaced where it stands, keeping the list order; a new one goes to
// the end.
std::vector<ReviewedChamber> upsert_reviewed_chamber(std::vector<ReviewedChamber> chambers,
                                                     ReviewedChamber chamber) {
  const auto same = std::ranges::find(chambers, chamber.id, &ReviewedChamber::id);
  if (same != chambers.end())
    *same = std::move(chamber);
  else
    chambers.push_back(std::move(chamber));
  return chambers;
}

// Blank lines are dropped and the rest trimmed, so "a\n\n b \n" gives "a" and "b". The order and
// any duplicates are kept.
std::vector<std::string> trimmed_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (true) {
    const auto feed = text.find('\n');
    auto line = trim_text(text.substr(0, feed));
    if (!line.empty()) lines.emplace_back(line);
    // Has to come before the prefix is removed: npos + 1 wraps to zero, so the loop would never
    // end.
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// The result is sorted and free of duplicates, so the same ids typed in another order give an
// equal list. Case still matters.
std::vector<std::string> application_scope_from_input(std::string_view text) {
  auto ids = trimmed_lines(text);
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());
  return ids;
}

// One bad id fails the whole text, and so does a text with no ids. The 255 limit counts bytes,
// which equal characters here since only ASCII letters, digits, "-" and "." pass.
bool application_scope_is_valid(std::string_view text) {
  const auto ids = application_scope_from_input(text);
  return !ids.empty() && std::ranges::all_of(ids, [](const std::string& id) {
    return id.size() <= 255 && id.find('.') != std::string::npos &&
           std::ranges::all_of(id, [](char c) {
             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
           });
  });
}

// The numbers are parsed first and the policy last, because the policy judges the complete
// configuration. "8192 " is accepted after trimming, while "8k" is refused.
std::expected<LocalModelConfig, std::string> local_model_config_from_form(std::string endpoint,
                                                                          std::string model_id,
                                                                          std::string digest,
                                                                          std::string context,
                                                                          std::string output) {
  const auto context_tokens = parse_unsigned<std::uint32_t>(trim_text(context));
  if (!context_tokens) return std::unexpected(std::string("invalid context token limit"));
  const auto output_tokens = parse_unsigned<std::uint32_t>(trim_text(output));
  if (!output_tokens) return std::unexpected(std::string("invalid output token limit"));
  LocalModelConfig config{std::string(trim_text(endpoint)), std::string(trim_text(model_id)),
                          std::string(trim_text(digest)), *context_tokens, *output_tokens};
  if (!station::local_model_policy(config))
    return std::unexpected(std::string("invalid governed local model policy"));
  return config;
}

std::string clean_server_error(const api::ServiceCallError& error) {
  return error.display_text();
}

// Removing an id leaves the others in their order, while adding one sorts the whole list, so
// {"u1", "u3"} with "u2" becomes {"u1", "u2", "u3"}.
std::vector<std::string> toggle_user_id(std::vector<std::string> ids, const std::string& id) {
  if (const auto held = std::ranges::find(ids, id); held != ids.end()) {
    ids.erase(held);
    return ids;
  }
  ids.push_back(id);
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());
  return ids;
}

// Follows the same rule as the people list, with days sorted by their place in the enumeration.
std::vector<AvailabilityWeekday> toggle_day(std::vector<AvailabilityWeekday> days,
                                            AvailabilityWeekday day) {
  if (const auto held = std::ranges::find(days, day); held != days.end()) {
    days.erase(held);
    return days;
  }
  days.push_back(day);
  std::ranges::sort(days);
  days.erase(std::ranges::unique(days).begin(), days.end());
  return days;
}

// With no known owner, every member is kept.
std::vector<api::MemberView> members_without_owner(const std::vector<api::MemberView>& members,
                                                   const std::optional<std::string>& owner) {
  std::vector<api::MemberView> kept;
  for (const auto& member : members)
    if (!owner || member.user_id != *owner) kept.push_back(member);
  return kept;
}

// The Chamber's own saved entry is skipped by id, so keeping its name or changing only its case is
// not a clash.
bool chamber_name_unique(const std::vector<ReviewedChamber>& saved, const core::ChamberId& id,
                         std::string_view name) {
  const auto wanted = trim_text(name);
  return std::ranges::none_of(saved, [&](const ReviewedChamber& chamber) {
    return chamber.id != id && ascii_equal_ignoring_case(trim_text(chamber.name), wanted);
  });
}

// Each pair is tested both ways, since either folder may contain the other. Only other Chambers
// are compared, so two roots of this one may overlap, and paused Chambers count too.
bool folders_disjoint(const std::vector<ReviewedChamber>& saved, const core::ChamberId& id,
                      const std::vector<std::filesystem::path>& roots) {
  for (const auto& chamber : saved) {
    if (chamber.id == id) continue;
    for (const auto& mine : roots)
      for (const auto& theirs : chamber.workspace_roots)
        if (within(mine, theirs) || within(theirs, mine)) return false;
  }
  return true;
}

// Shows the first 12 characters of a long digest, without its "sha256:" prefix, and a shorter one
// whole: "sha256:0123456789abcdef" ends as "0123456789ab…". The loop also strips a prefix that was
// entered twice.
std::string pinned_model_summary(const LocalModelConfig& model) {
  auto digest = trim_text(model.model_digest);
  while (digest.starts_with("sha256:")) digest.remove_prefix(7);
  std::string shown = model.model_id + " · ";
  if (digest.size() >= 12)
    shown += std::string(digest.substr(0, 12)) + "…";
  else
    shown += digest;
  return shown;
}

}  // namespace tarno::desktop::station_page
