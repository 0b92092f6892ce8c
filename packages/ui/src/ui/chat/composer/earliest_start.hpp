#pragma once

// Resolving the earliest-start input's local date and time into an instant.
// The page resolves it, because only the page knows the user's time zone and
// its daylight-saving rules; the answer of an older value is dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reactive/renderer.hpp"
#include "reactive/scope.hpp"
#include "ui/chat/composer/composer_state.hpp"

namespace tarno::ui::chat {

// Evaluated in the page with the typed value as its argument. Returns
// {"ok": instant ms, "zone": IANA name or ""} for a local time that occurs
// exactly once, else {"error": "invalid" | "missing" | "ambiguous"}.
inline constexpr std::string_view kEarliestStartScript = R"JS(
const value = typeof arg === 'string' ? arg : '';
const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value);
if (!m) return { error: 'invalid' };
const [y, mo, d, hh, mi] = m.slice(1).map(Number);
const guess = new Date(y, mo - 1, d, hh, mi, 0, 0).getTime();
if (!Number.isFinite(guess)) return { error: 'invalid' };
const found = new Set();
for (let t = guess - 108000000; t <= guess + 108000000; t += 60000) {
  const x = new Date(t);
  if (x.getFullYear() === y && x.getMonth() === mo - 1 && x.getDate() === d &&
      x.getHours() === hh && x.getMinutes() === mi) found.add(t);
}
if (found.size === 0) return { error: 'missing' };
if (found.size > 1) return { error: 'ambiguous' };
let zone = '';
try {
  const z = Intl.DateTimeFormat().resolvedOptions().timeZone;
  zone = typeof z === 'string' ? z : '';
} catch (e) {
  zone = '';
}
return { ok: found.values().next().value, zone };
)JS";

struct EarliestStart {
  std::int64_t instant_ms = 0;
  std::string zone;
  bool operator==(const EarliestStart&) const = default;
};

// The instant of a reply with an integer "ok"; none for an "error" reply,
// anything malformed, or a script that failed.
std::optional<EarliestStart> read_earliest_start_reply(const reactive::ScriptResult& reply);

// The earliest-start input changed to `value`: clears the resolved start and
// its error, and unless the value is blank marks the start as being resolved
// and asks the page. The answer is stored only while the typed text still
// equals `value`; a refusal shows `refusal`.
void earliest_start_input(reactive::Scope& cx, const ComposerCells& cells, std::string value,
                          std::string refusal);

}  // namespace tarno::ui::chat
