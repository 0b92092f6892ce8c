/*
 * Makes random identifiers and reads the clock. The random strings all come from random_text,
 * which draws from the system's random device and maps bytes onto an alphabet; the public
 * functions differ only in alphabet, length and punctuation.
 */
#include "test_service/generated.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>

namespace tarno::test_service {
namespace {

std::uint64_t random_bits() {
  thread_local std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

// The alphabet needs 1 to 256 characters: an empty one divides by zero, and a longer one would
// drop all bytes and never finish. Ten characters would drop 250 to 255; the 16 and 32 used here
// divide 256 evenly and drop none.
std::string random_text(std::string_view alphabet, std::size_t length) {
  std::string out;
  while (out.size() < length) {
    auto bits = random_bits();
    for (int i = 0; i < 8 && out.size() < length; ++i, bits >>= 8) {
      const auto byte = static_cast<unsigned>(bits & 0xff);
      // Drop the bytes past the last whole multiple, so every character is equally likely.
      if (byte >= 256 - 256 % alphabet.size()) continue;
      out += alphabet[byte % alphabet.size()];
    }
  }
  return out;
}

constexpr std::string_view kHex = "0123456789abcdef";

}  // namespace

std::string random_uuid() {
  auto hex = random_text(kHex, 32);
  hex[12] = '4';                      // version 4
  // Picks 8, 9, a or b: the character '6' has code 54, 54 % 4 is 2, and kHex[10] is 'a'.
  hex[16] = kHex[8 + (hex[16] % 4)];  // variant 10xx
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string random_token() {
  return "tok-" + random_text(kHex, 32);
}

std::string random_hex(std::size_t digits) {
  return random_text(kHex, digits);
}

std::string random_hash() {
  return random_hex(64);
}

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string random_password() {
  // The alphabet leaves out l, o, 0 and 1, which are easily misread.
  const auto letters = random_text("abcdefghijkmnpqrstuvwxyz23456789", 15);
  return letters.substr(0, 5) + "-" + letters.substr(5, 5) + "-" + letters.substr(10);
}

std::string now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text.data(), length);
}

}  // namespace tarno::test_service
