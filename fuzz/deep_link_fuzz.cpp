// Feeds arbitrary bytes to the deep-link parser: it must refuse with one of its codes or give an
// intent, and an intent must come back unchanged from its own canonical link.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "desktop/desktop_intent/deep_link.hpp"

namespace {

using namespace tarno::desktop::desktop_intent;

// Values are joined in without escaping. A percent-escaped one would make the link unreadable,
// since accepted links hold no '%'.
std::string canonical_link(const DesktopIntent& intent) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, PairingIntent>) {
          return "tarno://stations/pair?pairing_id=" + value.pairing_id.to_string() +
                 "&code=" + value.code;
        } else if constexpr (std::is_same_v<T, GateApprovalIntent>) {
          return "tarno://gates/" + value.gate_id.to_string() + "?passage_id=" +
                 value.passage_id.to_string() + "&action_hash=" + value.action_hash.to_hex();
        } else if constexpr (std::is_same_v<T, tarno::core::StationId>) {
          return "tarno://stations/" + value.to_string();
        } else {
          // Takes whichever alternative is left, so a new intent type with a to_string() would
          // compile and be written as a passage link.
          return "tarno://passages/" + value.to_string();
        }
      },
      intent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_deep_link(text);
  if (!parsed) {
    // Codes are compared by order: wrong_value is the highest let through, so a code numbered
    // above it traps.
    if (parsed.error() > link_check::wrong_value) __builtin_trap();
    return 0;
  }
  // Tests the raw input, so "%41" anywhere in an accepted link traps.
  if (size > max_link_bytes || text.find('%') != std::string_view::npos) __builtin_trap();
  if (!route(*parsed).starts_with("/chat/app/")) __builtin_trap();
  const auto again = parse_deep_link(canonical_link(*parsed));
  // Compares intents, not link texts, so an input may be spelled differently from its canonical
  // link.
  if (!again || !(*again == *parsed)) __builtin_trap();
  return 0;
}
