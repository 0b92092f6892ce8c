#include "chat_runner/local_data/detectors.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
  // Most words end in none of the names' last letters.
  if (end == 0) return false;
  const unsigned char last = bytes[end - 1] | 0x20;
  if (last != 'y' && last != 'd' && last != 't' && last != 'n') return false;
  const auto ends_with = [&](std::string_view suffix) {
    if (end < suffix.size()) return false;
    for (std::size_t k = 0; k < suffix.size(); ++k)
      if ((bytes[end - suffix.size() + k] | 0x20) != suffix[k]) return false;
    return true;
  };
  return ends_with("key") || ends_with("word") || ends_with("sswd") || ends_with("cret") ||
         ends_with("oken");
}

// Sixteen bytes at a time (GCC vector extensions, so it builds for any target); digits and dots
// are counted only in the rare text that has a digit at all.
using Lanes = unsigned char __attribute__((vector_size(16)));

bool any(Lanes lanes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// One bit per byte of a window of 64 bytes (fewer at the end of the text): digits, the card
// separators " " and "-", and dots.
struct WindowBits {
  std::uint64_t digit = 0, separator = 0, dot = 0;
};

#if defined(__x86_64__)
std::uint64_t bits_of(Lanes lanes) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(lanes)));
}
#else
std::uint64_t bits_of(Lanes lanes) {
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < sizeof(Lanes); ++k) bits |= std::uint64_t{lanes[k] & 1u} << k;
  return bits;
}
#endif

// The digits of the window of 64 bytes from `base` (fewer at the end of the text).
std::uint64_t digit_bits(const unsigned char* bytes, std::size_t size, std::size_t base) {
  std::uint64_t digit = 0;
  if (base + 64 <= size) {
    Lanes v[4];
    std::memcpy(v, bytes + base, sizeof v);
    for (std::size_t k = 0; k < 4; ++k)
      digit |= bits_of((Lanes)((Lanes)(v[k] - '0') < 10)) << (16 * k);
    return digit;
  }
  for (std::size_t k = 0; base + k < size; ++k)
    digit |= std::uint64_t{is_digit(bytes[base + k])} << k;
  return digit;
}

// The separators and dots are classified only where the window holds a digit.
WindowBits window_bits(const unsigned char* bytes, std::size_t size, std::size_t base) {
  WindowBits w;
  if (base + 64 <= size) {
    Lanes v[4];
    std::memcpy(v, bytes + base, sizeof v);
    for (std::size_t k = 0; k < 4; ++k)
      w.digit |= bits_of((Lanes)((Lanes)(v[k] - '0') < 10)) << (16 * k);
    if (w.digit == 0) return w;
    for (std::size_t k = 0; k < 4; ++k) {
      w.separator |= bits_of((Lanes)((v[k] == ' ') | (v[k] == '-'))) << (16 * k);
      w.dot |= bits_of((Lanes)(v[k] == '.')) << (16 * k);
    }
    return w;
  }
  for (std::size_t k = 0; base + k < size; ++k) {
    const unsigned char c = bytes[base + k];
    w.digit |= std::uint64_t{is_digit(c)} << k;
    w.separator |= std::uint64_t{c == ' ' || c == '-'} << k;
    w.dot |= std::uint64_t{c == '.'} << k;
  }
  return w;
}

// One bit for each ":" and "=" among the 64 bytes from `base` (fewer at the end of the text).
std::uint64_t sign_bits(const unsigned char* bytes, std::size_t size, std::size_t base) {
  std::uint64_t bits = 0;
  if (base + 64 <= size) {
    Lanes v[4];
    std::memcpy(v, bytes + base, sizeof v);
    for (std::size_t k = 0; k < 4; ++k)
      bits |= bits_of((Lanes)((v[k] == ':') | (v[k] == '='))) << (16 * k);
    return bits;
  }
  for (std::size_t k = 0; base + k < size; ++k)
    bits |= std::uint64_t{bytes[base + k] == ':' || bytes[base + k] == '='} << k;
  return bits;
}

// Which 64-byte chunks of a text hold a digit, and which a ":" or "=": bit c for chunk c, the
// last bit for chunk 63 and every later one.
struct Chunks {
  std::uint64_t digit = 0, sign = 0;
};

// Calls `visit(chunk)` for each chunk of a text of `size` bytes that `marked` (as in Chunks)
// may hold, in order, until it returns false. Going from one marked chunk to the next, rather
// than asking of each chunk whether it is marked, keeps the branch predictor out of it: which
// chunks are marked is as good as random.
template <class Visit>
void for_each_marked(std::uint64_t marked, std::size_t size, Visit visit) {
  const std::size_t chunks = (size + 63) / 64;
  auto below_last = marked & ~(std::uint64_t{1} << 63);
  if (chunks < 64) below_last &= (std::uint64_t{1} << chunks) - 1;
  for (; below_last != 0; below_last &= below_last - 1)
    if (!visit(static_cast<std::size_t>(__builtin_ctzll(below_last)))) return;
  if ((marked >> 63) != 0)
    for (std::size_t chunk = 63; chunk < chunks; ++chunk)
      if (!visit(chunk)) return;
}

// Whether `bits` has 13 (or 7) set bits in a row: after each step a bit stands for a run
// beginning there as long as the shifts so far add up to, plus one.
bool has_run_of_13(std::uint64_t bits) {
  bits &= bits >> 1;
  bits &= bits >> 2;
  bits &= bits >> 4;
  bits &= bits >> 5;
  return bits != 0;
}
bool has_run_of_7(std::uint64_t bits) {
  bits &= bits >> 1;
  bits &= bits >> 2;
  bits &= bits >> 3;
  return bits != 0;
}

// The shapes the address and card patterns need, both of which begin where a run of digits
// begins. Any card needs 13 digits within 25 bytes, and any address 4 groups within 15, so each
// lies whole in one of the windows of 64 bytes that start every 32 bytes; a window is looked at
// closely only when it holds a long enough stretch of digits and separators (or dots). The
// digits alone come first: a separator or dot counts only between two digits, so when not even
// every byte between two digits counted as one gives a long enough stretch, the window holds
// neither shape, and its separators and dots are never classified.
//
// `digit_chunks` tells which 64-byte chunks hold a digit (see Chunks). A window can hold either
// shape only where it holds digits, and the window straddling two chunks only where both do (a
// shape begins and ends with a digit).
void digit_shapes(const unsigned char* bytes, std::size_t size, Screen& s,
                  std::uint64_t digit_chunks) {
  const auto card_from = [&](std::size_t i) {
    // Digits, each followed by at most one " " or "-".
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
    return digits >= 13;
  };
  const auto address_from = [&](std::size_t k) {
    // Four whole runs of 1 to 3 digits joined by dots.
    for (int groups = 1;; ++groups) {
      std::size_t run = 0;
      while (k < size && is_digit(bytes[k])) ++k, ++run;
      if (run == 0 || run > 3) return false;
      if (groups == 4) return true;
      if (k >= size || bytes[k] != '.') return false;
      ++k;
    }
  };
  const auto look = [&](std::size_t base, std::uint64_t digits) {
    if (digits == 0) return;
    const auto loose = digits | ((digits << 1) & (digits >> 1));
    bool card = !s.card_run && has_run_of_13(loose);
    bool address = !s.dotted_quad && has_run_of_7(loose);
    if (!card && !address) return;
    const auto w = window_bits(bytes, size, base);
    const auto between_digits = (w.digit << 1) & (w.digit >> 1);
    card = card && has_run_of_13(w.digit | (w.separator & between_digits));
    address = address && has_run_of_7(w.digit | (w.dot & between_digits));
    if (!card && !address) return;
    for (auto starts = w.digit & ~(w.digit << 1); starts != 0; starts &= starts - 1) {
      const std::size_t i = base + static_cast<std::size_t>(__builtin_ctzll(starts));
      if (i > 0 && is_digit(bytes[i - 1])) continue;  // inside a run begun before the window
      if (card && card_from(i)) s.card_run = true;
      if (address && address_from(i)) s.dotted_quad = true;
    }
  };
  // The digits of each 64 bytes are found once; those of the window that straddles two of them
  // are put together from their halves.
  std::uint64_t before = 0;  // of the chunk before, when it holds a digit
  std::size_t next = 0;      // the chunk after the one visited last
  for_each_marked(digit_chunks, size, [&](std::size_t chunk) {
    const std::size_t base = chunk * 64;
    const auto digits = digit_bits(bytes, size, base);
    if (chunk > 0 && chunk == next && before != 0)
      look(base - 32, (before >> 32) | (digits << 32));
    look(base, digits);
    before = digits;
    next = chunk + 1;
    return !(s.card_run && s.dotted_quad);
  });
}

// The kinds of byte the screen looks for, as bits.
enum ByteKind : unsigned char {
  kHigh = 1,        // not ASCII
  kColon = 2,       // ":"
  kAt = 4,          // "@"
  kDigit = 8,       // "0" to "9"
  kDash = 16,       // "-"
  kJOrK = 32,       // "J" or "K"
  kUnderscore = 64,  // "_"
  kEquals = 128      // "="
};

// A byte's kinds are kinds_by_low[low nibble] & kinds_by_high[high nibble]: each kind's bytes
// share their high nibble, and no two kinds of the same high nibble share a low one, so the
// lookup is exact.
constexpr std::array<unsigned char, 16> kKindsByLow = {
    kHigh | kDigit | kAt, kHigh | kDigit, kHigh | kDigit,          kHigh | kDigit,
    kHigh | kDigit,       kHigh | kDigit, kHigh | kDigit,          kHigh | kDigit,
    kHigh | kDigit,       kHigh | kDigit, kHigh | kColon | kJOrK,  kHigh | kJOrK,
    kHigh,                kHigh | kEquals | kDash, kHigh,          kHigh | kUnderscore};
constexpr std::array<unsigned char, 16> kKindsByHigh = {
    0,     0,     kDash, kDigit | kColon | kEquals, kAt | kJOrK, kUnderscore, 0,     0,
    kHigh, kHigh, kHigh, kHigh,           kHigh,       kHigh,       kHigh, kHigh};

unsigned kinds_of(unsigned char c) { return kKindsByLow[c & 15] & kKindsByHigh[c >> 4]; }

unsigned kinds_bytewise(const unsigned char* bytes, std::size_t size) {
  unsigned kinds = 0;
  for (std::size_t i = 0; i < size; ++i) kinds |= kinds_of(bytes[i]);
  return kinds;
}

#if defined(__x86_64__)
// Thirty-two bytes per two table look-ups (AVX2, which the caller checks for; the look-up works
// within each 16-byte half, so both halves get the same table).
__attribute__((target("avx2"))) __m256i kinds_of_block(const unsigned char* bytes, __m256i by_low,
                                                       __m256i by_high) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i low = _mm256_shuffle_epi8(by_low, _mm256_and_si256(v, nibble));
  const __m256i high =
      _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  return _mm256_and_si256(low, high);
}

// Also notes which 64-byte chunks hold a digit, and which a ":" or "=".
__attribute__((target("avx2"))) unsigned kinds_avx2(const unsigned char* bytes, std::size_t size,
                                                    Chunks& chunks) {
  const __m256i by_low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKindsByLow.data())));
  const __m256i by_high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKindsByHigh.data())));
  // kDigit is bit 3 and kColon bit 1: shifted to bit 7 of its byte, the byte's sign shows it,
  // as it shows kEquals unshifted.
  static_assert(kDigit == 8 && kColon == 2 && kEquals == 128);
  chunks = Chunks{0, 0};
  __m256i kinds = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const __m256i chunk = _mm256_or_si256(kinds_of_block(bytes + i, by_low, by_high),
                                          kinds_of_block(bytes + i + 32, by_low, by_high));
    // (No branches: which chunks hold digits is as good as random.)
    const auto index = std::min<std::size_t>(i / 64, 63);
    const int digits = _mm256_movemask_epi8(_mm256_slli_epi16(chunk, 4));
    const int signs = _mm256_movemask_epi8(_mm256_or_si256(chunk, _mm256_slli_epi16(chunk, 6)));
    chunks.digit |= std::uint64_t{digits != 0} << index;
    chunks.sign |= std::uint64_t{signs != 0} << index;
    kinds = _mm256_or_si256(kinds, chunk);
  }
  alignas(32) unsigned char lanes[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), kinds);
  unsigned all = kinds_bytewise(bytes + i, size - i);  // fewer than 64 bytes: one chunk
  const auto bit = std::uint64_t{1} << std::min<std::size_t>(i / 64, 63);
  if ((all & kDigit) != 0) chunks.digit |= bit;
  if ((all & (kColon | kEquals)) != 0) chunks.sign |= bit;
  for (const unsigned char lane : lanes) all |= lane;
  return all;
}
#endif

// The portable pass runs where the processor lacks AVX2 (and in the tests, everywhere).
enum class Pass { kFastest, kPortable };

unsigned kinds_in(const unsigned char* bytes, std::size_t size, Chunks& chunks, Pass pass) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && pass == Pass::kFastest) return kinds_avx2(bytes, size, chunks);
#endif
  chunks = Chunks{~std::uint64_t{0}, ~std::uint64_t{0}};  // not known: every chunk is looked at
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
  unsigned kinds = kinds_bytewise(bytes + i, size - i);
  if (any(high)) kinds |= kHigh;
  if (any(colon)) kinds |= kColon | kEquals;  // either
  if (any(at)) kinds |= kAt;
  if (any(mark)) kinds |= kDash;  // any of the credential marks
  if (any(digit)) kinds |= kDigit;
  return kinds;
}

Screen screen(std::string_view text, Pass pass) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  Chunks chunks;
  const unsigned kinds = kinds_in(bytes, size, chunks, pass);
  Screen s{(kinds & kHigh) != 0, (kinds & (kColon | kEquals)) != 0, (kinds & kAt) != 0,
           (kinds & (kDash | kJOrK | kUnderscore)) != 0, false, false, false};
  const bool has_digit = (kinds & kDigit) != 0;
  if (has_digit) digit_shapes(bytes, size, s, chunks.digit);
  // The words before ":" and "=" are looked at only when the text has one of them, in the
  // chunks that do.
  if (!s.colon_or_equals) return s;
  for_each_marked(chunks.sign, size, [&](std::size_t chunk) {
    const std::size_t base = chunk * 64;
    for (auto signs = sign_bits(bytes, size, base); signs != 0; signs &= signs - 1)
      if (keyword_before(bytes, base + static_cast<std::size_t>(__builtin_ctzll(signs)))) {
        s.keyword_assignment = true;
        return false;
      }
    return true;
  });
  return s;
}

unsigned run(std::string_view text, bool screened, Pass pass = Pass::kFastest) {
  Screen s;
  if (screened) s = screen(text, pass);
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

unsigned detected_categories_portable(std::string_view text) {
  return run(text, true, Pass::kPortable);
}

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
