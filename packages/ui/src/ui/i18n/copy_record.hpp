#pragma once

// A copy record whose fields are addressed by position; a field the screens
// of this package do not use is empty.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarno::ui::i18n {

template <std::size_t N>
struct PositionalCopy {
  std::array<std::string_view, N> text{};
  constexpr std::string_view operator[](std::size_t i) const { return text[i]; }
};

// Plain text substitution of "{name}" by `value`, every occurrence.
std::string fill(std::string_view pattern, std::string_view name, std::string_view value);

}  // namespace tarno::ui::i18n

namespace tarno::ui::i18n {

struct Entry {
  std::size_t index;
  std::string_view text;
};

// A positional record from the fields a screen gives, the rest empty.
template <std::size_t N>
constexpr PositionalCopy<N> positional(std::initializer_list<Entry> entries) {
  PositionalCopy<N> copy;
  for (const auto& e : entries) copy.text[e.index] = e.text;
  return copy;
}

}  // namespace tarno::ui::i18n
