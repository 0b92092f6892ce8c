#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/error.hpp"
#include "json/value.hpp"

namespace tarno::json {

enum class TokenKind : std::uint8_t {
  Null,
  True,
  False,
  Unsigned,  // a non-negative integer that fits 64 bits
  Signed,    // a negative integer that fits 64 bits
  Float,     // a number with a fraction or exponent, or an integer too large for 64 bits
  String,
  Key,
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
};

struct Token {
  TokenKind kind = TokenKind::Null;
  std::uint32_t end = 0;     // offset just past the token in the text (0 without a text)
  std::uint32_t link = 0;    // Begin*: index of the matching End*; String/Key: arena offset
  std::uint32_t length = 0;  // String/Key: byte length
  union {
    std::uint64_t u;
    std::int64_t i;
    double d;
  } number{};
};

// The strict reader. A text (or a value) is first checked and laid out as a flat list of
// tokens; record readers then walk it with a cursor, so a member can be looked at again
// (a tag found after its payload) without holding a copy of the payload.
//
// Readers of types report failure through `fail`, which records the first error with the
// position of the last token read, and return false.
class Reader {
 public:
  // Nesting deeper than this fails the read instead of exhausting the stack.
  static constexpr int kMaxDepth = 127;

  // Checks the syntax of one JSON text (white space around it only).
  static std::expected<Reader, Error> from_text(std::string_view text);
  // Reads an already parsed value; errors then carry no position.
  static Reader from_value(const Value& value);

  const Token& peek() const { return tokens_[cursor_]; }
  TokenKind peek_kind() const { return tokens_[cursor_].kind; }
  const Token& next() { return tokens_[cursor_++]; }
  bool at_end() const { return cursor_ >= tokens_.size(); }
  std::string_view text_of(const Token& token) const {
    return std::string_view(arena_).substr(token.link, token.length);
  }

  // Skips one whole value at the cursor.
  void skip_value();
  // Reads one whole value at the cursor as a generic value.
  Value read_value();

  std::size_t mark() const { return cursor_; }
  void reset(std::size_t mark) { cursor_ = mark; }

  // Records `message` at the position of the last token read; always returns false.
  bool fail(std::string message);
  // "invalid type: {what the token is}, expected {expected}", placed after that token.
  bool fail_type(const Token& found, std::string_view expected);
  // "invalid value: {what the token is}, expected {expected}".
  bool fail_value(const Token& found, std::string_view expected);
  // "invalid length {n}, expected {expected}".
  bool fail_length(std::size_t length, std::string_view expected);
  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }

  // Describes a token the way error texts do: "integer `5`", "string \"x\"", "map".
  std::string describe(const Token& token) const;

  // Set by a tagged enumeration read in array form ([tag, field, ...]): the record read next
  // takes its fields from the rest of the current array instead of from an array of its own.
  void continue_sequence() { continue_sequence_ = true; }
  bool take_sequence_continuation() { return std::exchange(continue_sequence_, false); }

 private:
  Reader() = default;
  friend class TapeBuilder;
  bool fail_at(std::uint32_t offset, std::string message);

  std::string_view text_;  // the caller's text, for positions; empty when read from a value
  std::vector<Token> tokens_;
  std::string arena_;  // decoded strings and keys, back to back
  std::size_t cursor_ = 0;
  std::optional<Error> error_;
  bool continue_sequence_ = false;
};

// Entry points and the reading of the standard types live in "json/read.hpp".

}  // namespace tarno::json
