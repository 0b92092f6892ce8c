#include "chat_runner/local_data/detectors.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdlib>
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
  std::size_t digits = 0;
  std::size_t dots = 0;
};

Screen screen(std::string_view text) {
  unsigned char high = 0, colon = 0, at = 0, mark = 0;
  std::size_t digits = 0, dots = 0;
  // Branch-free so that the compiler turns it into vector code.
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    high |= c & 0x80;
    colon |= static_cast<unsigned char>((c == ':') | (c == '='));
    at |= static_cast<unsigned char>(c == '@');
    mark |= static_cast<unsigned char>((c == '-') | (c == '_') | (c == 'K') | (c == 'J'));
    digits += static_cast<unsigned char>(c - '0') < 10;
    dots += c == '.';
  }
  return Screen{high != 0, colon != 0, at != 0, mark != 0, digits, dots};
}

unsigned run(std::string_view text, bool screened) {
  if (!json::is_valid_utf8(text)) return 0;
  const auto& list = detectors();
  Screen s;
  if (screened) s = screen(text);
  // ":" or "=", the credential prefixes, "@" and "." are literal in their patterns, so no text
  // without them matches; digits are counted in ASCII only, so text that is not ASCII (it may
  // hold other decimal digits) always runs the digit patterns.
  const bool may[5] = {
      s.colon_or_equals,
      s.credential_mark,
      s.at,
      s.dots >= 3 && (s.non_ascii || s.digits >= 4),
      s.non_ascii || s.digits >= 13,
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
