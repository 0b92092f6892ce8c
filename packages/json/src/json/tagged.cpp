/*
 * Matches a string token against a list of wire names and words the error when none fits. The
 * wording depends on the number of names: none, one, two joined by "or", or a comma-separated
 * list.
 */
#include "json/tagged.hpp"

namespace tarno::json {

std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> names) {
  std::string out;
  const auto quoted = [&out](std::string_view name) {
    out.push_back('`');
    out.append(name);
    out.push_back('`');
  };
  out.append("unknown variant ");
  quoted(found);
  out.append(", ");
  if (names.empty()) {
    out.append("there are no variants");
  } else if (names.size() == 1) {
    out.append("expected ");
    quoted(names[0]);
  } else if (names.size() == 2) {
    out.append("expected ");
    quoted(names[0]);
    out.append(" or ");
    quoted(names[1]);
  } else {
    out.append("expected one of ");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out.append(", ");
      quoted(names[i]);
    }
  }
  return out;
}

namespace detail {
// `index` is set only on success. The token is consumed even when the name is unknown, so the
// error is placed after it; its text is still valid then, as no further token has been read.
bool read_variant_name(Reader& r, std::span<const std::string_view> names, std::size_t& index) {
  const Token& t = r.peek();
  if (t.kind != TokenKind::String) return r.fail_type(t, "variant identifier");
  const auto name = r.text_of(r.next());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      index = i;
      return true;
    }
  }
  return r.fail(unknown_variant_message(name, names));
}
}  // namespace detail

}  // namespace tarno::json
