/*
 * Checks the owner's Chambers as a whole and reduces them to one sorted capability list.
 * Configuration entries are first converted to ReviewedChamber values, whose folders can then be
 * resolved on disk, and validation applies the rules within and between Chambers. Folders are
 * compared by path names alone, so two routes to one folder through symbolic links compare equal
 * only after canonicalize_reviewed_roots. No state is kept between calls.
 */
#include "station/runner/reviewed_chambers.hpp"

#include <algorithm>
#include <set>

#include "json/white_space.hpp"
#include "station/checks.hpp"
#include "station/error_chain.hpp"
#include "station/runner/capability_tools.hpp"

namespace tarno::station {
namespace {

namespace fs = std::filesystem;

// Only A to Z change, whatever the locale: "WORK" becomes "work", but accented letters keep their
// bytes and so still differ by case.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// White space around the id is ignored for the check but stays in the stored value.
// "com.example.Editor" passes; "editor" fails for want of a dot and "com.example.my_app" because
// of the underscore. The limit of 255 counts bytes.
bool valid_application_id(std::string_view id) {
  const auto trimmed = json::trim_unicode_white_space(id);
  if (trimmed.empty() || trimmed.size() > 255 || trimmed.find('.') == std::string_view::npos)
    return false;
  return std::ranges::all_of(trimmed, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-';
  });
}

// Empty parts, such as the one after a trailing slash, and "." are dropped, so "/a/./b/" and
// "/a/b" both give "/", "a", "b". Nothing is looked up on disk.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path) {
    auto name = part.string();
    if (!name.empty() && name != ".") names.push_back(std::move(name));
  }
  return names;
}

// Equal to, inside or containing, by whole components.
bool overlaps(const fs::path& a, const fs::path& b) {
  const auto left = components(a);
  const auto right = components(b);
  // Only as many names as the shorter path has are compared. "/work/app" and "/work/app/src" agree
  // on all three and overlap; "/work/app" and "/work/apple" differ in the third and do not,
  // although one text begins with the other.
  const auto shorter = std::min(left.size(), right.size());
  return std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(shorter),
                    right.begin());
}

}  // namespace

ReviewedChamber ReviewedChamber::from(const LocalChamber& chamber) {
  // The values are matched to the members by position, so this list must follow the order in which
  // ReviewedChamber declares them. The empty braces hold the place of the folders, which are
  // converted one by one below.
  ReviewedChamber reviewed{chamber.id,           chamber.name,        chamber.paused, {},
                           chamber.capabilities, chamber.data_egress, chamber.browser_origins,
                           chamber.application_scope, chamber.local_model};
  for (const auto& root : chamber.workspace_roots) reviewed.workspace_roots.emplace_back(root);
  return reviewed;
}

std::vector<ReviewedChamber> reviewed_chambers(const std::vector<LocalChamber>& chambers) {
  std::vector<ReviewedChamber> reviewed;
  reviewed.reserve(chambers.size());
  for (const auto& chamber : chambers) reviewed.push_back(ReviewedChamber::from(chamber));
  return reviewed;
}

// Each folder is replaced in place as soon as it is resolved. On an error the earlier ones have
// already changed, so the caller must not take the list for untouched.
std::expected<void, RunnerError> canonicalize_reviewed_roots(std::vector<ReviewedChamber>& chambers) {
  for (auto& chamber : chambers) {
    for (auto& root : chamber.workspace_roots) {
      std::error_code error;
      auto canonical = fs::canonical(root, error);
      if (error)
        return std::unexpected(
            with_cause("open reviewed Chamber folder " + root.string(), error.message()));
      // canonical also succeeds for an ordinary file, hence the separate test. A failing lookup
      // gives false and ends with the same message.
      if (!fs::is_directory(canonical, error)) return fail("a reviewed Chamber root is not a folder");
      root = std::move(canonical);
    }
  }
  return {};
}

// Repeats are kept, in Chamber order; capability_summary removes them.
std::vector<std::string> reviewed_capabilities(const std::vector<ReviewedChamber>& chambers) {
  std::vector<std::string> capabilities;
  for (const auto& chamber : chambers)
    if (!chamber.paused)
      capabilities.insert(capabilities.end(), chamber.capabilities.begin(), chamber.capabilities.end());
  return capabilities;
}

std::vector<std::string> capability_summary(std::vector<std::string> capabilities) {
  // unique removes only neighbours that are equal, so sorting has to come first: {"b", "a", "b"}
  // becomes {"a", "b", "b"} and then {"a", "b"}.
  std::ranges::sort(capabilities);
  capabilities.erase(std::unique(capabilities.begin(), capabilities.end()), capabilities.end());
  return capabilities;
}

// The first broken rule ends the check. A paused Chamber must meet the same rules as the others
// and is merely left out of the returned summary.
std::expected<std::vector<std::string>, RunnerError> validate_reviewed_chambers(
    const std::vector<ReviewedChamber>& chambers) {
  // This has to precede the paused test, since all_of is true for an empty list and would report
  // the wrong reason.
  if (chambers.empty()) return fail("configure at least one Chamber");
  if (chambers.size() > kMaxChambers) return fail("a Station supports at most 32 Chambers");
  if (std::ranges::all_of(chambers, &ReviewedChamber::paused))
    return fail("resume at least one Chamber before activating the Station");

  std::set<core::ChamberId> ids;
  std::set<std::string> names;
  std::vector<fs::path> earlier_folders;
  for (const auto& chamber : chambers) {
    const auto name = json::trim_unicode_white_space(chamber.name);
    if (name.empty()) return fail("name every Chamber");
    if (character_count(name) > 80) return fail("Chamber name is too long");
    if (!ids.insert(chamber.id).second) return fail("Chamber identities must be unique");
    // Names are compared trimmed and in lower case, so "Work " and "work" clash.
    if (!names.insert(lower_ascii(name)).second) return fail("Chamber names must be unique");

    if (chamber.workspace_roots.empty()) return fail("choose at least one folder for every Chamber");
    if (chamber.workspace_roots.size() > kMaxChamberFolders)
      return fail("a Chamber supports at most 16 explicitly grouped folders");

    if (chamber.capabilities.empty()) return fail("choose at least one capability for every Chamber");
    if (!std::ranges::all_of(chamber.capabilities, is_supported_capability))
      return fail("Station setup contains an unsupported capability");
    const auto& caps = chamber.capabilities;
    if (lists(caps, "process.exec_host") && lists(caps, "process.exec_sandboxed"))
      return fail("choose either sandboxed shell or Host shell per Chamber");
    if (lists(caps, "browser.automate") && chamber.browser_origins.empty())
      return fail("confirm an exact HTTPS origin for every browser-enabled Chamber");
    // The rule goes one way: a scope without a computer capability is accepted, but its ids still
    // have to be valid.
    if ((lists(caps, "computer.observe") || lists(caps, "computer.control")) &&
        chamber.application_scope.empty())
      return fail("confirm at least one exact application id for every computer-enabled Chamber");
    if (!std::ranges::all_of(chamber.application_scope, valid_application_id))
      return fail("a Chamber contains an invalid application id");
    // This one goes both ways: a leftover policy without the capability is refused, just like the
    // capability without a policy.
    if (lists(caps, "model.local") != chamber.local_model.has_value())
      return fail("local model capability and owner-reviewed model policy differ");
    if (chamber.local_model)
      if (auto policy = local_model_policy(*chamber.local_model); !policy)
        return std::unexpected(std::move(policy.error()));

    // Within one Chamber only equal folders are refused, so "/work" and "/work/src" may be grouped
    // together. Split between two Chambers, the same pair is refused as overlapping.
    std::vector<fs::path> own;
    for (const auto& root : chamber.workspace_roots) {
      if (!root.is_absolute()) return fail("Chamber folders must use absolute paths");
      if (std::ranges::any_of(own, [&](const fs::path& seen) { return components(seen) == components(root); }))
        return fail("a Chamber cannot contain the same folder twice");
      if (std::ranges::any_of(earlier_folders, [&](const fs::path& seen) { return overlaps(seen, root); }))
        return fail("folders cannot overlap between separate Chambers");
      own.push_back(root);
    }
    // Added only once the whole Chamber has passed; adding each folder at once would make nested
    // folders of the same Chamber count as an overlap between Chambers.
    earlier_folders.insert(earlier_folders.end(), own.begin(), own.end());
  }
  return capability_summary(reviewed_capabilities(chambers));
}

}  // namespace tarno::station
