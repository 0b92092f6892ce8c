#include "json/canonical_writer.hpp"

#include <algorithm>
#include <cmath>

#include "json/format.hpp"
#include "json/value_tree.hpp"

namespace tarno::json {

void CanonicalWriter::before_value() {
  if (open_.empty() || open_.back().object) return;  // a member's value follows its key
  if (open_.back().has_members) out_.push_back(',');
  open_.back().has_members = true;
}

void CanonicalWriter::null() {
  before_value();
  out_.append("null");
}
void CanonicalWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}
void CanonicalWriter::integer(std::int64_t value) {
  before_value();
  append_integer(out_, value);
}
void CanonicalWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  append_unsigned(out_, value);
}
void CanonicalWriter::floating(double value) {
  before_value();
  if (!std::isfinite(value)) return fail(std::string(kNotFinite));
  append_double(out_, value);
}
void CanonicalWriter::string(std::string_view value) {
  before_value();
  if (!append_string(out_, value)) fail(std::string(kNotUtf8));
}
void CanonicalWriter::value(const Value& value) {
  before_value();
  std::string error;
  if (!append_tree(out_, value.tree(), error)) fail(error);
}

void CanonicalWriter::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back({true, false, members_.size(), keys_.size()});
}

void CanonicalWriter::key(std::string_view key) {
  auto& open = open_.back();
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
        auto at = order_.end();
        while (at != order_.begin() && before(i, *(at - 1))) --at;
        order_.insert(at, i);
      }
    } else {
      for (std::size_t i = open.first_member; i < members_.size(); ++i) order_.push_back(i);
      std::stable_sort(order_.begin(), order_.end(), before);
    }
    scratch_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const auto& m = members_[order_[i]];
      // Of members with one key, the last written stands last in its run and is kept.
      if (i + 1 < count && key_of(m) == key_of(members_[order_[i + 1]])) continue;
      if (!scratch_.empty()) scratch_.push_back(',');
      scratch_.append(out_, m.begin, m.end - m.begin);
    }
    out_.resize(first->begin);
    out_.append(scratch_);
  }
  members_.erase(first, members_.end());
  keys_.resize(open.keys_at);
  out_.push_back('}');
}

void CanonicalWriter::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back({false, false, members_.size(), keys_.size()});
}

void CanonicalWriter::end_array() {
  open_.pop_back();
  out_.push_back(']');
}

}  // namespace tarno::json
