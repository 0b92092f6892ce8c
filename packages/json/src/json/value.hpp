#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tarno::json {

// A generic JSON value, as read or as built. Numbers keep the kind they were read with:
// 1 and 1.0 are different values. Objects keep their members sorted by the keys' bytes.
// The tree lives behind a pointer so that records holding a Value need only this light header.
class Value {
 public:
  Value() noexcept;  // null
  explicit Value(nlohmann::json tree);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  // Include "json/value_tree.hpp" to use the tree.
  const nlohmann::json& tree() const;
  nlohmann::json& tree();

  bool is_null() const;

  // Compact JSON text of the value, keys in byte order.
  std::string dump() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::unique_ptr<nlohmann::json> tree_;  // null pointer stands for the JSON null
};
}  // namespace tarno::json
