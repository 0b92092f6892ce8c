#pragma once

// What a record's header needs to declare its JSON reader and writer.
namespace tarno::json {
class Reader;
class Writer;
class Value;
struct Error;
}  // namespace tarno::json

// Declares the reader and writers of a record; the .cpp defines them with TARNO_JSON_RECORD.
#define TARNO_JSON_DECLARE(Type)                                     \
  bool read_json(::tarno::json::Reader& reader, Type& value);        \
  void write_json(::tarno::json::Writer& writer, const Type& value); \
  void write_json_members(::tarno::json::Writer& writer, const Type& value)
