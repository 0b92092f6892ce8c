#include "core/domain/canonical_json.hpp"

#include "json/format.hpp"
#include "json/value_tree.hpp"

namespace tarno::core {

std::expected<void, DomainError> write_canonical_value(const json::Value& value, std::string& out) {
  // The value tree keeps object members ordered by their keys' bytes, so its compact text is
  // the canonical text.
  std::string error;
  const auto size = out.size();
  if (!json::append_tree(out, value.tree(), error)) {
    out.resize(size);
    return std::unexpected(DomainError::serialization(error));
  }
  return {};
}

}  // namespace tarno::core
