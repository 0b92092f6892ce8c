#include "json/tagged.hpp"

namespace tarno::json {

std::string unknown_variant_message(std::string_view found,
                                    std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(found) + "`, ";
  if (names.empty()) return out + "there are no variants";
  if (names.size() == 1) return out + "expected `" + std::string(names[0]) + "`";
  if (names.size() == 2)
    return out + "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

namespace detail {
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
