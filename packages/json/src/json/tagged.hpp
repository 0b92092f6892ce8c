/*
 * Reads and writes enums by name, and variants as a name plus payload in one of three layouts.
 * Each variant reader first turns the wire name into an index, then read_payload emplaces the
 * alternative with that index and calls its read_json; the writers go the other way through
 * visit_indexed. Where the tag may follow the payload, the reader marks a place, reads on to find
 * the tag and resets to the mark. After success the cursor stands just past the whole value.
 */
#pragma once

// Enumerations. Plain enums are named by text. Enumerations with payloads are std::variant
// types whose alternatives line up, by index, with a table of wire names; a unit alternative
// (std::monostate, or a type declaring `using json_unit = void;`) carries no payload.
// Three tagging styles:
//   external  {"Name": payload}, or "Name" for a unit
//   adjacent  {"type": "name", "data": payload}, members in either order, or ["name", payload]
//   internal  {"status": "name", ...payload members}, or ["name", member values...]

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/read.hpp"
#include "json/record.hpp"
#include "json/write.hpp"

namespace tarno::json {

// "unknown variant `x`, expected one of `a`, `b`" (with the shorter forms for one or two).
std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> names);

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

// Both lookups take the first match, so two entries with the same value make two names readable
// while the earlier one is written.
template <class E, std::size_t N>
struct EnumSpec {
  std::string_view type_name;
  std::array<EnumName<E>, N> names;
  bool object_form = false;

  // Also reads {"name": null}, for the enums whose peers may send that form.
  constexpr EnumSpec accepting_object_form() const {
    auto copy = *this;
    copy.object_form = true;
    return copy;
  }

  std::optional<E> parse(std::string_view text) const {
    for (const auto& n : names)
      if (n.name == text) return n.value;
    return std::nullopt;
  }
  // Gives an empty view for a value that is not in the table.
  std::string_view name_of(E value) const {
    for (const auto& n : names)
      if (n.value == value) return n.name;
    return {};
  }
  // Entry i is the name of names[i], so an index found in this copy also selects the value in
  // `names`.
  std::array<std::string_view, N> wire_names() const {
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = names[i].name;
    return out;
  }
};

// E has to be given explicitly, while N comes from the number of EnumName<E> arguments.
template <class E, class... Names>
constexpr auto enum_spec(std::string_view type_name, Names... names) {
  return EnumSpec<E, sizeof...(Names)>{type_name, {names...}};
}

namespace detail {
// Reads a variant name from a string token; the index in `names`, or fails.
bool read_variant_name(Reader& r, std::span<const std::string_view> names, std::size_t& index);
}  // namespace detail

// A plain enum: "name", or {"name": null} when the EnumSpec was built with accepting_object_form().
template <class E, std::size_t N>
bool read_enum(Reader& r, E& out, const EnumSpec<E, N>& spec) {
  const auto names = spec.wire_names();
  std::size_t index = 0;
  const Token& t = r.peek();
  if (t.kind == TokenKind::String) {
    if (!detail::read_variant_name(r, names, index)) return false;
  } else if (t.kind == TokenKind::BeginObject && spec.object_form) {
    r.next();
    // An empty object has no key to read, so it is refused before next() would take the closing
    // brace for one.
    if (r.peek_kind() == TokenKind::EndObject) {
      r.next();
      return r.fail_length(0, "map with a single key");
    }
    // The name is compared, and quoted on failure, before another token is read, so its text is
    // still valid.
    const auto name_token = r.next();
    const auto name = r.text_of(name_token);
    bool found = false;
    for (std::size_t i = 0; i < N && !found; ++i)
      if (names[i] == name) found = true, index = i;
    if (!found) return r.fail(unknown_variant_message(name, names));
    // The value is checked before it is consumed: {"name": 1} fails as a wrong type, {"name":
    // null} goes on to the closing brace.
    if (r.peek_kind() != TokenKind::Null) return r.fail_type(r.peek(), "unit variant");
    r.next();
    if (r.peek_kind() != TokenKind::EndObject) return r.fail("expected a map with a single key");
    r.next();
  } else {
    return r.fail_type(t, "enum " + std::string(spec.type_name));
  }
  // Reached only after a full match, so a failed read leaves `out` as it was.
  out = spec.names[index].value;
  return true;
}

template <class E, std::size_t N>
void write_enum(Writer& w, E value, const EnumSpec<E, N>& spec) {
  w.string(spec.name_of(value));
}

template <class T>
inline constexpr bool is_unit_v = std::is_same_v<T, std::monostate> || requires {
  typename T::json_unit;
};

// names[i] belongs to alternative i of V. Reordering one without the other changes which payload a
// wire name selects.
template <class V>
struct TaggedSpec {
  std::string_view type_name;
  std::array<std::string_view, std::variant_size_v<V>> names;
  std::string_view tag = "type";
  std::string_view content = "data";
};

namespace detail {

// Turns the run-time index into a compile-time one. With index 1 of three, I = 0 yields false, I =
// 1 emplaces and reads, and I = 2 is not tried. The comma makes the matching branch yield true
// even when the read fails, so `ok` alone carries the result. emplace destroys what `out` held and
// needs a default-constructible alternative; after a failed read `out` keeps the new, partly read
// one.
template <class V, std::size_t... I>
bool read_alternative(Reader& r, V& out, std::size_t index, std::index_sequence<I...>) {
  bool ok = false;
  (void)((index == I ? (ok = read_json(r, out.template emplace<I>()), true) : false) || ...);
  return ok;
}

template <class V>
bool read_payload(Reader& r, V& out, std::size_t index) {
  return read_alternative(r, out, index, std::make_index_sequence<std::variant_size_v<V>>{});
}

// Tests the type of the alternative, not a value, so it can be asked before anything is emplaced.
template <class V, std::size_t... I>
bool is_unit_index(std::size_t index, std::index_sequence<I...>) {
  return ((index == I && is_unit_v<std::variant_alternative_t<I, V>>) || ...);
}

template <class V>
bool is_unit(std::size_t index) {
  return is_unit_index<V>(index, std::make_index_sequence<std::variant_size_v<V>>{});
}

// Passes the index as an integral_constant beside the payload, which lets the writers look up the
// wire name; going by index also keeps apart two alternatives of the same type. A valueless
// variant matches no index, so f is not called.
template <class V, class F>
void visit_indexed(const V& v, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((v.index() == I ? (f(std::get<I>(v), std::integral_constant<std::size_t, I>{}), true)
                           : false) ||
           ...);
  }
  (std::make_index_sequence<std::variant_size_v<V>>{});
}

}  // namespace detail

// {"Name": payload}; a unit variant also as "Name" or {"Name": null}.
template <class V>
bool read_externally_tagged(Reader& r, V& out, const TaggedSpec<V>& spec) {
  std::size_t index = 0;
  const Token& t = r.peek();
  if (t.kind == TokenKind::String) {
    if (!detail::read_variant_name(r, spec.names, index)) return false;
    // A bare string has no room for a payload, so only unit alternatives may take this form.
    if (!detail::is_unit<V>(index))
      return r.fail("invalid type: unit variant, expected newtype variant");
    return detail::read_payload(r, out, index);  // the unit alternative reads nothing
  }
  if (t.kind != TokenKind::BeginObject)
    return r.fail_type(t, "enum " + std::string(spec.type_name));
  r.next();
  if (r.peek_kind() == TokenKind::EndObject) {
    r.next();
    return r.fail_length(0, "map with a single key");
  }
  const auto name = r.text_of(r.next());
  bool found = false;
  for (std::size_t i = 0; i < spec.names.size() && !found; ++i)
    if (spec.names[i] == name) found = true, index = i;
  if (!found) return r.fail(unknown_variant_message(name, spec.names));
  // Units are handled apart because their readers consume no token: the null has to be taken here,
  // or the check for the closing brace would meet it.
  if (detail::is_unit<V>(index)) {
    if (r.peek_kind() != TokenKind::Null) return r.fail_type(r.peek(), "unit variant");
    r.next();
    // Called for its emplace, which makes `out` hold the unit alternative.
    detail::read_payload(r, out, index);
  } else if (!detail::read_payload(r, out, index)) {
    return false;
  }
  // A second member, as in {"a": 1, "b": 2}, is refused here, after the first payload has been
  // read.
  if (r.peek_kind() != TokenKind::EndObject) return r.fail("expected a map with a single key");
  r.next();
  return true;
}

template <class V>
void write_externally_tagged(Writer& w, const V& in, const TaggedSpec<V>& spec) {
  detail::visit_indexed(in, [&](const auto& payload, auto index) {
    using T = std::decay_t<decltype(payload)>;
    if constexpr (is_unit_v<T>) {
      w.string(spec.names[index]);
    } else {
      w.begin_object();
      w.key(spec.names[index]);
      write_json(w, payload);
      w.end_object();
    }
  });
}

// Adjacent tags: the tag is read as soon as it is met; a payload met before its tag is read
// once the tag is known, from where it stands in the text.
template <class V>
bool read_adjacently_tagged(Reader& r, V& out, const TaggedSpec<V>& spec) {
  const Token& t = r.peek();
  const auto expecting = "adjacently tagged enum " + std::string(spec.type_name);
  std::size_t index = 0;
  if (t.kind == TokenKind::BeginArray) {
    r.next();
    // The bracket is consumed first so that the error is placed after it.
    if (r.peek_kind() == TokenKind::EndArray) return r.next(), r.fail_length(0, expecting);
    if (r.peek_kind() != TokenKind::String) return r.fail_type(r.peek(), "variant identifier");
    if (!detail::read_variant_name(r, spec.names, index)) return false;
    // ["name"] alone is complete for a unit; for any other alternative it is an array of length 1
    // with its payload lacking.
    if (r.peek_kind() == TokenKind::EndArray) {
      r.next();
      if (!detail::is_unit<V>(index)) return r.fail_length(1, expecting);
      return detail::read_payload(r, out, index);
    }
    if (!detail::read_payload(r, out, index)) return false;
    // A unit reads nothing above, so in array form a second element after its name ends up here,
    // even a null.
    if (r.peek_kind() != TokenKind::EndArray) return r.skip_value(), r.fail("trailing characters");
    r.next();
    return true;
  }
  if (t.kind != TokenKind::BeginObject) return r.fail_type(t, expecting);
  r.next();
  // have_content says that the content member was met, content_read that its payload is already in
  // `out`. They differ when the content came before the tag.
  bool have_tag = false, have_content = false, content_read = false;
  Reader::Mark content_mark;
  while (r.peek_kind() != TokenKind::EndObject) {
    const auto key = r.text_of(r.next());
    if (key == spec.tag) {
      if (have_tag) return r.fail("duplicate field `" + std::string(spec.tag) + "`");
      have_tag = true;
      if (r.peek_kind() != TokenKind::String) return r.fail_type(r.peek(), "variant identifier");
      if (!detail::read_variant_name(r, spec.names, index)) return false;
    } else if (key == spec.content) {
      if (have_content) return r.fail("duplicate field `" + std::string(spec.content) + "`");
      have_content = true;
      if (have_tag) {
        if (detail::is_unit<V>(index) && r.peek_kind() == TokenKind::Null) {
          r.next();
          detail::read_payload(r, out, index);
        } else if (!detail::read_payload(r, out, index)) {
          return false;
        }
        content_read = true;
      } else {
        // Without the tag the payload's type is unknown. The mark is taken before the skip, so it
        // points at the value itself: in {"data": 5, "type": "n"} it stands at 5.
        content_mark = r.mark();
        r.skip_value();
      }
    } else {
      r.skip_value();
    }
  }
  r.next();
  // Tested before the content, since whether content may be absent depends on the alternative the
  // tag names.
  if (!have_tag) return r.fail("missing field `" + std::string(spec.tag) + "`");
  if (!have_content) {
    if (!detail::is_unit<V>(index))
      return r.fail("missing field `" + std::string(spec.content) + "`");
    // Reads no token, but still has to run so that `out` switches to the unit alternative.
    return detail::read_payload(r, out, index);
  }
  if (!content_read) {
    // The cursor is past the closing brace now. It is saved before going back, because the late
    // read ends inside the object and the caller must carry on after it.
    const auto after = r.mark();
    r.reset(content_mark);
    if (detail::is_unit<V>(index) && r.peek_kind() == TokenKind::Null) {
      r.next();
      detail::read_payload(r, out, index);
    } else if (!detail::read_payload(r, out, index)) {
      return false;
    }
    r.reset(after);
  }
  return true;
}

template <class V>
void write_adjacently_tagged(Writer& w, const V& in, const TaggedSpec<V>& spec) {
  detail::visit_indexed(in, [&](const auto& payload, auto index) {
    using T = std::decay_t<decltype(payload)>;
    w.begin_object();
    w.key(spec.tag);
    w.string(spec.names[index]);
    if constexpr (!is_unit_v<T>) {
      w.key(spec.content);
      write_json(w, payload);
    }
    // For a unit the object holds the tag alone, which the reader accepts without a content
    // member.
    w.end_object();
  });
}

// Internal tags: the payload's members stand beside the tag. The payload alternatives are
// records read with read_record (their readers skip the tag as an unknown member).
template <class V>
bool read_internally_tagged(Reader& r, V& out, const TaggedSpec<V>& spec) {
  const Token& t = r.peek();
  std::size_t index = 0;
  if (t.kind == TokenKind::BeginArray) {
    r.next();
    if (r.peek_kind() == TokenKind::EndArray)
      return r.next(), r.fail_length(0, "internally tagged enum " + std::string(spec.type_name));
    if (r.peek_kind() != TokenKind::String) return r.fail_type(r.peek(), "variant identifier");
    if (!detail::read_variant_name(r, spec.names, index)) return false;
    if (detail::is_unit<V>(index)) {
      if (r.peek_kind() != TokenKind::EndArray)
        return r.skip_value(), r.fail("trailing characters");
      r.next();
      return detail::read_payload(r, out, index);
    }
    // The payload's fields follow the tag in the same array: in ["ok", 1, 2] the record takes 1
    // and 2 as its first two fields. The flag tells its read_record not to look for a bracket of
    // its own. That reader also consumes the closing bracket and refuses surplus elements, so
    // nothing is checked after it.
    r.continue_sequence();
    return detail::read_payload(r, out, index);
  }
  if (t.kind != TokenKind::BeginObject)
    return r.fail_type(t, "internally tagged enum " + std::string(spec.type_name));
  // Marks the opening brace, not the first member, because the payload's read_record expects to
  // start at BeginObject.
  const auto start = r.mark();
  r.next();
  bool have_tag = false;
  // The first pass looks for the tag alone but runs to the end of the object, so a repeated tag is
  // found before any payload is read.
  while (r.peek_kind() != TokenKind::EndObject) {
    const auto key = r.text_of(r.next());
    if (key != spec.tag) {
      r.skip_value();
      continue;
    }
    if (have_tag) return r.fail("duplicate field `" + std::string(spec.tag) + "`");
    have_tag = true;
    if (r.peek_kind() != TokenKind::String) return r.fail_type(r.peek(), "variant identifier");
    if (!detail::read_variant_name(r, spec.names, index)) return false;
  }
  r.next();
  if (!have_tag) return r.fail("missing field `" + std::string(spec.tag) + "`");
  // A unit needs no second pass: the object is already consumed and its other members were
  // skipped.
  if (detail::is_unit<V>(index)) return detail::read_payload(r, out, index);
  const auto after = r.mark();
  // The second pass reads the whole object again as the payload record, which can now be chosen.
  r.reset(start);
  if (!detail::read_payload(r, out, index)) return false;
  r.reset(after);
  return true;
}

template <class V>
void write_internally_tagged(Writer& w, const V& in, const TaggedSpec<V>& spec) {
  detail::visit_indexed(in, [&](const auto& payload, auto index) {
    using T = std::decay_t<decltype(payload)>;
    w.begin_object();
    w.key(spec.tag);
    w.string(spec.names[index]);
    // Writes bare members, without braces, into the object opened above. A payload field must not
    // use the tag's key: it would be written twice, and reading that back fails as a duplicate
    // field.
    if constexpr (!is_unit_v<T>) write_json_members(w, payload);
    w.end_object();
  });
}

// Unit alternatives read and write nothing themselves; the tagging carries them.
inline bool read_json(Reader&, std::monostate&) {
  return true;
}
// The same condition as in is_unit_v, so a type treated as a unit by the tagging also finds a
// reader here. read_alternative has already emplaced the value, which leaves nothing to do.
template <class T>
requires requires {
  typename T::json_unit;
}
bool read_json(Reader&, T&) {
  return true;
}

}  // namespace tarno::json

// Defines the reader and writer of a plain enum from its EnumSpec.
#define TARNO_JSON_ENUM(Type, spec)                            \
  bool read_json(::tarno::json::Reader& reader, Type& value) { \
    return ::tarno::json::read_enum(reader, value, spec);      \
  }                                                            \
  void write_json(::tarno::json::Writer& writer, Type value) { \
    ::tarno::json::write_enum(writer, value, spec);            \
  }
