/*
 * Gives Value deep copies over a heap-held tree and compares trees by content. Reading a Value
 * without a tree yields one shared null, while the mutable accessor allocates, so JSON null has
 * two forms that is_null() and operator== treat alike. Text output goes through append_tree, and
 * equality recurses through equal_trees.
 */
#include "json/value.hpp"

#include "json/format.hpp"
#include "json/value_tree.hpp"

namespace tarno::json {

namespace {
const nlohmann::json& null_tree() {
  static const nlohmann::json null_value;
  return null_value;
}
}  // namespace

Value::Value() noexcept = default;

Value::Value(nlohmann::json tree) {
  if (!tree.is_null()) tree_ = std::make_unique<nlohmann::json>(std::move(tree));
}

Value::Value(const Value& other)
    : tree_(other.tree_ ? std::make_unique<nlohmann::json>(*other.tree_) : nullptr) {}

Value& Value::operator=(const Value& other) {
  if (this != &other)
    tree_ = other.tree_ ? std::make_unique<nlohmann::json>(*other.tree_) : nullptr;
  return *this;
}

Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

const nlohmann::json& Value::tree() const {
  return tree_ ? *tree_ : null_tree();
}

nlohmann::json& Value::tree() {
  // Callers may write through this reference, so it must not be the shared null.
  if (!tree_) tree_ = std::make_unique<nlohmann::json>();
  return *tree_;
}

bool Value::is_null() const {
  return !tree_ || tree_->is_null();
}

std::string Value::dump() const {
  std::string out;
  std::string error;
  // When append_tree refuses the tree, the result is an empty string and the error text is
  // dropped.
  if (!append_tree(out, tree(), error)) return {};
  return out;
}

bool operator==(const Value& a, const Value& b) {
  return equal_trees(a.tree(), b.tree());
}

bool equal_trees(const nlohmann::json& a, const nlohmann::json& b) {
  using T = nlohmann::json::value_t;
  const auto is_int = [](T t) { return t == T::number_integer || t == T::number_unsigned; };
  if (is_int(a.type()) && is_int(b.type())) {
    // Values read from text are unsigned when not negative; values built in code may be signed.
    if (a.type() == b.type()) return a == b;
    const auto& s = a.type() == T::number_integer ? a : b;
    const auto& u = a.type() == T::number_integer ? b : a;
    const auto sv = s.get<std::int64_t>();
    // The sign test comes first because the cast would turn -1 into 18446744073709551615 and match
    // that unsigned value.
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
  }
  // Rejects 1 against 1.0 before the library's own ==, which would convert the integer and call
  // them equal.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!equal_trees(a[i], b[i])) return false;
      return true;
    }
    case T::object: {
      if (a.size() != b.size()) return false;
      // Both objects iterate in key order and have equal sizes, so one pass in step pairs the
      // members and ib cannot run past the end.
      auto ib = b.begin();
      for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !equal_trees(ia.value(), ib.value())) return false;
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace tarno::json
