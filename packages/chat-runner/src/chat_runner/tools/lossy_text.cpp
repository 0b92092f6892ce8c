#include "chat_runner/tools/lossy_text.hpp"

#include <cstdint>
#include <cstring>

namespace tarno::chat_runner::tools {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid sequence at `i`, or 0 with `invalid` set to the bytes that make up
// the maximal invalid subpart.
std::size_t sequence_at(const unsigned char* s, std::size_t n, std::size_t i,
                        std::size_t& invalid) {
  const unsigned char lead = s[i];
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    invalid = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= n) {
      invalid = k;
      return 0;
    }
    const unsigned char c = s[i + k];
    const bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!ok) {
      invalid = k;
      return 0;
    }
  }
  return length;
}

// Whether 64 bytes are all ASCII; vector registers where the target has them.
bool ascii_block(const unsigned char* p) {
  using Vector = unsigned char __attribute__((vector_size(16)));
  Vector v[4];
  std::memcpy(v, p, 64);
  const Vector any = v[0] | v[1] | v[2] | v[3];
  std::uint64_t halves[2];
  std::memcpy(halves, &any, 16);
  return ((halves[0] | halves[1]) & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::string lossy_utf8(std::string bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::string out;
  bool copying = false;  // set once the first invalid sequence is met
  std::size_t run = 0;   // start of the valid run not yet copied
  while (i < n) {
    // ASCII 64 bytes at a time: the common case of source text.
    if (i + 64 <= n && ascii_block(s + i)) {
      i += 64;
      continue;
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t invalid = 0;
    if (const auto length = sequence_at(s, n, i, invalid); length != 0) {
      i += length;
      continue;
    }
    if (!copying) {
      out.reserve(n + 16);
      copying = true;
    }
    out.append(bytes, run, i - run);
    out.append(kReplacement);
    i += invalid;
    run = i;
  }
  if (!copying) return bytes;
  out.append(bytes, run, n - run);
  return out;
}

}  // namespace tarno::chat_runner::tools
