/*
 * Decides, from plain words and without any state, whether a pairing request suits this desktop,
 * whether its status ends polling or allows review, and whether typed text has the form of a code.
 * Comparisons are exact and case-sensitive.
 */
#include "api/records/pairing_rules.hpp"

namespace tarno::api {

// Chosen at compile time; any target that is neither Apple nor Windows reports "linux".
std::string_view local_platform_word() {
#if defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

bool pairing_platform_accepted(const IntendedStationView& intended,
                               std::string_view platform_word) {
  // The has-value test has to come first, because the right side dereferences the optional.
  return !intended.expected_platform || *intended.expected_platform == platform_word;
}

bool pairing_status_final(std::string_view status) {
  // An unknown status is neither final here nor reviewable below.
  return status == "consumed" || status == "expired" || status == "locked";
}

bool pairing_status_reviewable(std::string_view status) {
  return status == "pending" || status == "desktop_confirmed";
}

bool is_pairing_code(std::string_view code) {
  constexpr std::string_view kSymbols = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  if (code.size() != 11) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    // Index 5 has to be the hyphen: "ABCDE-23456" passes, while "ABCDE-23451" fails at its last
    // symbol because 1 is not in the set. Lower-case letters fail too, so a caller that accepts
    // them has to convert first.
    const bool ok = i == 5 ? code[i] == '-' : kSymbols.find(code[i]) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace tarno::api
