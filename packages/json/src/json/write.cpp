/*
 * Turns one stream of writer calls into either JSON text or a value tree. The text writer appends
 * straight to a string and tracks open containers to place commas and indentation; the tree writer
 * keeps a stack of pointers to the containers being filled. Both need a key before each object
 * member and a matching end for each begin. Failures are recorded rather than thrown, so the calls
 * continue and the caller checks failed() before taking the result.
 */
#include "json/write.hpp"

#include <cmath>

#include "json/format.hpp"
#include "json/value_tree.hpp"

namespace tarno::json {

namespace {

// Replays a tree through a writer, for output that needs the writer's own layout.
void emit_tree(Writer& w, const nlohmann::json& tree) {
  using T = nlohmann::json::value_t;
  switch (tree.type()) {
    case T::object:
      w.begin_object();
      for (const auto& [key, element] : tree.items()) {
        w.key(key);
        emit_tree(w, element);
      }
      w.end_object();
      return;
    case T::array:
      w.begin_array();
      for (const auto& element : tree) emit_tree(w, element);
      w.end_array();
      return;
    case T::boolean:
      return w.boolean(tree.get<bool>());
    case T::number_integer:
      return w.integer(tree.get<std::int64_t>());
    case T::number_unsigned:
      return w.unsigned_integer(tree.get<std::uint64_t>());
    case T::number_float:
      return w.floating(tree.get<double>());
    case T::string:
      return w.string(tree.get_ref<const std::string&>());
    default:
      return w.null();
  }
}
}  // namespace

// Indents by the number of containers still open, so has_members_ must be pushed or popped before
// this runs.
void TextWriter::newline() {
  out_.push_back('\n');
  out_.append(2 * has_members_.size(), ' ');
}

// Writes what separates an item from the one before it. A value after a key needs nothing, since
// key() already placed the comma. For {"a":1,"b":2}, key a finds false and sets it to true, 1
// clears after_key_, and key b finds true and writes the comma.
void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  if (pretty_) newline();
}

void TextWriter::null() {
  before_value();
  out_.append("null");
}
void TextWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}
void TextWriter::integer(std::int64_t value) {
  before_value();
  append_integer(out_, value);
}
void TextWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  append_unsigned(out_, value);
}
void TextWriter::floating(double value) {
  before_value();
  // The separator is already out at this point, so a failure leaves incomplete text that must not
  // be used.
  if (!std::isfinite(value)) return fail(std::string(kNotFinite));
  append_double(out_, value);
}
void TextWriter::string(std::string_view value) {
  before_value();
  if (!append_string(out_, value)) fail(std::string(kNotUtf8));
}
void TextWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_members_.push_back(false);
}
void TextWriter::key(std::string_view key) {
  before_value();
  if (!append_string(out_, key)) fail(std::string(kNotUtf8));
  out_.append(pretty_ ? ": " : ":");
  after_key_ = true;
}
void TextWriter::end_object() {
  const bool had = has_members_.back();
  has_members_.pop_back();
  // The pop comes first so that the brace lines up with the parent's depth. An empty object stays
  // {} on one line.
  if (pretty_ && had) newline();
  out_.push_back('}');
}
void TextWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_members_.push_back(false);
}
void TextWriter::end_array() {
  const bool had = has_members_.back();
  has_members_.pop_back();
  if (pretty_ && had) newline();
  out_.push_back(']');
}
void TextWriter::value(const Value& value) {
  // The replay reaches before_value() through its own calls; calling it here as well would add a
  // stray comma.
  if (pretty_) return emit_tree(*this, value.tree());
  before_value();
  std::string error;
  if (!append_tree(out_, value.tree(), error)) fail(error);
}

struct ValueWriter::State {
  nlohmann::json root;
  // Each pointer below the first leads into its parent's storage. It stays valid because only the
  // innermost container receives elements, so a parent array cannot reallocate while its child is
  // open.
  std::vector<nlohmann::json*> open;  // containers being filled
  // Consumed as soon as the member's value is placed, so keys of a nested object may overwrite it.
  std::string pending_key;

  // Stores a value as the root, at the end of the open array, or under pending_key, where a
  // repeated key replaces the earlier value.
  void put(nlohmann::json v) {
    if (open.empty()) {
      root = std::move(v);
      return;
    }
    auto& top = *open.back();
    if (top.is_array())
      top.push_back(std::move(v));
    else
      top[pending_key] = std::move(v);
  }
  // Returns the address of the stored container rather than of v, so that later elements land
  // inside the tree.
  nlohmann::json* put_container(nlohmann::json v) {
    if (open.empty()) {
      root = std::move(v);
      return &root;
    }
    auto& top = *open.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    return &(top[pending_key] = std::move(v));
  }
};

ValueWriter::ValueWriter() : state_(std::make_unique<State>()) {}
ValueWriter::~ValueWriter() = default;

void ValueWriter::null() {
  state_->put(nullptr);
}
void ValueWriter::boolean(bool value) {
  state_->put(value);
}
void ValueWriter::integer(std::int64_t value) {
  // Trees read from text hold non-negative integers as unsigned; built trees do the same.
  if (value >= 0)
    state_->put(static_cast<std::uint64_t>(value));
  else
    state_->put(value);
}
void ValueWriter::unsigned_integer(std::uint64_t value) {
  state_->put(value);
}
void ValueWriter::floating(double value) {
  // Nothing is placed on failure, so the tree lacks this element and only the recorded error
  // counts.
  if (!std::isfinite(value)) return fail(std::string(kNotFinite));
  state_->put(value);
}
void ValueWriter::string(std::string_view value) {
  if (!is_valid_utf8(value)) return fail(std::string(kNotUtf8));
  state_->put(std::string(value));
}
void ValueWriter::begin_object() {
  state_->open.push_back(state_->put_container(nlohmann::json::object()));
}
void ValueWriter::key(std::string_view key) {
  if (!is_valid_utf8(key)) fail(std::string(kNotUtf8));
  state_->pending_key.assign(key);
}
void ValueWriter::end_object() {
  state_->open.pop_back();
}
void ValueWriter::begin_array() {
  state_->open.push_back(state_->put_container(nlohmann::json::array()));
}
void ValueWriter::end_array() {
  state_->open.pop_back();
}
void ValueWriter::value(const Value& value) {
  state_->put(value.tree());
}

// Moves the root out, so call it once, after the outermost container has ended.
Value ValueWriter::take() {
  return Value(std::move(state_->root));
}

}  // namespace tarno::json
