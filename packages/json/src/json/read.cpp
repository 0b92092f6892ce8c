/*
 * Reads booleans, strings, floating-point numbers and generic values from the reader's current
 * token. A token of the wrong kind is reported while still unconsumed, and out keeps its old
 * value.
 */
#include "json/read.hpp"

namespace tarno::json {

bool read_json(Reader& r, bool& out) {
  const Token& t = r.peek();
  if (t.kind == TokenKind::True || t.kind == TokenKind::False) {
    out = t.kind == TokenKind::True;
    r.next();
    return true;
  }
  return r.fail_type(t, Expecting<bool>::text);
}

bool read_json(Reader& r, std::string& out) {
  const Token& t = r.peek();
  if (t.kind != TokenKind::String) return r.fail_type(t, Expecting<std::string>::text);
  out.assign(r.text_of(r.next()));
  return true;
}

bool read_json(Reader& r, double& out) {
  const Token& t = r.peek();
  switch (t.kind) {
    case TokenKind::Unsigned:
      // Integers are accepted for a double; beyond 2^53 the conversion may round.
      out = static_cast<double>(t.number.u);
      break;
    case TokenKind::Signed:
      out = static_cast<double>(t.number.i);
      break;
    case TokenKind::Float:
      out = t.number.d;
      break;
    default:
      return r.fail_type(t, Expecting<double>::text);
  }
  r.next();
  return true;
}

bool read_json(Reader& r, float& out) {
  double d = 0;
  if (!read_json(r, d)) return false;
  // Reading goes through double, so type errors name f64 here too.
  out = static_cast<float>(d);
  return true;
}

bool read_json(Reader& r, Value& out) {
  out = r.read_value();
  // read_value returns a value even when reading broke off, so success is judged by the reader's
  // state.
  return !r.failed();
}

std::expected<Value, Error> parse(std::string_view text) {
  return from_text<Value>(text);
}

}  // namespace tarno::json
