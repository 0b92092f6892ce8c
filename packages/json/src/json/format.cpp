/*
 * Produces the shared text forms of numbers, strings and whole value trees, by appending to a
 * caller's string. append_tree walks a tree recursively and hands its leaves to the number and
 * string functions, so a tree and a direct writer spell a value alike. Strings pass is_valid_utf8
 * before a byte is written. append_double relies on its caller to keep out infinities and NaN.
 */
#include "json/format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace tarno::json {

// Takes the shortest digits and the decimal exponent from to_chars, then places the point itself.
// The sign goes out first, so negative zero becomes "-0.0" and the rest handles a non-negative
// value.
void append_double(std::string& out, double value) {
  if (std::signbit(value)) out.push_back('-');
  value = std::fabs(value);
  if (value == 0.0) {
    out.append("0.0");
    return;
  }
  // Scientific to_chars gives the shortest round-trip digits: "d[.ddd]e±xx".
  std::array<char, 32> buf{};
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
  // parse.
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);
  const int n = static_cast<int>(digits.size());

  // A whole number: 100 has digits "1" and exponent 2, so two zeros are added and then ".0".
  if (exponent >= -5 && exponent <= 15 && exponent >= n - 1) {
    out.append(digits);
    out.append(static_cast<std::size_t>(exponent - n + 1), '0');
    out.append(".0");
  } else if (exponent >= 0 && exponent <= n - 2) {
    // The point falls inside the digits: 12.5 has digits "125" and exponent 1, so two digits go
    // before the point.
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else if (exponent >= -5 && exponent <= -1) {
    // A small fraction: 0.00123 has exponent -3, so two zeros stand between the point and "123".
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    // Writing the exponent as an integer drops the padding of to_chars: "1e-07" goes out as
    // "1e-7".
    append_integer(out, exponent < 0 ? -exponent : exponent);
  }
}

void append_integer(std::string& out, std::int64_t value) {
  // The longest 64-bit values take 20 characters, sign included, so the conversion cannot run out
  // of room.
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), end);
}

void append_unsigned(std::string& out, std::uint64_t value) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), end);
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time: most text is ASCII.
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy reads the word without requiring alignment. The mask tests the top bit of each
      // byte, which is set only outside ASCII.
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080u) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so none of
    // them is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence is cut off by the end of the text; checking here keeps the loop below within
    // bounds.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += extra + 1;
  }
  return true;
}

bool append_string(std::string& out, std::string_view text) {
  // Checked before the opening quote, so a refused text leaves out untouched.
  if (!is_valid_utf8(text)) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As unsigned, the bytes of multi-byte characters are above 0x1F and pass through unescaped.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the pending run in one piece. For "a", newline, "b", this appends "a" and moves run
    // to 2; the "b" is appended after the loop.
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
  return true;
}

// On failure out may already hold the part written so far, so callers must not use it. The
// recursion goes one level deeper for each nested container.
bool append_tree(std::string& out, const nlohmann::json& tree, std::string& error) {
  using T = nlohmann::json::value_t;
  switch (tree.type()) {
    case T::null:
    case T::discarded:
      out.append("null");
      return true;
    case T::boolean:
      out.append(tree.get<bool>() ? "true" : "false");
      return true;
    case T::number_integer:
      append_integer(out, tree.get<std::int64_t>());
      return true;
    case T::number_unsigned:
      append_unsigned(out, tree.get<std::uint64_t>());
      return true;
    case T::number_float: {
      const double d = tree.get<double>();
      if (!std::isfinite(d)) {
        error = "number is not finite";
        return false;
      }
      append_double(out, d);
      return true;
    }
    case T::string:
      if (!append_string(out, tree.get_ref<const std::string&>())) {
        error = "string is not valid UTF-8";
        return false;
      }
      return true;
    case T::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : tree) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_tree(out, element, error)) return false;
      }
      out.push_back(']');
      return true;
    }
    case T::object: {
      // The object map is ordered by the keys' bytes already.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, element] : tree.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_string(out, key)) {
          error = "object key is not valid UTF-8";
          return false;
        }
        out.push_back(':');
        if (!append_tree(out, element, error)) return false;
      }
      out.push_back('}');
      return true;
    }
    case T::binary:
      error = "binary values have no JSON form";
      return false;
  }
  return false;
}

}  // namespace tarno::json
