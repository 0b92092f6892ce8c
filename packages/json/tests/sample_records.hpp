/*
 * Declares the plain data types shared by the reader, record and tagged tests, along with their
 * JSON functions. Scope is one variant wrapped in three structs, because read_json and write_json
 * are chosen by type and each wrapper can thus have its own tagging. Defaulted equality lets the
 * tests compare whole records.
 */
#pragma once

// Small records that exercise every presence kind and tagging style.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"

namespace sample {

struct Inner {
  // Sixteen bits wide so that nested range errors can be tested: 70000 is refused.
  std::uint16_t n = 0;
  std::string s;
  bool operator==(const Inner&) const = default;
};
TARNO_JSON_DECLARE(Inner);

struct Sample {
  std::string id;
  std::optional<std::string> note;
  std::optional<std::uint32_t> count;
  std::vector<Inner> items;
  std::string mode;
  // Required, yet null is accepted as its value.
  tarno::json::Value extra;
  // Null and absence both read as an empty optional.
  std::optional<tarno::json::Value> maybe;
  tarno::json::Value nullable;
  bool operator==(const Sample&) const = default;
};
TARNO_JSON_DECLARE(Sample);

enum class Mode { AlwaysOn, Scheduled, Paused };
bool read_json(tarno::json::Reader& r, Mode& value);
void write_json(tarno::json::Writer& w, Mode value);

// An alternative without payload: tagged internally it is written as `{"scope":"once"}`, and
// externally as the bare string `"Once"`.
struct Once {
  using json_unit = void;
  bool operator==(const Once&) const = default;
};
struct ForPassage {
  std::string passage_id;
  bool operator==(const ForPassage&) const = default;
};
TARNO_JSON_DECLARE(ForPassage);
struct ForPolicy {
  std::string policy_id;
  std::uint64_t revision = 0;
  bool operator==(const ForPolicy&) const = default;
};
TARNO_JSON_DECLARE(ForPolicy);

using Scope = std::variant<Once, ForPassage, ForPolicy>;

// The same alternatives under the three tagging styles.
struct Internal {
  // The alternatives of Scope must stay in the order of the name lists in sample_records.cpp,
  // where ForPassage is second, like `passage`.
  Scope scope;
  bool operator==(const Internal&) const = default;
};
struct Adjacent {
  Scope scope;
  bool operator==(const Adjacent&) const = default;
};
struct External {
  Scope scope;
  bool operator==(const External&) const = default;
};
bool read_json(tarno::json::Reader& r, Internal& value);
void write_json(tarno::json::Writer& w, const Internal& value);
bool read_json(tarno::json::Reader& r, Adjacent& value);
void write_json(tarno::json::Writer& w, const Adjacent& value);
bool read_json(tarno::json::Reader& r, External& value);
void write_json(tarno::json::Writer& w, const External& value);

}  // namespace sample
