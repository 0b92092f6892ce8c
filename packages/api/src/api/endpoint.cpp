/*
 * Accepts a JSON null and nothing else, the text decode_answer substitutes for an empty body.
 */
#include "api/endpoint.hpp"

namespace tarno::api {

bool read_json(json::Reader& reader, Nothing&) {
  if (reader.peek_kind() != json::TokenKind::Null) return reader.fail_type(reader.peek(), "unit");
  reader.next();
  return true;
}

}  // namespace tarno::api
