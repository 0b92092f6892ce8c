/*
 * Parses an absolute URL the way browsers do (the WHATWG URL Standard) into a WhatwgUrl and turns
 * such a record back into text. parse_url cleans the input and runs a state machine over its
 * bytes; at the end of the host it calls parse_host, which chooses between IPv6, opaque, IPv4 and
 * domain hosts. Components are percent-encoded as they are stored, so the serializers add
 * delimiters but no escapes. There is no base URL, so a relative reference is refused, and a
 * failure is an empty optional without a reason.
 */
#include "runtime/whatwg_url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tarno::runtime::whatwg {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The caller must have checked is_hex(c): 'F' gives 5 + 10 = 15, but a character outside the hex
// digits gives a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// SpecialQuery and Path both extend Query, and Userinfo extends Path. Fragment stands apart: it
// escapes a backtick but leaves '#' alone.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' is in none of the sets, so an escape already present in the input passes through unchanged
// instead of being escaped twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::Userinfo:
      // The range from '[' to '^' covers the bracket, the backslash, the closing bracket and the
      // caret.
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// Byte by byte: every byte of a multi-byte UTF-8 sequence lies above 0x7e, so this is the
// same as encoding the code point.
void percent_encode(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  // The high four bits come first: 0xE9 is written as %E9.
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xf]);
}

// Decodes one level only: "%2541" becomes "%41". A '%' without two hex digits after it is kept as
// it stands, so this cannot fail.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() + 0 && is_hex(input[i + 1]) &&
        is_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Checked after decoding and IDNA mapping, so a '%' found here is a literal one left over from the
// host text, and it refuses the host.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7f;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Only the text is lower-cased, so the prefix must be given in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != prefix[i]) return false;
  return true;
}

bool has_punycode_label(std::string_view domain) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    // For the last label dot is npos, and the difference is then a huge count that substr cuts to
    // the end of the text.
    if (starts_with_ci(domain.substr(start, dot - start), "xn--")) return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

// UTS #46 processing as browsers configure it: non-transitional, bidi and joiner rules checked,
// neither the STD3 ASCII rules nor hyphen or DNS length rules applied. (libidn2 cannot be set
// up so: it refuses every name that IDNA2008 disallows, "\u2603.example" among them.) ICU's
// UTS #46 object is immutable, so one serves every thread.
const UIDNA* uts46() {
  // Initialised once, even with several threads calling. A failure is kept as well: the null
  // pointer stays, and every name that needs UTS #46 is then refused.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return instance;
}

// Domain to ASCII without strictness: an ASCII name without "xn--" labels is only
// lower-cased; anything else goes through UTS #46, which also decodes and checks the punycode
// labels.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  if (domain.empty()) return std::nullopt;
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    std::string out = domain;
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
  }
  const UIDNA* idna = uts46();
  // The size limit also keeps the casts to 32-bit lengths below in range.
  if (idna == nullptr || domain.size() > 65536) return std::nullopt;
  std::string out(domain.size() * 2 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const auto convert = [&] {
    return uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                  out.data(), static_cast<std::int32_t>(out.size()), &info,
                                  &status);
  };
  std::int32_t length = convert();
  if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
    // Told the length it needs: once more with that room.
    out.assign(static_cast<std::size_t>(length), '\0');
    // ICU functions return at once when the status passed in already holds a failure, so without
    // this reset the second call would do nothing.
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    length = convert();
  }
  // These length and hyphen findings are masked off the result; any other error bit refuses the
  // name.
  constexpr std::uint32_t kNotChecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                        UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kNotChecked) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The IPv4 number parser; the flag is unused but an out-of-range value saturates so that the
// range checks of the caller still refuse it.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // An empty part is not a number, which is how "1..2" gets refused by parse_ipv4.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  // Reached for a bare "0x", which counts as zero. A lone "0" keeps radix 10 and takes the loop.
  if (input.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix != 16 && is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    // The cap lies above 2^32, the largest limit parse_ipv4 compares with, so a capped value is
    // still refused there. One more step from the cap is at most 2^44 + 15, so 64 bits cannot
    // overflow however long the input is.
    value = std::min(kCap, value * radix + digit);
  }
  return value;
}

// Tells whether a host must be an IPv4 address. "a.1" gives true, and parse_host then fails
// because parse_ipv4 rejects "a"; it does not fall back to a domain.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is ignored, so "1.2.3.4." is still judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Needed beside the number parser: "09" is not valid octal, so parse_ipv4_number refuses it, yet
  // a host ending in it must count as numeric and fail.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// The host of a non-special scheme is neither decoded nor lower-cased. '%' is allowed, and an
// empty input gives an empty text, which parse_host turns into EmptyHost.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  std::string out;
  for (const char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    percent_encode(out, static_cast<unsigned char>(c), EncodeSet::C0Control);
  }
  return out;
}

// With normalized false, "C|" is accepted besides "C:"; parse_url rewrites the bar to a colon when
// it stores the segment.
bool is_windows_drive_letter(std::string_view text, bool normalized) {
  return text.size() == 2 && is_alpha(text[0]) &&
         (text[1] == ':' || (!normalized && text[1] == '|'));
}

// The escaped spelling counts too, in either case, so "%2E" cannot be used to keep a dot segment
// in the path.
bool is_single_dot(std::string_view segment) {
  return segment == "." || (segment.size() == 3 && starts_with_ci(segment, "%2e"));
}

bool is_double_dot(std::string_view segment) {
  if (segment == "..") return true;
  std::string lowered(segment);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  return lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

void shorten_path(WhatwgUrl& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true))
    return;
  if (!url.path.empty()) url.path.pop_back();
}

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

std::string clean_input(std::string_view input) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
  // would be trimmed as if they were controls.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  // Tabs and line breaks vanish from the middle as well, so a scheme or host broken across lines
  // is joined before parsing.
  for (const char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

// "file" is special but has no default port, so being special does not imply a value here.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "ftp") return 21;
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// Takes one to four parts, each decimal, octal or hex. The last part fills all bytes the others
// leave: "1.2.3" is 0x01020003 and "0x7f.1" is 0x7F000001.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::size_t n = numbers.size();
  // With n parts the last has 5 - n bytes: for "0x7f.1" n is 2, so it must stay below 2^24. With a
  // single part the limit is 2^32, hence the 64-bit arithmetic.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Part i lands in byte 3 - i, so the first is shifted by 24, the second by 16 and the third by
  // 8.
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Takes the text without its brackets. Pieces are written from the left as they are read; if "::"
// was seen, those after it are moved to the right end at the close.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  const auto eof = [&](std::size_t i) { return i >= input.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The zero piece itself is already in the zeroed array; compress holds the index just after
    // it, where the pieces right of "::" begin.
    compress = ++piece;
  }
  while (!eof(p)) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the lengths of the two gaps undecided.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof(p) && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !eof(p)) {
      if (length == 0) return std::nullopt;
      // The digits before the dot were read as hex, so step back and read them again as decimal.
      p -= length;
      // A dotted tail fills two pieces, so it can start no later than piece 6.
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (!eof(p)) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof(p) || !is_digit(at(p))) return std::nullopt;
        while (!eof(p) && is_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero is refused: "0" is fine, "01" is not.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':' && !eof(p)) {
      ++p;
      // A single colon at the end promises a piece that never comes.
      if (eof(p)) return std::nullopt;
    } else if (!eof(p)) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // For "1::2" the pieces start as 1, 0, 2 with compress at 2 and piece at 3. One swap exchanges
    // index 2 with index 7, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// The flag opaque is set for non-special schemes. An empty host is then allowed, while otherwise
// domain_to_ascii refuses it.
std::optional<UrlHost> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Ipv6Host{*address};
  }
  if (opaque) {
    auto text = parse_opaque_host(input);
    if (!text) return std::nullopt;
    if (text->empty()) return EmptyHost{};
    return OpaqueHost{std::move(*text)};
  }
  // Decoding comes before the forbidden characters are checked, so an escaped delimiter such as
  // the one in "a%2Fb" refuses the host instead of slipping into it.
  const std::string domain = percent_decode(input);
  const auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (const char c : *ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  // Tested on the mapped name, so digits that UTS #46 maps to ASCII, such as full-width ones, are
  // also read as an address.
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return Ipv4Host{*address};
  }
  return DomainHost{*ascii};
}

// Each pass handles one byte in the current state, and the loop then advances. A state that must
// hand its byte on to the next one steps the pointer back first, so that the advance lands on the
// same byte again.
std::optional<WhatwgUrl> parse_url(std::string_view raw) {
  const std::string input = clean_input(raw);
  WhatwgUrl url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool special = false;

  const auto set_host = [&](std::string_view text) -> bool {
    auto host = parse_host(text, !special);
    if (!host) return false;
    url.host = std::move(*host);
    return true;
  };

  const auto size = static_cast<std::ptrdiff_t>(input.size());
  // Signed: a state may step back before the first character to read it again.
  for (std::ptrdiff_t pointer = 0;;) {
    // The end is handled as one more pass with c set to NUL. A real NUL byte may stand inside the
    // input, so the states test eof and do not rely on c alone.
    const bool eof = pointer >= size;
    const char c = eof ? '\0' : input[static_cast<std::size_t>(pointer)];
    const std::string_view remaining =
        eof ? std::string_view{}
            : std::string_view(input).substr(static_cast<std::size_t>(pointer) + 1);
    switch (state) {
      case State::SchemeStart:
        if (!eof && is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base URL
        }
        break;
      case State::Scheme:
        if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(lower(c));
        } else if (c == ':' && !eof) {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (!remaining.empty() && remaining.front() == '/') {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            // The optional must be filled before entering OpaquePath, which appends through it.
            // Query and fragment are set to empty for the same reason, and this also keeps "?"
            // with nothing after it distinct from no query.
            url.opaque_path = "";
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && !remaining.empty() && remaining.front() == '/') {
          ++pointer;
        } else {
          --pointer;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (eof || (c != '/' && c != '\\')) {
          state = State::Authority;
          --pointer;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/' && !eof) {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;
      case State::Authority:
        if (c == '@' && !eof) {
          // An earlier '@' turned out to belong to the user information, so it is put back
          // escaped: "a@b@h" gives the user "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (const char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // No '@' followed this text, so it was the host and perhaps a port. Going back over the
          // buffer and one more makes the advance land on its first byte, and Host reads it again.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;
      case State::Host:
        // Inside brackets a colon is part of an IPv6 address and does not start the port.
        if (c == ':' && !eof && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          if (!set_host(buffer)) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          if (special && buffer.empty()) return std::nullopt;
          if (!set_host(buffer)) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;
      case State::Port:
        if (!eof && is_digit(c)) {
          buffer.push_back(c);
        } else if (eof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so the 32-bit number cannot overflow however many digits
              // come. Leading zeros do no harm: "00080" is 80.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        // A file URL has a host in every case, empty unless FileHost finds one, so it is written
        // with "//".
        url.host = EmptyHost{};
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --pointer;
        }
        break;
      case State::FileSlash:
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileHost;
        } else {
          state = State::Path;
          --pointer;
        }
        break;
      case State::FileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer, false)) {
            state = State::Path;  // the buffer is read again as the first path segment
            pointer -= static_cast<std::ptrdiff_t>(buffer.size());
          } else if (buffer.empty()) {
            url.host = EmptyHost{};
            state = State::PathStart;
          } else {
            if (!set_host(buffer)) return std::nullopt;
            // For file URLs "localhost" means the same as no host, so both spellings give one
            // record.
            if (const auto* domain = std::get_if<DomainHost>(&*url.host);
                domain && domain->name == "localhost")
              url.host = EmptyHost{};
            state = State::PathStart;
          }
          buffer.clear();
        } else {
          buffer.push_back(c);
        }
        break;
      case State::PathStart:
        if (special) {
          state = State::Path;
          if (eof || (c != '/' && c != '\\')) --pointer;
        } else if (c == '?' && !eof) {
          url.query = "";
          state = State::Query;
        } else if (c == '#' && !eof) {
          url.fragment = "";
          state = State::Fragment;
        } else if (!eof) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;
      case State::Path:
        if (eof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = !eof && (c == '/' || (special && c == '\\'));
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // A ".." at the end leaves a trailing slash: "/a/.." drops "a" and adds an empty
            // segment, giving "/". With a slash after it, the following segment is added on its
            // own.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment can be a drive, and it is normalized so that shorten_path
            // recognises it later: "C|" is stored as "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer, false))
              buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?' && !eof) {
            url.query = "";
            state = State::Query;
          } else if (c == '#' && !eof) {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          // The buffer holds encoded text, so the dot checks above see "%2e" exactly as the input
          // spelled it.
          percent_encode(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      case State::OpaquePath:
        if (c == '?' && !eof) {
          url.query = "";
          state = State::Query;
        } else if (c == '#' && !eof) {
          url.fragment = "";
          state = State::Fragment;
        } else if (c == ' ' && !remaining.empty() &&
                   (remaining.front() == '?' || remaining.front() == '#')) {
          // Escaped, so that dropping the query or fragment later cannot leave it trailing.
          *url.opaque_path += "%20";
        } else if (!eof) {
          percent_encode(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;
      case State::Query:
        // The query is collected raw and encoded in one go at its end; a special scheme also
        // escapes the apostrophe.
        if (eof || c == '#') {
          for (const char b : buffer)
            percent_encode(*url.query, static_cast<unsigned char>(b),
                           special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (!eof) {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(c);
        }
        break;
      case State::Fragment:
        if (!eof) percent_encode(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    if (pointer >= size) break;
    ++pointer;
  }
  // A bare scheme ("https") never reaches ':'.
  if (url.scheme.empty()) return std::nullopt;
  return url;
}

std::string serialize_host(const UrlHost& host) {
  struct Visitor {
    std::string operator()(const DomainHost& h) const { return h.name; }
    std::string operator()(const OpaqueHost& h) const { return h.text; }
    std::string operator()(const EmptyHost&) const { return {}; }
    std::string operator()(const Ipv4Host& h) const {
      std::string out;
      for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((h.address >> shift) & 0xff);
        if (shift != 0) out.push_back('.');
      }
      return out;
    }
    std::string operator()(const Ipv6Host& h) const {
      // The first longest run of two or more zero pieces is compressed.
      std::optional<std::size_t> compress;
      // Starting at 1 leaves a single zero piece uncompressed, and the strict comparison below
      // keeps the first of several equally long runs.
      std::size_t best = 1;
      for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && h.pieces[j] == 0) ++j;
        if (j - i > best) {
          best = j - i;
          compress = i;
        }
        i = j == i ? i + 1 : j;
      }
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "[";
      bool ignore_zero = false;
      for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && h.pieces[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
          // The piece before the run has already written its colon, so one more completes "::"; at
          // the very start both are needed. 1:0:0:0:0:0:0:2 gives "[1::2]".
          out += i == 0 ? "::" : ":";
          ignore_zero = true;
          continue;
        }
        std::string piece;
        // Digits are taken from the low end and put in front, without leading zeros. The test for
        // an empty piece makes a zero come out as "0".
        for (unsigned value = h.pieces[i]; value != 0 || piece.empty(); value >>= 4)
          piece.insert(piece.begin(), kHex[value & 0xf]);
        out += piece;
        if (i != 7) out.push_back(':');
      }
      out.push_back(']');
      return out;
    }
  };
  return std::visit(Visitor{}, host);
}

// An opaque path is returned as it stands. Otherwise each segment gets a slash before it, so a
// single empty segment gives "/" and no segments give an empty text.
std::string serialize_path(const WhatwgUrl& url) {
  if (url.opaque_path) return *url.opaque_path;
  std::string out;
  for (const auto& segment : url.path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// Parsing the result again is meant to give the same record, so an empty query or fragment still
// writes its "?" or "#".
std::string serialize_url(const WhatwgUrl& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += serialize_host(*url.host);
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
    // Without a host, a path starting with an empty segment would begin with "//" and be read back
    // as an authority. The "/." prevents this and is dropped by the parser: the segments "" and
    // "bar" give "foo:/.//bar".
    out += "/.";
  }
  out += serialize_path(url);
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

std::string serialize_origin(const WhatwgUrl& url) {
  if (url.scheme == "blob") {
    // The origin of a blob URL is that of the URL held in its path. Since only http and https are
    // accepted inside, the recursion goes one level deep.
    const auto inner = parse_url(serialize_path(url));
    if (inner && (inner->scheme == "http" || inner->scheme == "https"))
      return serialize_origin(*inner);
    return "null";
  }
  const bool tuple = url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" ||
                     url.scheme == "wss" || url.scheme == "ftp";
  // Schemes outside the list, file among them, have no origin to compare and give the text "null".
  if (!tuple || !url.host) return "null";
  std::string out = url.scheme + "://" + serialize_host(*url.host);
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

}  // namespace tarno::runtime::whatwg
