#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tarno::json {

// The writers' failure texts, so that every way to the canonical bytes fails alike.
inline constexpr std::string_view kNotFinite = "a number must be finite";
inline constexpr std::string_view kNotUtf8 = "text is not valid UTF-8";

// Appends a finite double in the one layout every writer of the system uses: the shortest
// round-trip digits, plain decimals from 1e-5 up to 1e15 with at least one fraction digit
// (100.0, 0.00001), otherwise scientific with a signed exponent (1e+16, 1e-6, 5e-324).
void append_double(std::string& out, double value);

void append_integer(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);

// Appends a quoted JSON string. Escapes only the quote, the backslash and control characters
// (\b \t \n \f \r, the rest as lowercase \u00xx); everything else goes out as raw UTF-8.
// Returns false, appending nothing, when the text is not valid UTF-8.
[[nodiscard]] bool append_string(std::string& out, std::string_view text);

bool is_valid_utf8(std::string_view text);

// Compact text of a value tree with object keys in byte order, which is also the canonical
// form. Returns an empty string and sets `error` for a non-finite number or invalid UTF-8.
[[nodiscard]] bool append_tree(std::string& out, const nlohmann::json& tree, std::string& error);

}  // namespace tarno::json
