#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
  std::uint32_t end = 0;  // offset just past the token in the text (0 without a text)
  union {
    std::uint64_t u;
    std::int64_t i;
    double d;
  } number{};
  std::string_view text;  // String/Key: the decoded text
};

// Where nesting deeper than Reader::kMaxDepth is refused.
enum class DepthLimit : std::uint8_t {
  whole_text,   // anywhere in the text, before anything is read (Station and chat frames)
  read_values,  // only in what is read; skipped values may nest at any depth (API records)
};

// The strict reader. A text is first checked whole (so a syntax error anywhere wins over a
// type error), then read token by token straight from the text: nothing but the current
// token is held, so reading costs little beyond the records it builds. A marked place can be
// read again (a tag found after its payload).
//
// A token returned by `peek` or `next`, and a text from `text_of`, stay valid until the
// second `next` after it.
//
// Readers of types report failure through `fail`, which records the first error with the
// position of the last token read, and return false.
class Reader {
 public:
  // Nesting deeper than this fails the read instead of exhausting the stack.
  static constexpr int kMaxDepth = 127;

  // Checks the syntax of one JSON text (white space around it only).
  static std::expected<Reader, Error> from_text(std::string_view text,
                                                DepthLimit limit = DepthLimit::whole_text);
  // Reads an already parsed value; errors then carry no position.
  static Reader from_value(const Value& value);

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  const Token& peek() const { return slots_->token[current_]; }
  TokenKind peek_kind() const { return peek().kind; }
  const Token& next();
  bool at_end() const;
  std::string_view text_of(const Token& token) const { return token.text; }

  // Skips one whole value at the cursor, at any depth.
  void skip_value();
  // Reads one whole value at the cursor as a generic value.
  Value read_value();

  struct Mark {
    std::uint32_t start = 0;  // where the token at the cursor begins
    std::uint32_t read_end = 0;
    std::uint32_t depth = 0;
    bool has_read = false;
  };
  Mark mark() const { return mark_; }
  void reset(const Mark& mark);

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
  // Two tokens and their decoded texts, so that the token just read stays valid while the
  // next one is looked at. On the heap, so that moving the reader keeps their addresses.
  struct Slots {
    Token token[2];
    std::string decoded[2];
  };

  Reader(std::string_view text, DepthLimit limit);
  void lex();  // reads the token at mark_.start into the current slot
  void poison();
  void read_string(std::uint32_t open, Token& token, std::string& decoded);
  void read_number(std::uint32_t start, Token& token);
  nlohmann::json build_tree();
  bool fail_at(std::uint32_t offset, std::string message);

  std::string_view text_;             // the text being read
  std::unique_ptr<std::string> own_;  // the text, when made from a value
  bool positions_ = true;             // false when made from a value
  bool limit_reads_ = false;          // DepthLimit::read_values
  std::unique_ptr<Slots> slots_;
  int current_ = 0;
  Mark mark_;
  std::uint32_t next_start_ = 0;  // where the token after the current one begins
  bool end_ = false;              // the whole text has been read
  std::optional<Error> error_;
  bool continue_sequence_ = false;
};

// Entry points and the reading of the standard types live in "json/read.hpp".

}  // namespace tarno::json
