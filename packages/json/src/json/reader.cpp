#include "json/reader.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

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

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const auto before = text.substr(0, offset);
  const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_newline = before.rfind('\n');
  const auto column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  return {line, column};
}

}  // namespace

class TapeBuilder {
 public:
  using json = nlohmann::json;

  TapeBuilder(Reader& reader, std::string_view text) : r_(reader), text_(text) {
    high_ = text.data();
  }

  const char** high() { return &high_; }

  std::uint32_t offset() const { return static_cast<std::uint32_t>(high_ - text_.data()); }

  // Numbers are recognised one character late: the lexer has read the character after them.
  std::uint32_t number_end() const {
    auto end = offset();
    if (end > 0 && !is_number_char(text_[end - 1])) --end;
    return end;
  }

  bool null() { return scalar(TokenKind::Null, offset()); }
  bool boolean(bool value) { return scalar(value ? TokenKind::True : TokenKind::False, offset()); }
  bool number_integer(json::number_integer_t value) {
    Token t{};
    if (value < 0) {
      t.kind = TokenKind::Signed;
      t.number.i = value;
    } else {
      t.kind = TokenKind::Unsigned;  // "-0" is the integer 0
      t.number.u = static_cast<std::uint64_t>(value);
    }
    return push_scalar(t, number_end());
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Token t{};
    t.kind = TokenKind::Unsigned;
    t.number.u = value;
    return push_scalar(t, number_end());
  }
  bool number_float(json::number_float_t value, const std::string&) {
    Token t{};
    t.kind = TokenKind::Float;
    t.number.d = value;
    return push_scalar(t, number_end());
  }
  bool string(std::string& value) {
    return push_scalar(text_token(TokenKind::String, value), offset());
  }
  bool binary(json::binary_t&) { return false; }
  bool key(std::string& value) {
    auto t = text_token(TokenKind::Key, value);
    t.end = offset();
    r_.tokens_.push_back(t);
    return true;
  }
  bool start_object(std::size_t) { return open(TokenKind::BeginObject); }
  bool start_array(std::size_t) { return open(TokenKind::BeginArray); }
  bool end_object() { return close(TokenKind::EndObject); }
  bool end_array() { return close(TokenKind::EndArray); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    // The lexer's own count places the offending character; ours may be one ahead.
    error_offset_ = static_cast<std::uint32_t>(std::min<std::size_t>(position, text_.size()));
    message_ = complete_ ? "trailing characters" : syntax_message(ex.what());
    return false;
  }

  // After a failed parse: the error recorded by a callback or by parse_error.
  Error error() const {
    auto [line, column] = line_and_column(text_, error_offset_);
    return Error{message_.empty() ? "invalid JSON" : message_, line, column};
  }

 private:
  std::string syntax_message(std::string_view what) const {
    const auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
    if (has("control character"))
      return "control character (\\u0000-\\u001F) found while parsing a string";
    if (has("ill-formed UTF-8") || has("surrogate")) return "invalid unicode code point";
    if (has("after backslash") || has("'\\u'")) return "invalid escape";
    if (has("missing closing quote")) return "EOF while parsing a string";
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

  Token text_token(TokenKind kind, const std::string& value) {
    Token t{};
    t.kind = kind;
    t.link = static_cast<std::uint32_t>(r_.arena_.size());
    t.length = static_cast<std::uint32_t>(value.size());
    r_.arena_.append(value);
    return t;
  }

  bool scalar(TokenKind kind, std::uint32_t end) {
    Token t{};
    t.kind = kind;
    return push_scalar(t, end);
  }

  bool push_scalar(Token t, std::uint32_t end) {
    t.end = end;
    r_.tokens_.push_back(t);
    if (open_.empty()) complete_ = true;
    return true;
  }

  bool open(TokenKind kind) {
    if (static_cast<int>(open_.size()) >= Reader::kMaxDepth) {
      message_ = "recursion limit exceeded";
      error_offset_ = offset();
      return false;
    }
    Token t{};
    t.kind = kind;
    t.end = offset();
    starts_.push_back(static_cast<std::uint32_t>(r_.tokens_.size()));
    open_.push_back(kind == TokenKind::BeginObject);
    r_.tokens_.push_back(t);
    return true;
  }

  bool close(TokenKind kind) {
    const auto start = starts_.back();
    starts_.pop_back();
    open_.pop_back();
    r_.tokens_[start].link = static_cast<std::uint32_t>(r_.tokens_.size());
    Token t{};
    t.kind = kind;
    t.end = offset();
    t.link = start;
    r_.tokens_.push_back(t);
    if (open_.empty()) complete_ = true;
    return true;
  }

  Reader& r_;
  std::string_view text_;
  const char* high_ = nullptr;
  std::vector<std::uint32_t> starts_;
  std::vector<bool> open_;  // true for an object
  bool complete_ = false;
  std::string message_;
  std::uint32_t error_offset_ = 0;
};

std::expected<Reader, Error> Reader::from_text(std::string_view text) {
  Reader reader;
  reader.text_ = text;
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(Error{"JSON text too large", 0, 0});
  reader.tokens_.reserve(text.size() / 8 + 4);
  TapeBuilder builder(reader, text);
  TrackingIterator first{text.data(), builder.high()};
  TrackingIterator last{text.data() + text.size(), builder.high()};
  if (!nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false))
    return std::unexpected(builder.error());
  return reader;
}

namespace {
void add_tree_tokens(std::vector<Token>& tokens, std::string& arena, const nlohmann::json& tree) {
  using T = nlohmann::json::value_t;
  Token t{};
  const auto add_text = [&](TokenKind kind, const std::string& s) {
    Token st{};
    st.kind = kind;
    st.link = static_cast<std::uint32_t>(arena.size());
    st.length = static_cast<std::uint32_t>(s.size());
    arena.append(s);
    tokens.push_back(st);
  };
  switch (tree.type()) {
    case T::null:
    case T::discarded:
    case T::binary:
      t.kind = TokenKind::Null;
      break;
    case T::boolean:
      t.kind = tree.get<bool>() ? TokenKind::True : TokenKind::False;
      break;
    case T::number_integer: {
      const auto v = tree.get<std::int64_t>();
      if (v < 0) {
        t.kind = TokenKind::Signed;
        t.number.i = v;
      } else {
        t.kind = TokenKind::Unsigned;
        t.number.u = static_cast<std::uint64_t>(v);
      }
      break;
    }
    case T::number_unsigned:
      t.kind = TokenKind::Unsigned;
      t.number.u = tree.get<std::uint64_t>();
      break;
    case T::number_float:
      t.kind = TokenKind::Float;
      t.number.d = tree.get<double>();
      break;
    case T::string:
      add_text(TokenKind::String, tree.get_ref<const std::string&>());
      return;
    case T::array:
    case T::object: {
      const bool object = tree.is_object();
      const auto start = tokens.size();
      Token open{};
      open.kind = object ? TokenKind::BeginObject : TokenKind::BeginArray;
      tokens.push_back(open);
      if (object) {
        for (const auto& [key, element] : tree.items()) {
          add_text(TokenKind::Key, key);
          add_tree_tokens(tokens, arena, element);
        }
      } else {
        for (const auto& element : tree) add_tree_tokens(tokens, arena, element);
      }
      tokens[start].link = static_cast<std::uint32_t>(tokens.size());
      Token close{};
      close.kind = object ? TokenKind::EndObject : TokenKind::EndArray;
      close.link = static_cast<std::uint32_t>(start);
      tokens.push_back(close);
      return;
    }
  }
  tokens.push_back(t);
}

nlohmann::json build_tree(const Reader& r, const std::vector<Token>& tokens, std::size_t& i) {
  const Token& t = tokens[i++];
  switch (t.kind) {
    case TokenKind::Null:
      return nullptr;
    case TokenKind::True:
      return true;
    case TokenKind::False:
      return false;
    case TokenKind::Unsigned:
      return t.number.u;
    case TokenKind::Signed:
      return t.number.i;
    case TokenKind::Float:
      return t.number.d;
    case TokenKind::String:
    case TokenKind::Key:
      return std::string(r.text_of(t));
    case TokenKind::BeginArray: {
      auto array = nlohmann::json::array();
      while (tokens[i].kind != TokenKind::EndArray) array.push_back(build_tree(r, tokens, i));
      ++i;
      return array;
    }
    case TokenKind::BeginObject: {
      auto object = nlohmann::json::object();
      while (tokens[i].kind != TokenKind::EndObject) {
        std::string key(r.text_of(tokens[i++]));
        object[std::move(key)] = build_tree(r, tokens, i);  // a repeated key keeps the last
      }
      ++i;
      return object;
    }
    case TokenKind::EndObject:
    case TokenKind::EndArray:
      break;
  }
  return nullptr;
}
}  // namespace

Reader Reader::from_value(const Value& value) {
  Reader reader;
  add_tree_tokens(reader.tokens_, reader.arena_, value.tree());
  return reader;
}

void Reader::skip_value() {
  const Token& t = tokens_[cursor_];
  if (t.kind == TokenKind::BeginObject || t.kind == TokenKind::BeginArray)
    cursor_ = t.link + 1;
  else
    ++cursor_;
}

Value Reader::read_value() {
  return Value(build_tree(*this, tokens_, cursor_));
}

bool Reader::fail(std::string message) {
  return fail_at(cursor_ == 0 ? 0 : tokens_[cursor_ - 1].end, std::move(message));
}

bool Reader::fail_at(std::uint32_t offset, std::string message) {
  if (error_) return false;
  Error e{std::move(message), 0, 0};
  if (!text_.empty()) {
    auto [line, column] = line_and_column(text_, offset);
    e.line = line;
    e.column = column;
  }
  error_ = std::move(e);
  return false;
}

bool Reader::fail_type(const Token& found, std::string_view expected) {
  return fail_at(found.end,
                 "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

bool Reader::fail_value(const Token& found, std::string_view expected) {
  return fail_at(found.end,
                 "invalid value: " + describe(found) + ", expected " + std::string(expected));
}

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
      if (!append_string(out, text_of(token))) out += "\"\"";
      return out;
    case TokenKind::BeginObject:
      return "map";
    case TokenKind::BeginArray:
      return "sequence";
    case TokenKind::EndObject:
    case TokenKind::EndArray:
      break;
  }
  return "end of container";
}

}  // namespace tarno::json
