#include "api/records/skill_text.hpp"

#include <cstddef>

namespace tarno::api {

std::string_view short_hash(std::string_view hash) {
  constexpr std::size_t kShown = 12;
  if (hash.size() <= kShown) return hash;
  const auto next = static_cast<unsigned char>(hash[kShown]);
  if ((next & 0xC0) == 0x80) return hash;  // a continuation byte: no character boundary there
  return hash.substr(0, kShown);
}

}  // namespace tarno::api
