#pragma once

// What the terminal-result cache keeps on disk. The snapshot and the journals are a header
// line, then one line per record, each line eight hexadecimal digits of the CRC-32C of the JSON
// text, a space, the compact JSON text and a newline. Compact JSON holds no raw newline, so an
// append cut short leaves a line without its newline; a line with its newline whose checksum
// does not match is damage. A record puts an entry under a key or, without an entry, removes
// the key. (Headers written before they carried a checksum are the bare JSON text; they are
// still read.)
//
// Files of versions 1 and 2 are one JSON object holding every entry (TerminalCacheFile); they
// are read once and replaced by a snapshot.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "chat_runner/runner_error.hpp"
#include "core/action/action_resource_limits.hpp"
#include "core/action_result/action_result.hpp"
#include "core/domain/content_hash.hpp"
#include "json/fwd.hpp"

namespace tarno::chat_runner::station_state {

// The longest record line the cache writes: a result's output is at most the largest output
// limit an action may be given, and the rest of the line (the key, the result's identifiers,
// texts, changes, artifacts and signature) takes far less than the room added to it.
inline constexpr std::uint64_t kMaxRecordBytes =
    core::ActionResourceLimits::kMaxOutputBytes + (std::uint64_t{1} << 20);

struct TerminalCacheEntry {
  std::int64_t stored_at_ms = 0;
  std::optional<core::ContentHash> action_hash;
  std::optional<std::int64_t> expires_at_ms;
  std::optional<core::ActionResult> result;  // none while only reserved
  bool operator==(const TerminalCacheEntry&) const = default;
};
TARNO_JSON_DECLARE(TerminalCacheEntry);

// The whole cache as one value: the form of files of versions 1 and 2.
struct TerminalCacheFile {
  static constexpr std::uint16_t kVersion = 2;
  std::uint16_t version = kVersion;                   // 1 and 2 are read
  std::map<std::string, TerminalCacheEntry> entries;  // by idempotency key
  bool operator==(const TerminalCacheFile&) const = default;
};
TARNO_JSON_DECLARE(TerminalCacheFile);

// The first line of the snapshot and of every journal. In the snapshot, `journal` is the first
// journal not folded into it; in a journal, its own number.
struct TerminalFileHeader {
  static constexpr std::uint16_t kVersion = 3;
  std::uint16_t version = kVersion;
  std::uint64_t journal = 1;
  bool operator==(const TerminalFileHeader&) const = default;
};
TARNO_JSON_DECLARE(TerminalFileHeader);

struct TerminalCacheRecord {
  std::string key;
  std::optional<TerminalCacheEntry> entry;  // none: the key is removed
  bool operator==(const TerminalCacheRecord&) const = default;
};
TARNO_JSON_DECLARE(TerminalCacheRecord);

// What the index keeps of a record, read without building the stored result.
struct TerminalRecordSummary {
  std::string key;
  bool removal = true;
  std::int64_t stored_at_ms = 0;
  std::optional<std::int64_t> expires_at_ms;
  std::optional<core::ContentHash> owner;  // the entry's action_hash, else its result's
  std::optional<core::ContentHash> result_hash;
};

std::uint32_t crc32c(std::string_view bytes);

// "{crc} {json}\n", for a record and for a header.
std::string record_line(std::string_view json);
std::string header_line(const TerminalFileHeader& header);

// The JSON text of a record line (its newline included); none when it is torn or damaged.
std::optional<std::string_view> record_json(std::string_view line);

// The header a file's first line holds (its newline included); none when the line is no header
// (a file of versions 1 and 2 begins with its JSON object); an error when it is a damaged one.
std::expected<std::optional<TerminalFileHeader>, RunnerError> read_header_line(
    std::string_view line);
// The header of a line without its newline, in either form.
std::expected<TerminalFileHeader, RunnerError> read_header(std::string_view line);
std::expected<TerminalRecordSummary, RunnerError> read_summary(std::string_view json);
std::expected<TerminalCacheRecord, RunnerError> read_record(std::string_view json);

}  // namespace tarno::chat_runner::station_state
