/*
 * Turns the typed start time into an instant by way of a script in the page. Each edit first drops
 * the previous instant and error, then a non-blank value goes to the page, and the reply is parsed
 * strictly before it reaches the cells. The typed text itself serves as the request's identity, so
 * a late reply is recognised by comparing it with the cell.
 */
#include "ui/chat/composer/earliest_start.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"

namespace tarno::ui::chat {

std::optional<EarliestStart> read_earliest_start_reply(const reactive::ScriptResult& reply) {
  if (!reply) return std::nullopt;
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so is refused by the next check.
  const auto value = nlohmann::json::parse(*reply, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto ok = value.find("ok");
  if (ok == value.end()) return std::nullopt;
  EarliestStart start;
  if (ok->is_number_unsigned()) {
    const auto n = ok->get<std::uint64_t>();
    // Checked before the cast: 9223372036854775808 is one above the int64 maximum and would
    // otherwise turn negative.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    start.instant_ms = static_cast<std::int64_t>(n);
  } else if (ok->is_number_integer()) {
    // The parser stores negative integers as signed, so instants before 1970 arrive here; a
    // fractional number is refused below.
    start.instant_ms = ok->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  const auto zone = value.find("zone");
  if (zone != value.end() && zone->is_string()) start.zone = zone->get<std::string>();
  return start;
}

void earliest_start_input(reactive::Scope& cx, const ComposerCells& cells, std::string value,
                          std::string refusal) {
  cells.schedule_local_text.set(value);
  cells.not_before_ms.set(std::nullopt);
  cells.schedule_error.set(std::nullopt);
  if (json::trim_unicode_white_space(value).empty()) return;
  cells.schedule_parsing.set(true);
  // Built before the spawn, which moves `value` into the callback. The replace handler substitutes
  // invalid UTF-8, where the default one would throw.
  const auto arg =
      nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  reactive::spawn(cx, reactive::eval_script(cx, std::string(kEarliestStartScript), arg),
                  [cells, value = std::move(value),
                   refusal = std::move(refusal)](reactive::ScriptResult reply) {
                    // If 10:00 was changed to 11:00 meanwhile, the answer for 10:00 writes nothing
                    // and leaves the cells to the request for 11:00.
                    if (cells.schedule_local_text.peek() != value) return;  // stale
                    if (const auto start = read_earliest_start_reply(reply)) {
                      cells.not_before_ms.set(start->instant_ms);
                      cells.schedule_time_zone.set(start->zone);
                    } else {
                      cells.not_before_ms.set(std::nullopt);
                      cells.schedule_error.set(refusal);
                    }
                    cells.schedule_parsing.set(false);
                  });
}

}  // namespace tarno::ui::chat
