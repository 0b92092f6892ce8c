/*
 * Builds canonical JSON text in one growing buffer as values are written, without making a tree
 * first. The object methods cooperate through two stacks: members_ records where each member's
 * bytes lie in out_, and open_ records where an open container's share of those records starts.
 * Members go out in the order they are written and are sorted when their object closes. In secret
 * mode out_ and scratch_ grow through make_room, which overwrites the old buffer. A failure is
 * recorded while writing goes on, so the text counts only if failed() is false at the end.
 */
#include "json/canonical_writer.hpp"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "json/format.hpp"
#include "json/value_tree.hpp"

namespace tarno::json {
namespace {

// The most a number's text takes, and a string's: each byte escaped as \u00XX, and quotes.
constexpr std::size_t kNumberRoom = 32;
// An upper bound: a single control byte can become six bytes between two quotes, so one byte asks
// for 8.
std::size_t string_room(std::string_view text) {
  return 6 * text.size() + 2;
}

void wipe(std::string& text) {
  // Stretching the text to its capacity first also covers bytes past its current end, left by
  // earlier and longer contents.
  text.resize(text.capacity());
  // A plain memset on a buffer about to be freed may be optimized away; explicit_bzero is not.
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// A tree through a writer's own steps (a secret's writer keeps its buffers through them): the
// same bytes as append_tree.
void write_tree(Writer& w, const nlohmann::json& tree) {
  switch (tree.type()) {
    case nlohmann::json::value_t::null:
      return w.null();
    case nlohmann::json::value_t::boolean:
      return w.boolean(tree.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return w.integer(tree.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return w.unsigned_integer(tree.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return w.floating(tree.get<double>());
    case nlohmann::json::value_t::string:
      return w.string(tree.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& item : tree) write_tree(w, item);
      return w.end_array();
    case nlohmann::json::value_t::object:
      w.begin_object();
      for (const auto& [name, item] : tree.items()) {
        w.key(name);
        write_tree(w, item);
      }
      return w.end_object();
    default: {
      // What append_tree refuses (a binary value, a discarded tree) is refused here too.
      std::string ignored, error;
      if (!append_tree(ignored, tree, error)) return w.fail(error);
      return w.fail("the value has no JSON form");
    }
  }
}

}  // namespace

CanonicalWriter::CanonicalWriter(Secret) : secret_(true) {
  out_.reserve(1024);
  scratch_.reserve(1024);
}

CanonicalWriter::~CanonicalWriter() {
  if (!secret_) return;
  wipe(out_);
  wipe(scratch_);
}

void CanonicalWriter::make_room(std::string& text, std::size_t bytes) const {
  // Outside secret mode std::string grows on its own. In secret mode, capacity 1024 holding 1000
  // bytes with 100 more wanted leads to a request for 2048; the old buffer is wiped before the
  // swap leaves it to be freed.
  if (!secret_ || text.capacity() - text.size() >= bytes) return;
  std::string larger;
  larger.reserve(std::max(2 * text.capacity(), text.size() + bytes));
  larger.append(text);
  wipe(text);
  text.swap(larger);
}

// Writes the comma between array elements. In an object, key has already written it, and at the
// top level there is nothing to separate.
void CanonicalWriter::before_value() {
  if (open_.empty() || open_.back().object) return;  // a member's value follows its key
  make_room(out_, 1);
  if (open_.back().has_members) out_.push_back(',');
  open_.back().has_members = true;
}

void CanonicalWriter::null() {
  before_value();
  make_room(out_, 4);
  out_.append("null");
}
void CanonicalWriter::boolean(bool value) {
  before_value();
  make_room(out_, 5);
  out_.append(value ? "true" : "false");
}
void CanonicalWriter::integer(std::int64_t value) {
  before_value();
  make_room(out_, kNumberRoom);
  append_integer(out_, value);
}
void CanonicalWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  make_room(out_, kNumberRoom);
  append_unsigned(out_, value);
}
void CanonicalWriter::floating(double value) {
  before_value();
  if (!std::isfinite(value)) return fail(std::string(kNotFinite));
  make_room(out_, kNumberRoom);
  append_double(out_, value);
}
void CanonicalWriter::string(std::string_view value) {
  before_value();
  make_room(out_, string_room(value));
  if (!append_string(out_, value)) fail(std::string(kNotUtf8));
}
void CanonicalWriter::value(const Value& value) {
  // append_tree would let out_ grow by itself and free a buffer that was not wiped, so a secret
  // takes the writer's own steps.
  if (secret_) return write_tree(*this, value.tree());
  before_value();
  std::string error;
  if (!append_tree(out_, value.tree(), error)) fail(error);
}

void CanonicalWriter::begin_object() {
  before_value();
  make_room(out_, 1);
  out_.push_back('{');
  // The current sizes of members_ and keys_ mark where this object's entries begin; end_object
  // cuts both back to them.
  open_.push_back({true, false, members_.size(), keys_.size()});
}

// Needs an open object. A nested object removes its records when it closes, so members_.back() is
// this object's previous member, and its value ends just before the comma.
void CanonicalWriter::key(std::string_view key) {
  auto& open = open_.back();
  make_room(out_, string_room(key) + 2);
  if (open.has_members) {
    members_.back().end = out_.size();
    out_.push_back(',');
  }
  open.has_members = true;
  members_.push_back({keys_.size(), key.size(), out_.size(), 0});
  keys_.append(key);
  if (!append_string(out_, key)) fail(std::string(kNotUtf8));
  out_.push_back(':');
}

void CanonicalWriter::end_object() {
  const Open open = open_.back();
  open_.pop_back();
  const std::size_t count = members_.size() - open.first_member;
  if (count > 0) members_.back().end = out_.size();
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(open.first_member);
  // Records write their members in declaration order, so most objects need sorting.
  bool sorted = true;
  // The strict comparison counts equal neighbours as unsorted, so repeated keys also reach the
  // pass below that drops them.
  for (std::size_t i = open.first_member + 1; i < members_.size() && sorted; ++i)
    sorted = key_of(members_[i - 1]) < key_of(members_[i]);
  if (!sorted) {
    const auto before = [this](std::size_t a, std::size_t b) {
      return key_of(members_[a]) < key_of(members_[b]);
    };
    order_.clear();
    if (count <= 32) {
      // Records are small: an insertion sort, stable and without a buffer to allocate.
      for (std::size_t i = open.first_member; i < members_.size(); ++i) {
        // The search stops at an equal key, which keeps repeats in the order they were written.
        auto at = order_.end();
        while (at != order_.begin() && before(i, *(at - 1))) --at;
        order_.insert(at, i);
      }
    } else {
      for (std::size_t i = open.first_member; i < members_.size(); ++i) order_.push_back(i);
      std::stable_sort(order_.begin(), order_.end(), before);
    }
    scratch_.clear();
    make_room(scratch_, out_.size() - first->begin);
    for (std::size_t i = 0; i < count; ++i) {
      // Members written as b:1, a:2, b:3 are ordered a:2, b:1, b:3; b:1 is skipped and the text
      // becomes a:2,b:3.
      const auto& m = members_[order_[i]];
      // Of members with one key, the last written stands last in its run and is kept.
      if (i + 1 < count && key_of(m) == key_of(members_[order_[i + 1]])) continue;
      if (!scratch_.empty()) scratch_.push_back(',');
      scratch_.append(out_, m.begin, m.end - m.begin);
    }
    // The first member begins right after the brace, so the brace stays and the members are
    // replaced. The sorted text is no longer than the one removed.
    out_.resize(first->begin);
    out_.append(scratch_);
  }
  // With these records gone, the last record is again the enclosing object's current member, which
  // key and the outer end_object rely on.
  members_.erase(first, members_.end());
  keys_.resize(open.keys_at);
  make_room(out_, 1);
  out_.push_back('}');
}

void CanonicalWriter::begin_array() {
  before_value();
  make_room(out_, 1);
  out_.push_back('[');
  open_.push_back({false, false, members_.size(), keys_.size()});
}

void CanonicalWriter::end_array() {
  open_.pop_back();
  make_room(out_, 1);
  out_.push_back(']');
}

}  // namespace tarno::json
