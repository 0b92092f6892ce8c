#pragma once

// JSON of maps keyed by capability: an object whose member names are wire names, written in
// capability order. For the .cpp files of records that hold such a map.

#include <utility>

#include "core/domain/capability.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {

// A repeated name keeps its last value, as for every map the reader takes.
template <class T, class C>
bool read_json(json::Reader& reader, std::map<Capability, T, C>& out) {
  out.clear();
  const json::Token& token = reader.peek();
  if (token.kind != json::TokenKind::BeginObject) return reader.fail_type(token, "a map");
  reader.next();
  while (reader.peek_kind() != json::TokenKind::EndObject) {
    Capability key{};
    if (!read_capability_key(reader, reader.text_of(reader.next()), key)) return false;
    T element{};
    if (!read_json(reader, element)) return false;
    out.insert_or_assign(key, std::move(element));
  }
  reader.next();
  return true;
}

template <class T, class C>
void write_json(json::Writer& writer, const std::map<Capability, T, C>& value) {
  writer.begin_object();
  for (const auto& [key, element] : value) {
    writer.key(to_string(key));
    write_json(writer, element);
  }
  writer.end_object();
}

}  // namespace tarno::core
