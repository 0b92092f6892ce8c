/*
 * Turns cache records and file headers into checksummed lines and back. Writing goes from a value
 * to JSON text to a line; reading first checks the line's frame and checksum and only then parses
 * the JSON. A record can be parsed in two ways: as a short summary when files are scanned into the
 * index, or in full when a stored entry is needed. Header lines are also accepted as bare JSON,
 * told apart by their first byte.
 */
#include "chat_runner/station_state/terminal_cache_records.hpp"

#include <array>
#include <cstdio>

#include "json/read.hpp"
#include "json/record.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::station_state {
namespace {

// A reservation is written without "result", and a missing result is what later marks the entry as
// unfinished.
constexpr auto kEntry = json::record<TerminalCacheEntry>(
    "struct TerminalCacheEntry", json::field("stored_at_ms", &TerminalCacheEntry::stored_at_ms),
    json::field("action_hash", &TerminalCacheEntry::action_hash, json::omit_if_none),
    json::field("expires_at_ms", &TerminalCacheEntry::expires_at_ms, json::omit_if_none),
    json::field("result", &TerminalCacheEntry::result, json::omit_if_none));

constexpr auto kFile = json::record<TerminalCacheFile>(
    "struct TerminalCacheFile", json::field("version", &TerminalCacheFile::version),
    json::field("entries", &TerminalCacheFile::entries));

constexpr auto kHeader = json::record<TerminalFileHeader>(
                             "struct TerminalFileHeader",
                             json::field("version", &TerminalFileHeader::version),
                             json::field("journal", &TerminalFileHeader::journal))
                             .object_only();

constexpr auto kRecord = json::record<TerminalCacheRecord>(
                             "struct TerminalCacheRecord",
                             json::field("key", &TerminalCacheRecord::key),
                             json::field("entry", &TerminalCacheRecord::entry, json::omit_if_none))
                             .object_only();

// The members of a record that the index needs; the rest of the result is skipped.
struct ResultHead {
  core::ContentHash action_hash;
};
struct ResultSummary {
  ResultHead result;
  core::ContentHash result_hash;
};
// Reads the same text that kEntry describes, so a member renamed there must be renamed in the
// summary's record too, or scanning and full reading would disagree.
struct EntrySummary {
  std::int64_t stored_at_ms = 0;
  std::optional<core::ContentHash> action_hash;
  std::optional<std::int64_t> expires_at_ms;
  std::optional<ResultSummary> result;
};
struct RecordSummary {
  std::string key;
  std::optional<EntrySummary> entry;
};

constexpr auto kResultHead = json::record<ResultHead>(
                                 "struct ActionResultBody",
                                 json::field("action_hash", &ResultHead::action_hash))
                                 .object_only();
constexpr auto kResultSummary = json::record<ResultSummary>(
                                    "struct ActionResult",
                                    json::field("result", &ResultSummary::result),
                                    json::field("result_hash", &ResultSummary::result_hash))
                                    .object_only();
constexpr auto kEntrySummary = json::record<EntrySummary>(
                                   "struct TerminalCacheEntry",
                                   json::field("stored_at_ms", &EntrySummary::stored_at_ms),
                                   json::field("action_hash", &EntrySummary::action_hash),
                                   json::field("expires_at_ms", &EntrySummary::expires_at_ms),
                                   json::field("result", &EntrySummary::result))
                                   .object_only();
constexpr auto kRecordSummary = json::record<RecordSummary>(
                                    "struct TerminalCacheRecord",
                                    json::field("key", &RecordSummary::key),
                                    json::field("entry", &RecordSummary::entry))
                                    .object_only();

bool read_json(json::Reader& reader, ResultHead& value) {
  return json::read_record(reader, value, kResultHead);
}
bool read_json(json::Reader& reader, ResultSummary& value) {
  return json::read_record(reader, value, kResultSummary);
}
bool read_json(json::Reader& reader, EntrySummary& value) {
  return json::read_record(reader, value, kEntrySummary);
}
bool read_json(json::Reader& reader, RecordSummary& value) {
  return json::read_record(reader, value, kRecordSummary);
}

// CRC-32C (Castagnoli, reflected), a byte at a time.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Each step shifts one bit out and folds the polynomial in when that bit was set. Entry 128,
    // for example, is shifted down to 1 in seven steps, and the eighth makes it 0x82F63B78.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

constexpr std::size_t kCrcDigits = 8;

// Upper-case digits give -1: record_line writes lower case only, so a checksum has just one
// accepted spelling.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TARNO_JSON_RECORD(TerminalCacheEntry, kEntry)
TARNO_JSON_RECORD(TerminalCacheFile, kFile)
TARNO_JSON_RECORD(TerminalFileHeader, kHeader)
TARNO_JSON_RECORD(TerminalCacheRecord, kRecord)

std::uint32_t crc32c(std::string_view bytes) {
  // Starting from all ones makes leading zero bytes count. With the final inversion, empty input
  // gives 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes)
    crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string record_line(std::string_view json) {
  std::string line;
  // The 2 is the space and the newline: 100 bytes of JSON make a line of 110.
  line.reserve(kCrcDigits + json.size() + 2);
  // One byte more than the digits, for the terminating null that snprintf writes; it is not copied
  // into the line.
  char digits[kCrcDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x", crc32c(json));
  line.append(digits, kCrcDigits);
  line += ' ';
  line += json;
  line += '\n';
  return line;
}

std::string header_line(const TerminalFileHeader& header) {
  return record_line(json::to_text(header).value());
}

std::optional<std::string_view> record_json(std::string_view line) {
  // The size is tested first, since the other two tests index into the line. The shortest line
  // that passes has 10 bytes and holds an empty text. None does not tell a torn line from a
  // damaged one; scan_records looks at the newline itself for that.
  if (line.size() < kCrcDigits + 2 || line[kCrcDigits] != ' ' || line.back() != '\n')
    return std::nullopt;
  std::uint32_t stated = 0;
  for (std::size_t i = 0; i < kCrcDigits; ++i) {
    const int digit = hex_value(line[i]);
    if (digit < 0) return std::nullopt;
    // The most significant digit comes first: "0000001f" ends as 1 * 16 + 15 = 31.
    stated = stated << 4 | static_cast<std::uint32_t>(digit);
  }
  // A view into `line`, usable only as long as the caller keeps that storage. Of a 110-byte line
  // it covers the 100 bytes from byte 9 on.
  const auto json = line.substr(kCrcDigits + 1, line.size() - kCrcDigits - 2);
  if (crc32c(json) != stated) return std::nullopt;
  return json;
}

std::expected<std::optional<TerminalFileHeader>, RunnerError> read_header_line(
    std::string_view line) {
  // A checksummed line starts with a hexadecimal digit, so a brace settles which form this is.
  // Failures in this branch give none rather than an error, and load_files then reads the whole
  // file as the older form.
  if (line.starts_with('{')) {
    // The form before the checksum, or a file of versions 1 and 2.
    if (!line.ends_with('\n')) return std::nullopt;
    auto header = json::from_text<TerminalFileHeader>(line.substr(0, line.size() - 1));
    if (!header) return std::nullopt;
    return *header;
  }
  const auto json = record_json(line);
  // A header without its newline ends here as well. Unlike a torn record it is not tolerated,
  // because a file is put in place with its header already complete.
  if (!json) return std::unexpected(RunnerError{"its checksum does not match"});
  auto header = json::from_text<TerminalFileHeader>(*json);
  if (!header) return std::unexpected(RunnerError{header.error().message});
  return *header;
}

std::expected<TerminalFileHeader, RunnerError> read_header(std::string_view line) {
  // The newline is put back because read_header_line refuses either form without it.
  auto header = read_header_line(std::string(line) + "\n");
  if (!header) return std::unexpected(std::move(header.error()));
  // The caller expects a header here, so what read_header_line reports as none becomes an error.
  if (!*header) return std::unexpected(RunnerError{"not a header"});
  return **header;
}

std::expected<TerminalRecordSummary, RunnerError> read_summary(std::string_view json) {
  auto read = json::from_text<RecordSummary>(json);
  if (!read) return std::unexpected(RunnerError{read.error().message});
  TerminalRecordSummary out;
  out.key = std::move(read->key);
  // Without an entry, `removal` keeps its default of true and the other fields stay empty but for
  // the key.
  if (const auto& entry = read->entry) {
    out.removal = false;
    out.stored_at_ms = entry->stored_at_ms;
    out.expires_at_ms = entry->expires_at_ms;
    // Left empty for a reservation; `begin` answers UnknownEffect for such an entry instead of
    // replaying a result.
    if (entry->result) out.result_hash = entry->result->result_hash;
    out.owner = entry->action_hash;
    // An entry stored without its own action_hash belongs to the action its result names.
    // summary_of derives the owner the same way from a full entry, and the two must agree: `begin`
    // and `insert` refuse a key whose owner is absent or different.
    if (!out.owner && entry->result) out.owner = entry->result->result.action_hash;
  }
  return out;
}

std::expected<TerminalCacheRecord, RunnerError> read_record(std::string_view json) {
  auto read = json::from_text<TerminalCacheRecord>(json);
  if (!read) return std::unexpected(RunnerError{read.error().message});
  // Moved out, so that a large stored result is not copied.
  return std::move(*read);
}

}  // namespace tarno::chat_runner::station_state
