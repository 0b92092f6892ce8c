#pragma once

// How the characters beside a delimiter run ("*", "_", "~") count when the renderer decides
// whether the run may open or close emphasis: white space, punctuation or anything else, read
// as the renderer reads them (its Unicode tables, bytes that begin no character taken for a line
// break).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarno::reactive::detail::md {

// `unknown`: the text so far ends there, and more may follow.
enum class Class : std::uint8_t { space, punctuation, other, unknown };

bool ascii_punctuation(unsigned char c);

// The character that ends before `at` (at the start of the text: white space), and the one from
// `at` on (`unknown` at the end). Around emphasis runs ("*", "_") the renderer steps over tildes,
// the strikethrough extension's marks, to find them (though not past the text's first
// character); around a strikethrough run it does not.
Class class_before(std::string_view text, std::size_t at, bool over_tildes);
Class class_after(std::string_view text, std::size_t at, bool over_tildes);

}  // namespace tarno::reactive::detail::md
