#include "json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "json/format.hpp"
#include "json/value_tree.hpp"

namespace tarno::json {

namespace {

// Walks the text for nlohmann's lexer and remembers how far it has read, which the SAX
// interface does not tell.
struct TrackingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  // Points to the Validator's high_, so the position is shared by the copies the parser makes of
  // this iterator.
  const char** high = nullptr;

  reference operator*() const { return *p; }
  TrackingIterator& operator++() {
    ++p;
    *high = p;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& other) const { return p == other.p; }
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const auto before = text.substr(0, offset);
  const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_newline = before.rfind('\n');
  const auto column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return {line, column};
}

Error error_at(std::string_view text, std::size_t offset, std::string message) {
  auto [line, column] = line_and_column(text, offset);
  return Error{std::move(message), line, column};
}

// Checks the syntax of a whole text, keeping nothing of it.
class Validator {
 public:
  using json = nlohmann::json;

  // Takes part in the parse as its SAX handler: a callback that returns false stops it. Only the
  // nesting depth and whether the outermost value is finished are tracked.
  Validator(std::string_view text, bool limit_depth) : text_(text), limit_depth_(limit_depth) {
    high_ = text.data();
  }

  const char** high() { return &high_; }
  std::uint32_t offset() const { return static_cast<std::uint32_t>(high_ - text_.data()); }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t) { return scalar(); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(); }
  bool number_float(json::number_float_t, const std::string&) { return scalar(); }
  bool string(std::string&) { return scalar(); }
  bool binary(json::binary_t&) { return false; }
  // A key is not a value of its own, so it does not go through scalar().
  bool key(std::string&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    // The lexer's own count places the offending character; ours may be one ahead.
    error_offset_ = static_cast<std::uint32_t>(std::min<std::size_t>(position, text_.size()));
    // Once the outermost value is complete, whatever the parser objects to comes after it, so its
    // own wording would mislead.
    message_ = complete_ ? "trailing characters" : syntax_message(ex.what());
    return false;
  }

  // After a failed parse: the error recorded by a callback or by parse_error.
  Error error() const {
    return error_at(text_, error_offset_, message_.empty() ? "invalid JSON" : message_);
  }

 private:
  // Maps the parser's wording to the reader's messages by searching for fragments. The order
  // matters: a text that mentions the object key or separator also contains "parsing object", so
  // the narrower tests must come first.
  static std::string syntax_message(std::string_view what) {
    const auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
    if (has("control character"))
      return "control character (\\u0000-\\u001F) found while parsing a string";
    if (has("ill-formed UTF-8") || has("surrogate")) return "invalid unicode code point";
    if (has("after backslash") || has("'\\u'")) return "invalid escape";
    if (has("missing closing quote")) return "EOF while parsing a string";
    if (has("number overflow")) return "number out of range";
    if (has("invalid number")) return "invalid number";
    if (has("end of input")) {
      if (has("parsing object")) return "EOF while parsing an object";
      if (has("parsing array")) return "EOF while parsing a list";
      return "EOF while parsing a value";
    }
    if (has("object separator")) return "expected `:`";
    if (has("object key")) return "key must be a string";
    if (has("parsing object")) return "expected `,` or `}`";
    if (has("parsing array")) return "expected `,` or `]`";
    return "expected value";
  }

  bool scalar() {
    // At depth 0 the scalar is the whole text; inside a container the text is complete only when
    // the outermost bracket closes.
    if (depth_ == 0) complete_ = true;
    return true;
  }

  bool open() {
    // Tested before the increment, so kMaxDepth nested containers pass and the next one fails.
    // Returning false ends the parse without parse_error, so message and place are recorded here.
    if (limit_depth_ && depth_ >= Reader::kMaxDepth) {
      message_ = "recursion limit exceeded";
      error_offset_ = offset();
      return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ == 0) complete_ = true;
    return true;
  }

  std::string_view text_;
  bool limit_depth_;
  const char* high_ = nullptr;
  std::size_t depth_ = 0;
  bool complete_ = false;
  std::string message_;
  std::uint32_t error_offset_ = 0;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Keeps a view of the text, which must outlive the reader. The first token is lexed at once, so
// there is something to peek at from the start. The slots sit behind a pointer, so views into
// their decoded strings survive a move of the reader.
Reader::Reader(std::string_view text, DepthLimit limit)
    : text_(text), limit_reads_(limit == DepthLimit::read_values), slots_(new Slots) {
  lex();
}

Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

std::expected<Reader, Error> Reader::from_text(std::string_view text, DepthLimit limit) {
  // Token and mark offsets are 32-bit, so longer texts are refused up front.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(Error{"JSON text too large", 0, 0});
  // The lexer would skip a byte-order mark; JSON texts of the system never start with one.
  if (text.starts_with(kByteOrderMark)) return std::unexpected(error_at(text, 1, "expected value"));
  // With whole_text the depth limit covers the entire text here. With read_values it is left to
  // lex(), which applies it as containers are reached, so a skipped value may be nested deeper.
  Validator validator(text, limit == DepthLimit::whole_text);
  TrackingIterator first{text.data(), validator.high()};
  TrackingIterator last{text.data() + text.size(), validator.high()};
  if (!nlohmann::json::sax_parse(first, last, &validator, nlohmann::json::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false))
    return std::unexpected(validator.error());
  // The lexer also takes a NUL byte for the end of the input: the text must be read whole.
  const auto read = validator.offset();
  // Stopping early shows as an offset before the end. If the NUL is the last byte the offset does
  // reach the end, hence the second test; read > 0 guards the index.
  if (read < text.size() || (read > 0 && text[read - 1] == '\0'))
    return std::unexpected(error_at(text, read, "trailing characters"));
  return Reader(text, limit);
}

Reader Reader::from_value(const Value& value) {
  // The string is held through a pointer so that its characters stay in place when the reader is
  // moved, even if the text is short enough to be stored inside the string object.
  auto text = std::make_unique<std::string>();
  std::string problem;
  const bool written = append_tree(*text, value.tree(), problem);
  // A failed append_tree may leave partial text, which the lexer cannot handle; "null" is a valid
  // text to construct the reader on before it is marked as failed.
  const std::string_view view = written ? std::string_view(*text) : std::string_view("null");
  Reader reader(view, DepthLimit::read_values);
  reader.own_ = std::move(text);
  // The caller has not seen the generated text, so a line and column in it would mean nothing.
  // Must be set before fail_at, which consults it.
  reader.positions_ = false;
  if (!written) {
    reader.fail_at(0, problem);
    reader.poison();
  }
  return reader;
}

// Stands in for the rest of the text once the read has failed or the text is used up: every
// reader refuses it and every loop over members or elements stops at it.
void Reader::poison() {
  Token& t = slots_->token[current_];
  t = Token{};
  t.kind = TokenKind::EndObject;
  t.end = static_cast<std::uint32_t>(text_.size());
  next_start_ = static_cast<std::uint32_t>(text_.size());
}

// Fills the current slot with the token at mark_.start. It trusts the syntax check, so the first
// character is enough to tell the kind of token.
void Reader::lex() {
  if (error_) return poison();
  const auto size = static_cast<std::uint32_t>(text_.size());
  std::uint32_t pos = mark_.start;
  // The text is valid JSON, so separators can be passed over like white space.
  while (pos < size && (is_white_space(text_[pos]) || text_[pos] == ',' || text_[pos] == ':'))
    ++pos;
  // Moves the mark past the separators, onto the token itself.
  mark_.start = pos;
  if (pos >= size) {
    end_ = true;
    return poison();
  }
  end_ = false;
  Token& t = slots_->token[current_];
  t.text = {};
  t.number.u = 0;
  switch (text_[pos]) {
    case '{':
    case '[':
      t.kind = text_[pos] == '{' ? TokenKind::BeginObject : TokenKind::BeginArray;
      t.end = pos + 1;
      // mark_.depth counts the containers already entered, so one that is too deep fails when it
      // is looked at, before next() takes it.
      if (limit_reads_ && mark_.depth >= static_cast<std::uint32_t>(kMaxDepth)) {
        fail_at(t.end, "recursion limit exceeded");
        return poison();
      }
      break;
    case '}':
      t.kind = TokenKind::EndObject;
      t.end = pos + 1;
      break;
    case ']':
      t.kind = TokenKind::EndArray;
      t.end = pos + 1;
      break;
    case 't':
      t.kind = TokenKind::True;
      t.end = pos + 4;
      break;
    case 'f':
      t.kind = TokenKind::False;
      t.end = pos + 5;
      break;
    case 'n':
      t.kind = TokenKind::Null;
      t.end = pos + 4;
      break;
    case '"':
      read_string(pos, t, slots_->decoded[current_]);
      break;
    default:
      read_number(pos, t);
  }
  // The mark stays on the looked-at token; next() moves it here when the token is consumed.
  next_start_ = t.end;
}

// Finds the closing quote first, then decodes only if a backslash was seen. The scan has no bounds
// test because the checked text has a closing quote for each opening one.
void Reader::read_string(std::uint32_t open, Token& t, std::string& decoded) {
  const auto size = static_cast<std::uint32_t>(text_.size());
  std::uint32_t pos = open + 1;
  bool escaped = false;
  while (text_[pos] != '"') {
    if (text_[pos] == '\\') {
      escaped = true;
      // Steps over the escaped character too, so that \" does not end the string.
      ++pos;
    }
    ++pos;
  }
  t.end = pos + 1;
  const auto raw = text_.substr(open + 1, pos - open - 1);
  if (!escaped) {
    // Without escapes the token views the source text directly and nothing is copied.
    t.text = raw;
  } else {
    decoded.clear();
    // Reads four hex digits; the syntax check has established that they are there.
    const auto hex4 = [&](std::size_t at) {
      std::uint32_t v = 0;
      std::from_chars(raw.data() + at, raw.data() + at + 4, v, 16);
      return v;
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        decoded.push_back(raw[i]);
        continue;
      }
      const char e = raw[++i];
      switch (e) {
        case 'b':
          decoded.push_back('\b');
          break;
        case 'f':
          decoded.push_back('\f');
          break;
        case 'n':
          decoded.push_back('\n');
          break;
        case 'r':
          decoded.push_back('\r');
          break;
        case 't':
          decoded.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = hex4(i + 1);
          i += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {  // the checked text pairs every high surrogate
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(i + 3) - 0xDC00);
            i += 6;
          }
          // Encodes the code point as UTF-8 in one to four bytes: U+00E9 becomes C3 A9, U+1F600
          // becomes F0 9F 98 80.
          if (cp < 0x80) {
            decoded.push_back(static_cast<char>(cp));
          } else if (cp < 0x800) {
            decoded.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            decoded.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else if (cp < 0x10000) {
            decoded.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            decoded.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            decoded.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else {
            decoded.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            decoded.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            decoded.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            decoded.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          }
          break;
        }
        default:  // '"', '\\', '/'
          decoded.push_back(e);
      }
    }
    // This view points into the slot's buffer, so it holds until that slot is lexed into again.
    t.text = decoded;
  }
  // A string followed by a colon is a member's key.
  pos = t.end;
  while (pos < size && is_white_space(text_[pos])) ++pos;
  // Keys have to be told apart here, since lex() passes over the colon like white space.
  t.kind = pos < size && text_[pos] == ':' ? TokenKind::Key : TokenKind::String;
}

// Chooses the narrowest description of a number: Unsigned for integers from 0 up, Signed for
// negative ones, Float for the rest. 18446744073709551616 is one past the 64-bit range, fails
// from_chars and falls through to Float.
void Reader::read_number(std::uint32_t start, Token& t) {
  const auto size = static_cast<std::uint32_t>(text_.size());
  std::uint32_t pos = start;
  bool integer = true;
  while (pos < size && is_number_char(text_[pos])) {
    const char c = text_[pos++];
    if (c == '.' || c == 'e' || c == 'E') integer = false;
  }
  t.end = pos;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos;
  // Integers that do not fit 64 bits are read as floating point, as the checking lexer does.
  if (integer) {
    if (*first == '-') {
      std::int64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        if (v == 0) {
          t.kind = TokenKind::Unsigned;  // "-0" is the integer 0
          t.number.u = 0;
        } else {
          // Signed therefore means below zero, which lets integer readers check such a token
          // against their minimum alone.
          t.kind = TokenKind::Signed;
          t.number.i = v;
        }
        return;
      }
    } else {
      std::uint64_t v = 0;
      if (std::from_chars(first, last, v).ec == std::errc{}) {
        t.kind = TokenKind::Unsigned;
        t.number.u = v;
        return;
      }
    }
  }
  t.kind = TokenKind::Float;
  double d = 0;
  if (std::from_chars(first, last, d).ec != std::errc{}) {
    // Below the smallest subnormal: strtod's rounding, which the checking lexer used.
    const std::string copy(first, last);
    d = std::strtod(copy.c_str(), nullptr);
  }
  t.number.d = d;
}

// Consumes the looked-at token and returns it. The reference, and a decoded text it views, hold
// until the following next(), which lexes into the same slot.
const Token& Reader::next() {
  // An error may have been raised by a caller while an ordinary token was still waiting; replacing
  // it keeps that token from being read.
  if (error_) poison();
  if (error_ || end_) return slots_->token[current_];
  const Token& t = slots_->token[current_];
  mark_.read_end = t.end;
  mark_.has_read = true;
  if (t.kind == TokenKind::BeginObject || t.kind == TokenKind::BeginArray)
    ++mark_.depth;
  else if ((t.kind == TokenKind::EndObject || t.kind == TokenKind::EndArray) && mark_.depth > 0)
    --mark_.depth;
  mark_.start = next_start_;
  const int read = current_;
  // Switches slots before lexing, so the token being returned is not overwritten.
  current_ ^= 1;
  lex();
  return slots_->token[read];
}

// True once the look-ahead has found no further token, that is, after the last one was consumed.
bool Reader::at_end() const {
  return end_;
}

// Goes back to a saved place by lexing again from it; depth and error position return with the
// mark. After a failure it does nothing, so an error cannot be undone by rewinding.
void Reader::reset(const Mark& mark) {
  if (error_) return;
  mark_ = mark;
  lex();
}

// Passes over one value without building tokens for what is inside it.
void Reader::skip_value() {
  if (error_) poison();
  if (error_ || end_) return;
  const Token& t = slots_->token[current_];
  if (t.kind != TokenKind::BeginObject && t.kind != TokenKind::BeginArray) {
    next();
    return;
  }
  // Counts brackets over the checked text, so a skipped value may nest at any depth.
  std::uint32_t pos = t.end;
  // Starts at 1 for the opening bracket, which is already the current token.
  std::size_t depth = 1;
  while (depth > 0) {
    const char c = text_[pos++];
    // Strings are passed over whole, so in ["]"] the bracket between the quotes is not counted. A
    // backslash takes the next character with it, so an escaped quote does not end the string.
    if (c == '"') {
      while (text_[pos] != '"') pos += text_[pos] == '\\' ? 2 : 1;
      ++pos;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  // Does the bookkeeping of next() by hand. mark_.depth stays as it was, because the skipped value
  // opens and closes the same number of containers.
  mark_.read_end = pos;
  mark_.has_read = true;
  mark_.start = pos;
  lex();
}

// Builds a tree by recursion, one level per container. After a failure it returns null or a
// partial tree, so the caller must check for an error.
nlohmann::json Reader::build_tree() {
  const Token& t = peek();
  switch (t.kind) {
    case TokenKind::Null:
      next();
      return nullptr;
    case TokenKind::True:
    case TokenKind::False: {
      const bool b = t.kind == TokenKind::True;
      next();
      return b;
    }
    case TokenKind::Unsigned: {
      const auto u = t.number.u;
      next();
      return u;
    }
    case TokenKind::Signed: {
      const auto i = t.number.i;
      next();
      return i;
    }
    case TokenKind::Float: {
      const auto d = t.number.d;
      next();
      return d;
    }
    case TokenKind::String:
    case TokenKind::Key:
      return std::string(next().text);
    case TokenKind::BeginArray: {
      next();
      auto array = nlohmann::json::array();
      while (!error_ && peek_kind() != TokenKind::EndArray) array.push_back(build_tree());
      next();
      return array;
    }
    case TokenKind::BeginObject: {
      next();
      auto object = nlohmann::json::object();
      while (!error_ && peek_kind() != TokenKind::EndObject) {
        // Copied into a string first, since reading the value reuses the slot that the key's text
        // may view.
        std::string key(next().text);
        object[std::move(key)] = build_tree();  // a repeated key keeps the last
      }
      next();
      return object;
    }
    // An end token where a value should start yields null and is left unconsumed.
    case TokenKind::EndObject:
    case TokenKind::EndArray:
      break;
  }
  return nullptr;
}

Value Reader::read_value() {
  return Value(build_tree());
}

bool Reader::fail(std::string message) {
  // Places the error after the last consumed token, or at the start if nothing was read yet.
  return fail_at(mark_.has_read ? mark_.read_end : 0, std::move(message));
}

// Keeps the first error and ignores later ones, which tend to follow from it. Returns false in
// each case, so a reader can return the call's result directly.
bool Reader::fail_at(std::uint32_t offset, std::string message) {
  if (error_) return false;
  if (positions_)
    error_ = error_at(text_, offset, std::move(message));
  else
    error_ = Error{std::move(message), 0, 0};
  return false;
}

bool Reader::fail_type(const Token& found, std::string_view expected) {
  return fail_at(found.end,
                 "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

// For a token of the right kind but out of range: 300 read as u8 gives "invalid value: integer
// `300`, expected u8".
bool Reader::fail_value(const Token& found, std::string_view expected) {
  return fail_at(found.end,
                 "invalid value: " + describe(found) + ", expected " + std::string(expected));
}

// The fixed-size array reader calls this after the closing bracket is consumed, so the error is
// placed behind the array.
bool Reader::fail_length(std::size_t length, std::string_view expected) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

std::string Reader::describe(const Token& token) const {
  std::string out;
  switch (token.kind) {
    case TokenKind::Null:
      return "null";
    case TokenKind::True:
      return "boolean `true`";
    case TokenKind::False:
      return "boolean `false`";
    case TokenKind::Unsigned:
      out = "integer `";
      append_unsigned(out, token.number.u);
      return out + "`";
    case TokenKind::Signed:
      out = "integer `";
      append_integer(out, token.number.i);
      return out + "`";
    case TokenKind::Float:
      out = "floating point `";
      append_double(out, token.number.d);
      return out + "`";
    case TokenKind::String:
    case TokenKind::Key:
      out = "string ";
      // append_string adds nothing when it refuses the text, so empty quotes stand in and the
      // message stays well formed.
      if (!append_string(out, token.text)) out += "\"\"";
      return out;
    case TokenKind::BeginObject:
      return "map";
    case TokenKind::BeginArray:
      return "sequence";
    case TokenKind::EndObject:
    case TokenKind::EndArray:
      break;
  }
  // Reached for the closing tokens, and so also for the EndObject that stands in at the end of the
  // text.
  return "end of container";
}

}  // namespace tarno::json
