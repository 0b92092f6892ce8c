/*
 * Turns a compile-time table of member pointers into a JSON reader and writer for a struct.
 * `field` folds its options into a Field, `record` gathers the fields in a tuple, and both
 * directions walk that tuple in declaration order through for_each_field. The values themselves go
 * through the read_json and write_json overloads of the member types, which is how records nest.
 * Reading stops at the first failure, which the Reader keeps, and `out` may by then be partly
 * filled.
 */
#pragma once

// Records described once, as a table of fields, from which come the object and array-form
// readers and the writer:
//
//   constexpr auto kAccountView = json::record<AccountView>("AccountView",
//       json::field("id", &AccountView::id),                         // required
//       json::field("name", &AccountView::name),                     // std::optional: absent or
//       null is none json::field("tags", &AccountView::tags, json::defaulted),    // absent gives
//       T{}; null fails json::field("mode", &AccountView::mode, json::default_to([] { return
//       std::string("x"); })), json::field("note", &AccountView::note, json::omit_if_none)); //
//       left out when none
//   TARNO_JSON_RECORD(AccountView, kAccountView)
//
// Reading takes members in any order, skips unknown ones, fails on a repeated known member
// and names the first missing required member in declaration order. The array form lists the
// values in declaration order; only trailing defaulted fields may be left off.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/fwd.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::json {

struct NoDefault {};
struct Defaulted {};
inline constexpr Defaulted defaulted{};
// Holds a callable rather than a value, so the table can stay constexpr although the default
// itself is built anew each time the field is absent.
template <class F>
struct DefaultTo {
  F make;
};
template <class F>
constexpr DefaultTo<F> default_to(F make) {
  return {make};
}

struct NoOmit {};
struct OmitIfNone {};
inline constexpr OmitIfNone omit_if_none{};
struct OmitIfEmpty {};
inline constexpr OmitIfEmpty omit_if_empty{};
// `skip` gets the member's value and returns true to leave the field out of the output.
template <class P>
struct OmitIf {
  P skip;
};
template <class P>
constexpr OmitIf<P> omit_if(P skip) {
  return {skip};
}

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Options are types, not run-time flags, so the branch is picked at compile time and calls such as
// reset() or has_value() are compiled just for members that have them. `key` is a view: its
// characters must outlive the table, as those of a string literal do.
template <class Rec, class M, class Def = NoDefault, class Omit = NoOmit>
struct Field {
  std::string_view key;
  M Rec::*member;
  Def def{};
  Omit omit{};

  static constexpr bool is_defaulted = !std::is_same_v<Def, NoDefault>;
  static constexpr bool is_optional = is_optional_v<M>;

  // With NoDefault neither branch applies and the member keeps its value, so the readers test
  // is_defaulted before calling this.
  void set_default(Rec& out) const {
    if constexpr (std::is_same_v<Def, Defaulted>)
      out.*member = M{};
    else if constexpr (!std::is_same_v<Def, NoDefault>)
      out.*member = def.make();
  }

  // Affects writing alone. What is left out must also be readable when absent: a vector with
  // omit_if_empty needs `defaulted` beside it, or reading back the written object fails with a
  // missing field.
  bool omitted(const Rec& in) const {
    const M& v = in.*member;
    if constexpr (std::is_same_v<Omit, OmitIfNone>)
      return !v.has_value();
    else if constexpr (std::is_same_v<Omit, OmitIfEmpty>)
      return v.empty();
    else if constexpr (std::is_same_v<Omit, NoOmit>)
      return false;
    else
      return omit.skip(v);
  }
};

namespace detail {
template <class Rec, class M, class Def, class Omit>
constexpr auto with(Field<Rec, M, Def, Omit> f) {
  return f;
}
// Takes one option per call and rebuilds the Field around it, so options may come in either order
// and the later of two of the same kind wins. With `defaulted, omit_if_empty`, Field<Rec, M>
// becomes Field<Rec, M, Defaulted>, then Field<Rec, M, Defaulted, OmitIfEmpty>. Anything that is
// neither Defaulted nor has a `make` member lands in the omit slot.
template <class Rec, class M, class Def, class Omit, class Opt, class... Rest>
constexpr auto with(Field<Rec, M, Def, Omit> f, Opt opt, Rest... rest) {
  if constexpr (std::is_same_v<Opt, Defaulted> || requires { opt.make; })
    return with(Field<Rec, M, Opt, Omit>{f.key, f.member, opt, f.omit}, rest...);
  else
    return with(Field<Rec, M, Def, Opt>{f.key, f.member, f.def, opt}, rest...);
}
}  // namespace detail

template <class Rec, class M, class... Opts>
constexpr auto field(std::string_view key, M Rec::*member, Opts... opts) {
  return detail::with(Field<Rec, M>{key, member}, opts...);
}

template <class Rec, class... Fs>
struct RecordSpec {
  std::string_view name;
  std::tuple<Fs...> fields;
  bool array_form = true;

  static constexpr std::size_t size = sizeof...(Fs);

  // For payloads that the peer only ever sends as objects.
  constexpr RecordSpec object_only() const {
    auto copy = *this;
    copy.array_form = false;
    return copy;
  }
  std::string expecting() const { return "struct " + std::string(name); }
};

template <class Rec, class... Fs>
constexpr RecordSpec<Rec, Fs...> record(std::string_view name, Fs... fields) {
  return {name, std::tuple<Fs...>{fields...}};
}

namespace detail {

// Calls f(field, index) from left to right. The walk can't be cut short, so callbacks that may
// fail keep an `ok` flag and return at once when it is false.
template <class Spec, class F>
constexpr void for_each_field(const Spec& spec, F&& f) {
  std::apply(
      [&](const auto&... fields) {
        std::size_t index = 0;
        (f(fields, index++), ...);
      },
      spec.fields);
}

// Returns Spec::size when no field has this key; if two fields shared a key, the first would be
// found.
template <class Spec>
std::size_t find_field(const Spec& spec, std::string_view key) {
  std::size_t found = Spec::size;
  for_each_field(spec, [&](const auto& f, std::size_t i) {
    if (found == Spec::size && f.key == key) found = i;
  });
  return found;
}

// Expects the opening brace to be consumed already, and consumes the closing one.
template <class Rec, class Spec>
bool read_members(Reader& r, Rec& out, const Spec& spec) {
  std::array<bool, Spec::size> seen{};
  while (r.peek_kind() != TokenKind::EndObject) {
    const auto key = r.text_of(r.next());
    const std::size_t index = find_field(spec, key);
    if (index == Spec::size) {
      r.skip_value();
      continue;
    }
    if (seen[index]) return r.fail("duplicate field `" + std::string(key) + "`");
    seen[index] = true;
    bool ok = true;
    // Each field has its own type, so the run-time index can't subscript the tuple; the walk
    // compares indexes and reads the one that matches.
    for_each_field(spec, [&](const auto& f, std::size_t i) {
      if (i == index) ok = read_json(r, out.*(f.member));
    });
    if (!ok) return false;
  }
  r.next();
  bool ok = true;
  for_each_field(spec, [&](const auto& f, std::size_t i) {
    using F = std::decay_t<decltype(f)>;
    if (!ok || seen[i]) return;
    // A default is tested before optionality, so an absent optional with default_to gets the made
    // value, not none.
    if constexpr (F::is_defaulted)
      f.set_default(out);
    else if constexpr (F::is_optional)
      (out.*(f.member)).reset();
    else
      ok = r.fail("missing field `" + std::string(f.key) + "`");
  });
  return ok;
}

// Reads the fields from array elements; the opening bracket is already consumed.
template <class Rec, class Spec>
bool read_elements(Reader& r, Rec& out, const Spec& spec) {
  bool ok = true;
  for_each_field(spec, [&](const auto& f, std::size_t i) {
    using F = std::decay_t<decltype(f)>;
    if (!ok) return;
    // The closing bracket is only looked at here, so once the array runs out every later field
    // sees it too. With three fields, the last defaulted, two elements are enough; one element
    // fails with length 1 at the second field. An optional without a default counts as required
    // here, unlike in the object form.
    if (r.peek_kind() != TokenKind::EndArray) {
      ok = read_json(r, out.*(f.member));
    } else if constexpr (F::is_defaulted) {
      f.set_default(out);
    } else {
      ok = r.fail_length(i, spec.expecting() + " with " + std::to_string(Spec::size) +
                                (Spec::size == 1 ? " element" : " elements"));
    }
  });
  if (!ok) return false;
  if (r.peek_kind() != TokenKind::EndArray) {
    // Skipping the surplus element first places the error after it.
    r.skip_value();
    return r.fail("trailing characters");
  }
  r.next();
  return true;
}

}  // namespace detail

template <class Rec, class... Fs>
bool read_record(Reader& r, Rec& out, const RecordSpec<Rec, Fs...>& spec) {
  // Must come before the token checks: in a continued array the cursor is already at the first
  // field's value, not at a bracket. Taking the flag also clears it, so records nested in this one
  // read their own brackets.
  if (r.take_sequence_continuation()) return detail::read_elements(r, out, spec);
  const Token& t = r.peek();
  if (t.kind == TokenKind::BeginObject) {
    r.next();
    return detail::read_members(r, out, spec);
  }
  if (t.kind == TokenKind::BeginArray && spec.array_form) {
    r.next();
    return detail::read_elements(r, out, spec);
  }
  return r.fail_type(t, spec.expecting());
}

// The members alone, for enumerations that put a tag beside them.
template <class Rec, class... Fs>
void write_record_members(Writer& w, const Rec& in, const RecordSpec<Rec, Fs...>& spec) {
  detail::for_each_field(spec, [&](const auto& f, std::size_t) {
    // Decided before the key is written, because a key must be followed by a value.
    if (f.omitted(in)) return;
    w.key(f.key);
    write_json(w, in.*(f.member));
  });
}

template <class Rec, class... Fs>
void write_record(Writer& w, const Rec& in, const RecordSpec<Rec, Fs...>& spec) {
  w.begin_object();
  write_record_members(w, in, spec);
  w.end_object();
}

}  // namespace tarno::json

// Defines the functions TARNO_JSON_DECLARE declared, from a record spec.
#define TARNO_JSON_RECORD(Type, spec)                                         \
  bool read_json(::tarno::json::Reader& reader, Type& value) {                \
    return ::tarno::json::read_record(reader, value, spec);                   \
  }                                                                           \
  void write_json(::tarno::json::Writer& writer, const Type& value) {         \
    ::tarno::json::write_record(writer, value, spec);                         \
  }                                                                           \
  void write_json_members(::tarno::json::Writer& writer, const Type& value) { \
    ::tarno::json::write_record_members(writer, value, spec);                 \
  }
