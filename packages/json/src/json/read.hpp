#pragma once

// Reading the standard types, and the entry points. A type T is readable when an overload
// `bool read_json(Reader&, T&)` is found for it (by argument-dependent lookup for the types of
// other namespaces); it consumes exactly one value or fails through the reader.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/reader.hpp"

namespace tarno::json {

// The expectation that type errors name, as in "invalid type: null, expected u32".
template <class T>
struct Expecting;
template <>
struct Expecting<bool> {
  static constexpr std::string_view text = "a boolean";
};
template <>
struct Expecting<std::string> {
  static constexpr std::string_view text = "a string";
};
template <>
struct Expecting<std::uint8_t> {
  static constexpr std::string_view text = "u8";
};
template <>
struct Expecting<std::uint16_t> {
  static constexpr std::string_view text = "u16";
};
template <>
struct Expecting<std::uint32_t> {
  static constexpr std::string_view text = "u32";
};
template <>
struct Expecting<std::uint64_t> {
  static constexpr std::string_view text = "u64";
};
template <>
struct Expecting<std::int8_t> {
  static constexpr std::string_view text = "i8";
};
template <>
struct Expecting<std::int16_t> {
  static constexpr std::string_view text = "i16";
};
template <>
struct Expecting<std::int32_t> {
  static constexpr std::string_view text = "i32";
};
template <>
struct Expecting<std::int64_t> {
  static constexpr std::string_view text = "i64";
};
template <>
struct Expecting<double> {
  static constexpr std::string_view text = "f64";
};
template <>
struct Expecting<float> {
  static constexpr std::string_view text = "f32";
};

bool read_json(Reader& r, bool& out);
bool read_json(Reader& r, std::string& out);
bool read_json(Reader& r, double& out);
bool read_json(Reader& r, float& out);
bool read_json(Reader& r, Value& out);

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> &&
         !std::same_as<T, char>) bool read_json(Reader& r, T& out) {
  const Token& t = r.peek();
  switch (t.kind) {
    case TokenKind::Unsigned:
      if (t.number.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return r.fail_value(t, Expecting<T>::text);
      out = static_cast<T>(t.number.u);
      r.next();
      return true;
    case TokenKind::Signed:
      if constexpr (std::is_unsigned_v<T>) {
        return r.fail_value(t, Expecting<T>::text);
      } else {
        if (t.number.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
          return r.fail_value(t, Expecting<T>::text);
        out = static_cast<T>(t.number.i);
        r.next();
        return true;
      }
    default:
      return r.fail_type(t, Expecting<T>::text);
  }
}

// Absent or null is none.
template <class T>
bool read_json(Reader& r, std::optional<T>& out) {
  if (r.peek_kind() == TokenKind::Null) {
    r.next();
    out.reset();
    return true;
  }
  out.emplace();
  return read_json(r, *out);
}

template <class T>
bool read_json(Reader& r, std::unique_ptr<T>& out) {
  out = std::make_unique<T>();
  return read_json(r, *out);
}

// Calls `element` for each element of an array; false stops with the error it recorded.
template <class F>
bool read_array(Reader& r, std::string_view expected, F&& element) {
  const Token& t = r.peek();
  if (t.kind != TokenKind::BeginArray) return r.fail_type(t, expected);
  r.next();
  while (r.peek_kind() != TokenKind::EndArray)
    if (!element()) return false;
  r.next();
  return true;
}

template <class T>
bool read_json(Reader& r, std::vector<T>& out) {
  out.clear();
  return read_array(r, "a sequence", [&] {
    out.emplace_back();
    return read_json(r, out.back());
  });
}

// Sets arrive in any order and with repeats; they are kept in their type's order.
template <class T, class C>
bool read_json(Reader& r, std::set<T, C>& out) {
  out.clear();
  return read_array(r, "a sequence", [&] {
    T element{};
    if (!read_json(r, element)) return false;
    out.insert(std::move(element));
    return true;
  });
}

template <class T, std::size_t N>
bool read_json(Reader& r, std::array<T, N>& out) {
  std::size_t count = 0;
  const auto expected = "an array of length " + std::to_string(N);
  if (!read_array(r, expected, [&] {
        if (count == N) return r.fail("trailing characters");
        return read_json(r, out[count++]);
      }))
    return false;
  if (count != N) return r.fail_length(count, expected);
  return true;
}

// Maps keyed by text; a repeated key keeps its last value.
template <class T, class C>
bool read_json(Reader& r, std::map<std::string, T, C>& out) {
  out.clear();
  const Token& t = r.peek();
  if (t.kind != TokenKind::BeginObject) return r.fail_type(t, "a map");
  r.next();
  while (r.peek_kind() != TokenKind::EndObject) {
    std::string key(r.text_of(r.next()));
    T element{};
    if (!read_json(r, element)) return false;
    out.insert_or_assign(std::move(key), std::move(element));
  }
  r.next();
  return true;
}

// Reads a whole text holding exactly one value of T.
template <class T>
std::expected<T, Error> from_text(std::string_view text,
                                  DepthLimit limit = DepthLimit::whole_text) {
  auto reader = Reader::from_text(text, limit);
  if (!reader) return std::unexpected(std::move(reader.error()));
  T out{};
  if (!read_json(*reader, out) || reader->failed()) return std::unexpected(reader->error());
  return out;
}

template <class T>
std::expected<T, Error> from_value(const Value& value) {
  auto reader = Reader::from_value(value);
  T out{};
  if (!read_json(reader, out) || reader.failed()) return std::unexpected(reader.error());
  return out;
}

// Parses a text into a generic value.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace tarno::json
