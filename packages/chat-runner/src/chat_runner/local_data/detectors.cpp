#include "chat_runner/local_data/detectors.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "json/format.hpp"

namespace tarno::chat_runner::local_data {
namespace {

// The second secret detector is ours, written from the published forms of four credentials:
//   - OpenAI secret API keys: "sk-" and then letters, digits, "_" and "-";
//   - GitHub tokens: "gh" and p (personal), o (OAuth), u (user-to-server), s (server-to-server)
//     or r (refresh), "_", then letters, digits and "_";
//   - AWS access key ids: "AKIA" and exactly 16 capitals or digits;
//   - compact JSON Web Tokens: three Base64url segments joined by dots, the first beginning
//     with "eyJ" (the encoding of '{"' with which every JSON header starts).
constexpr std::string_view kCredentialForms =
    R"(\b(?:sk-[A-Za-z0-9_-]{16,})"
    R"(|gh[pousr]_[A-Za-z0-9_]{20,})"
    R"(|AKIA[0-9A-Z]{16})"
    R"(|eyJ[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,})\b)";

constexpr std::string_view kTokenPattern = R"(\[\[TARNO:[a-z_]+:[0-9a-f]{32}\]\])";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

// A pattern that does not compile is a fault of this file, not of any input.
Code compile(std::string_view pattern, std::uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &error, &offset, nullptr));
  if (!code) std::abort();
  // Without JIT support the interpreter runs the same pattern.
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One per thread: a pattern's match needs somewhere to put the offsets.
pcre2_match_data* match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create(1, nullptr));
  return data.get();
}

enum Detected : unsigned { kEmail = 1, kNetwork = 2, kCard = 4, kSecret = 8 };

struct Detector {
  unsigned category;
  Code code;
};

const std::array<Detector, 5>& detectors() {
  constexpr std::uint32_t kUnicode = PCRE2_UTF | PCRE2_UCP;
  static const std::array<Detector, 5> list{
      Detector{kSecret, compile(R"((?i)\b(?:password|passwd|secret|token|api[_-]?key)\s*[:=]\s*[^\s,;]{4,})",
                                kUnicode)},
      Detector{kSecret, compile(kCredentialForms, kUnicode)},
      Detector{kEmail, compile(R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", kUnicode)},
      Detector{kNetwork,
               compile(R"(\b(?:25[0-5]|2[0-4]\d|1?\d?\d)(?:\.(?:25[0-5]|2[0-4]\d|1?\d?\d)){3}\b)",
                       kUnicode)},
      Detector{kCard, compile(R"(\b(?:\d[ -]?){13,19}\b)", kUnicode)},
  };
  return list;
}

bool found(const pcre2_code* code, std::string_view text) {
  // The text was checked as UTF-8 once for all patterns.
  const int result = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                 PCRE2_NO_UTF_CHECK, match_data(), nullptr);
  return result >= 0;
}

// What one pass over the bytes tells about which patterns could match at all: every pattern
// needs some ASCII character that the pass looks for.
struct Screen {
  bool non_ascii = false;
  bool colon_or_equals = false;
  bool at = false;
  bool credential_mark = false;  // "-", "_", "K" or "J": one of them is in every credential form
  bool keyword_assignment = false;  // "…key", "…word", "…sswd", "…cret" or "…oken" before ":" or "="
  bool dotted_quad = false;         // four groups of 1 to 3 digits joined by dots
  bool card_run = false;            // 13 digits, each pair apart by at most one " " or "-"
};

bool is_digit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the word before `end` (blanks skipped) ends like one of the secret names.
bool keyword_before(const unsigned char* bytes, std::size_t end) {
  while (end > 0 && is_space(bytes[end - 1])) --end;
  const auto ends_with = [&](std::string_view suffix) {
    if (end < suffix.size()) return false;
    for (std::size_t k = 0; k < suffix.size(); ++k)
      if ((bytes[end - suffix.size() + k] | 0x20) != suffix[k]) return false;
    return true;
  };
  return ends_with("key") || ends_with("word") || ends_with("sswd") || ends_with("cret") ||
         ends_with("oken");
}

// The shapes the address and card patterns need. Both can only begin where a run of digits
// begins, so only those places are looked at.
void digit_shapes(const unsigned char* bytes, std::size_t size, Screen& s) {
  std::size_t i = 0;
  while (i < size && !(s.dotted_quad && s.card_run)) {
    while (i < size && !is_digit(bytes[i])) ++i;
    if (i == size) break;
    // Card: digits, each followed by at most one " " or "-".
    std::size_t digits = 0;
    for (std::size_t j = i; j < size;) {
      if (is_digit(bytes[j])) {
        ++digits;
        ++j;
      } else if ((bytes[j] == ' ' || bytes[j] == '-') && j + 1 < size && is_digit(bytes[j + 1])) {
        ++j;
      } else {
        break;
      }
    }
    if (digits >= 13) s.card_run = true;
    // Address: four whole runs of 1 to 3 digits joined by dots.
    std::size_t k = i;
    for (int groups = 1;; ++groups) {
      std::size_t run = 0;
      while (k < size && is_digit(bytes[k])) ++k, ++run;
      if (run == 0 || run > 3) break;
      if (groups == 4) {
        s.dotted_quad = true;
        break;
      }
      if (k >= size || bytes[k] != '.') break;
      ++k;
    }
    while (i < size && is_digit(bytes[i])) ++i;
  }
}

// Sixteen bytes at a time (GCC vector extensions, so it builds for any target); digits and dots
// are counted only in the rare text that has a digit at all.
using Lanes = unsigned char __attribute__((vector_size(16)));

bool any(Lanes lanes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

Screen screen(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  Lanes high{}, colon{}, at{}, mark{}, digit{};
  std::size_t i = 0;
  for (; i + sizeof(Lanes) <= size; i += sizeof(Lanes)) {
    Lanes v;
    std::memcpy(&v, bytes + i, sizeof v);
    high |= v & 0x80;
    colon |= (Lanes)((v == ':') | (v == '='));
    at |= (Lanes)(v == '@');
    mark |= (Lanes)((v == '-') | (v == '_') | (v == 'K') | (v == 'J'));
    digit |= (Lanes)((Lanes)(v - '0') < 10);
  }
  Screen s{any(high), any(colon), any(at), any(mark), false, false, false};
  bool has_digit = any(digit);
  for (; i < size; ++i) {
    const unsigned char c = bytes[i];
    s.non_ascii |= (c & 0x80) != 0;
    s.colon_or_equals |= c == ':' || c == '=';
    s.at |= c == '@';
    s.credential_mark |= c == '-' || c == '_' || c == 'K' || c == 'J';
    has_digit |= static_cast<unsigned char>(c - '0') < 10;
  }
  if (has_digit) digit_shapes(bytes, size, s);
  for (const unsigned char sign : {':', '='}) {
    for (const void* at_sign = std::memchr(bytes, sign, size);
         at_sign != nullptr && !s.keyword_assignment;) {
      const auto k = static_cast<std::size_t>(static_cast<const unsigned char*>(at_sign) - bytes);
      s.keyword_assignment = keyword_before(bytes, k);
      at_sign = std::memchr(bytes + k + 1, sign, size - k - 1);
    }
  }
  return s;
}

unsigned run(std::string_view text, bool screened) {
  Screen s;
  if (screened) s = screen(text);
  // Text of ASCII bytes only is UTF-8; other text is checked once for all patterns.
  if ((!screened || s.non_ascii) && !json::is_valid_utf8(text)) return 0;
  const auto& list = detectors();
  // ":" or "=", the credential prefixes and "@" are literal in their patterns, so no text
  // without them matches. The shapes are looked for in ASCII only: text that is not ASCII may
  // hold other digits, spaces and case folds, and always runs those patterns.
  const bool may[5] = {
      s.colon_or_equals && (s.non_ascii || s.keyword_assignment),
      s.credential_mark,
      s.at,
      s.non_ascii || s.dotted_quad,
      s.non_ascii || s.card_run,
  };
  unsigned categories = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((categories & list[i].category) != 0) continue;
    if (screened && !may[i]) continue;
    if (found(list[i].code.get(), text)) categories |= list[i].category;
  }
  return categories;
}

}  // namespace

unsigned detected_categories(std::string_view text) { return run(text, true); }

unsigned detected_categories_unscreened(std::string_view text) { return run(text, false); }

void for_each_token(std::string_view text,
                    const std::function<void(std::size_t, std::size_t)>& found_token) {
  // ASCII only, so it runs byte-wise on any text.
  static const Code token = compile(kTokenPattern, 0);
  auto* data = match_data();
  std::size_t start = 0;
  while (start <= text.size()) {
    const int result = pcre2_match(token.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                   text.size(), start, 0, data, nullptr);
    if (result < 0) return;
    const auto* offsets = pcre2_get_ovector_pointer(data);
    found_token(offsets[0], offsets[1] - offsets[0]);
    start = offsets[1];  // a token is never empty, so this moves on
  }
}

}  // namespace tarno::chat_runner::local_data
