#include "chat_runner/station_state/terminal_result_cache.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chat_runner/credentials/state_paths.hpp"
#include "chat_runner/station_state/terminal_cache_files.hpp"
#include "chat_runner/station_state/terminal_cache_index.hpp"
#include "files/descriptor_io.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::station_state {

struct TerminalResultCache::State {
  std::filesystem::path path;  // the snapshot; the journals are named after it
  TerminalCacheLimits limits;

  mutable std::mutex mutex;
  TerminalIndex index;
  UniqueFd snapshot;  // invalid while there is none
  std::uint64_t snapshot_bytes = 0;
  std::uint64_t first = 1;                     // the first journal not in the snapshot
  std::map<std::uint64_t, UniqueFd> journals;  // first.. current, those that exist
  std::uint64_t current = 1;                   // the journal appended to, created on first use
  std::uint64_t current_start = 0;             // where its records begin (after its header)
  std::uint64_t current_end = 0;               // its size
  std::uint64_t journal_bytes = 0;            // records in the journals
  bool unflushed = false;                     // the current journal has records not yet flushed
  bool broken = false;                        // a failed append could not be cut off again

  // Compaction: one at a time, on the worker thread or in `compact`.
  bool compacting = false;
  bool wanted = false;
  std::uint64_t retry_at_bytes = 0;              // after a failed one
  std::optional<std::set<std::string>> changed;  // keys changed since the journal rotated
  std::condition_variable wake, idle;
  std::atomic<bool> stopping{false};
  std::thread worker;
};

namespace {

using State = TerminalResultCache::State;

constexpr std::string_view kReadContext = "read Station terminal-result cache";
constexpr std::string_view kWriteContext = "persist Station terminal-result cache";

RunnerError with_context(std::string_view context, std::string_view error) {
  return RunnerError{std::string(context) + ": " + std::string(error)};
}

std::unexpected<RunnerError> failed(std::string_view context, const RunnerError& error) {
  return std::unexpected(with_context(context, error.message));
}

RunnerError damaged(const std::filesystem::path& file, std::uint64_t offset) {
  return with_context(kReadContext,
                      "damaged record at byte " + std::to_string(offset) + " of " + file.string());
}

// Past its expiry by more than the retention time (saturating).
bool retention_over(const IndexedEntry& entry, std::int64_t now_ms) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t from = entry.expiry();
  const std::int64_t until =
      from > kMax - kTerminalRetentionMs ? kMax : from + kTerminalRetentionMs;
  return until < now_ms;
}

std::filesystem::path journal_path(const std::filesystem::path& snapshot, std::uint64_t number) {
  auto out = snapshot;
  out += ".journal." + std::to_string(number);
  return out;
}

const std::filesystem::path& place_path(const State& s, std::uint64_t file,
                                        std::filesystem::path& storage) {
  if (file == 0) return s.path;
  storage = journal_path(s.path, file);
  return storage;
}

// A journal's number as its name gives it: decimal digits without a leading zero.
std::optional<std::uint64_t> journal_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 18 || digits.front() == '0' ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(std::string(digits));
}

// What lies beside the snapshot: the journals by number, and the temporary files of the cache's
// own naming (of the snapshot or of a journal), which only a Station stopped while it wrote one
// leaves behind.
struct Beside {
  std::set<std::uint64_t> journals;
  std::vector<std::filesystem::path> temporaries;
};

std::expected<Beside, RunnerError> files_beside(const std::filesystem::path& snapshot) {
  Beside out;
  const auto folder =
      snapshot.parent_path().empty() ? std::filesystem::path(".") : snapshot.parent_path();
  const auto name = snapshot.filename().native();
  const auto prefix = name + ".journal.";
  std::error_code error;
  std::filesystem::directory_iterator items(folder, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return out;
    return std::unexpected(io_error("cannot list", folder, error.value()));
  }
  for (const auto& item : items) {
    const auto filename = item.path().filename();
    const std::string_view other = filename.native();
    if (other.starts_with(prefix)) {
      if (const auto number = journal_number(other.substr(prefix.size())))
        out.journals.insert(*number);
      continue;
    }
    if (is_temporary_of(other, name)) {
      out.temporaries.push_back(item.path());
      continue;
    }
    // ".{name}.journal.{n}.{32 hex}.tmp"
    const auto journal_prefix = "." + prefix;
    if (!other.starts_with(journal_prefix)) continue;
    const auto digits = other.substr(journal_prefix.size());
    const auto number = journal_number(digits.substr(0, digits.find('.')));
    if (number && is_temporary_of(other, prefix + std::to_string(*number)))
      out.temporaries.push_back(item.path());
  }
  return out;
}

IndexedEntry indexed(const TerminalRecordSummary& summary, RecordPlace place) {
  return {summary.stored_at_ms, summary.expires_at_ms, summary.owner, summary.result_hash, place};
}

TerminalRecordSummary summary_of(std::string_view key, const TerminalCacheEntry& entry) {
  TerminalRecordSummary out;
  out.key = std::string(key);
  out.removal = false;
  out.stored_at_ms = entry.stored_at_ms;
  out.expires_at_ms = entry.expires_at_ms;
  out.owner = entry.action_hash;
  if (entry.result) {
    out.result_hash = entry.result->result_hash;
    if (!out.owner) out.owner = entry.result->result.action_hash;
  }
  return out;
}

std::expected<std::string, RunnerError> put_line(std::string_view key, TerminalCacheEntry entry) {
  auto json = json::to_text(TerminalCacheRecord{std::string(key), std::move(entry)});
  if (!json)
    return std::unexpected(with_context("serialize Station terminal cache", json.error().message));
  auto line = record_line(*json);
  // What the cache writes, it must read back: its reader takes no longer line.
  if (line.size() > kMaxRecordBytes)
    return runner_failure("Station terminal result is larger than " +
                          std::to_string(kMaxRecordBytes) + " bytes");
  return line;
}

std::string removal_line(std::string_view key) {
  return record_line(json::to_text(TerminalCacheRecord{std::string(key), std::nullopt}).value());
}

// The header line of a file opened for reading, and where it ends; none when its first line is
// not one (a file of versions 1 and 2); a damaged header is damage at byte 0.
std::expected<std::optional<TerminalFileHeader>, RunnerError> header_of(
    LineReader& reader, const std::filesystem::path& where, std::uint64_t& end) {
  auto line = reader.next();
  if (!line) return failed(kReadContext, line.error());
  if (!*line) return std::nullopt;
  auto header = read_header_line((*line)->text);
  if (!header) return std::unexpected(damaged(where, 0));
  end = (*line)->text.size();
  return *header;
}

struct Scanned {
  std::uint64_t record_bytes = 0;
  std::uint64_t end = 0;                 // just past the last whole record
  std::optional<std::uint64_t> torn_at;  // where a torn last record starts
};

// Applies the records after the header, in order. An append cut short leaves its record
// without the newline, and only at the end: with `may_tear` that line is left out. Any other
// line that is not a whole, valid record is damage.
std::expected<Scanned, RunnerError> scan_records(LineReader& reader,
                                                 const std::filesystem::path& where,
                                                 std::uint64_t file, bool may_tear,
                                                 std::uint64_t header_end, TerminalIndex& index,
                                                 const std::atomic<bool>* stopping = nullptr) {
  Scanned out;
  out.end = header_end;
  while (true) {
    if (stopping && stopping->load(std::memory_order_relaxed))
      return std::unexpected(RunnerError{"the cache is closing"});
    auto line = reader.next();
    if (!line) return failed(kReadContext, line.error());
    if (!*line) break;
    const auto [offset, text] = **line;
    const auto json = record_json(text);
    if (!json) {
      if (text.ends_with('\n') || !may_tear) return std::unexpected(damaged(where, offset));
      out.torn_at = offset;
      break;
    }
    auto summary = read_summary(*json);
    if (!summary || (file == 0 && summary->removal)) return std::unexpected(damaged(where, offset));
    if (summary->removal)
      index.remove(summary->key);
    else
      index.put(summary->key, indexed(*summary, {file, offset, text.size()}));
    out.record_bytes += text.size();
    out.end = offset + text.size();
  }
  return out;
}

// A new journal `number`, holding only its header, durably in place; opened for appending.
std::expected<UniqueFd, RunnerError> create_journal(const State& s, std::uint64_t number,
                                                    std::uint64_t& size) {
  const auto path = journal_path(s.path, number);
  if (auto folder = make_private_folder(s.path.parent_path()); !folder)
    return std::unexpected(std::move(folder.error()));
  auto file = AtomicFile::create(path);
  if (!file) return std::unexpected(std::move(file.error()));
  const auto header = header_line({TerminalFileHeader::kVersion, number});
  if (auto written = file->write(header); !written)
    return std::unexpected(std::move(written.error()));
  if (auto committed = file->commit(); !committed)
    return std::unexpected(std::move(committed.error()));
  // Records flushed into a journal whose name is not durable would be lost with it.
  if (auto flushed = flush_folder(s.path.parent_path()); !flushed) {
    ::unlink(path.c_str());
    return std::unexpected(std::move(flushed.error()));
  }
  size = header.size();
  return open_existing(path, true);
}

// Appends `bytes` to the current journal, flushed unless `flush` is false; returns where they
// start.
std::expected<std::uint64_t, RunnerError> append(State& s, std::string_view bytes, bool flush) {
  if (s.broken)
    return failed(
        kWriteContext,
        RunnerError{"a failed write could not be cut off the journal; restart the Station"});
  if (!s.journals.contains(s.current)) {
    std::uint64_t size = 0;
    auto created = create_journal(s, s.current, size);
    if (!created) return failed(kWriteContext, created.error());
    s.journals.emplace(s.current, std::move(*created));
    s.current_start = s.current_end = size;
  }
  const auto start = s.current_end;
  bool restored = true;
  if (auto written = append_record(s.journals.at(s.current).get(), journal_path(s.path, s.current),
                                   start, bytes, flush, restored);
      !written) {
    if (!restored) s.broken = true;
    return failed(kWriteContext, written.error());
  }
  s.unflushed = !flush;
  s.current_end += bytes.size();
  s.journal_bytes += bytes.size();
  return start;
}

void note_changed(State& s, std::string_view key) {
  if (s.changed) s.changed->emplace(key);
}

void compaction_worker(State& s);

// The journals hold more than the snapshot (and more than is worth folding).
bool outgrown(const State& s) {
  return s.journal_bytes >
         std::max({s.snapshot_bytes, s.limits.min_compaction_bytes, s.retry_at_bytes});
}

void maybe_compact(State& s) {
  if (s.compacting || s.wanted || s.stopping || !outgrown(s)) return;
  s.wanted = true;
  if (!s.worker.joinable()) s.worker = std::thread([&s] { compaction_worker(s); });
  s.wake.notify_all();
}

// Keys to remove before `key` gets a record of `adding` bytes in place of `replacing` bytes:
// with `sweep`, every entry 7 days past its expiry; then, while the records would exceed the
// budget, entries past their expiry, oldest first. None when even that does not make room.
std::optional<std::vector<std::string>> make_room(const State& s, std::string_view key,
                                                  std::uint64_t adding, std::uint64_t replacing,
                                                  std::int64_t now_ms, bool sweep) {
  std::vector<std::string> removed;
  std::uint64_t projected = s.index.live_bytes() - replacing + adding;
  const auto budget = s.limits.disk_budget_bytes;
  s.index.by_expiry([&](std::string_view other, const IndexedEntry& entry) {
    const bool over = projected > budget && entry.expiry() < now_ms;
    if (!over && !(sweep && retention_over(entry, now_ms))) return false;
    if (other != key) {
      removed.emplace_back(other);
      projected -= entry.place.size;
    }
    return true;
  });
  if (projected > budget) return std::nullopt;
  return removed;
}

// Appends the removals and the new record as one write, then applies them in memory.
std::expected<void, RunnerError> change(State& s, const std::vector<std::string>& removed,
                                        const TerminalRecordSummary& put, std::string_view line,
                                        bool flush) {
  std::string bytes;
  for (const auto& key : removed) bytes += removal_line(key);
  const auto put_at = bytes.size();
  bytes += line;
  auto start = append(s, bytes, flush);
  if (!start) return std::unexpected(std::move(start.error()));
  for (const auto& key : removed) {
    s.index.remove(key);
    note_changed(s, key);
  }
  s.index.put(put.key, indexed(put, {s.current, *start + put_at, line.size()}));
  note_changed(s, put.key);
  maybe_compact(s);
  return {};
}

std::expected<TerminalCacheEntry, RunnerError> read_entry(const State& s, std::string_view key,
                                                          const IndexedEntry& entry) {
  const auto& place = entry.place;
  std::filesystem::path storage;
  const auto& where = place_path(s, place.file, storage);
  const int fd = place.file == 0 ? s.snapshot.get() : s.journals.at(place.file).get();
  auto line = read_at(fd, where, place.offset, place.size);
  if (!line) return failed(kReadContext, line.error());
  const auto json = record_json(*line);
  if (!json) return std::unexpected(damaged(where, place.offset));
  auto record = read_record(*json);
  if (!record) return failed(kReadContext, record.error());
  if (record->key != key || !record->entry) return std::unexpected(damaged(where, place.offset));
  return std::move(*record->entry);
}

// A file of version 1 or 2, its content already read: rewritten as a snapshot. Journals beside
// such a file were never part of it; they go before it is replaced.
std::expected<void, RunnerError> convert_old_file(State& s, std::string_view content,
                                                  const std::set<std::uint64_t>& journals) {
  auto read = json::from_text<TerminalCacheFile>(content);
  if (!read) return failed(kReadContext, RunnerError{read.error().message});
  if (read->version != 1 && read->version != 2)
    return runner_failure("unsupported Station terminal-result cache version");
  s.first = 1;
  auto file = AtomicFile::create(s.path);
  if (!file) return failed(kWriteContext, file.error());
  if (auto written = file->write(header_line({TerminalFileHeader::kVersion, s.first})); !written)
    return failed(kWriteContext, written.error());
  for (auto& [key, entry] : read->entries) {
    const auto summary = summary_of(key, entry);
    auto line = put_line(key, std::move(entry));
    if (!line) return std::unexpected(std::move(line.error()));
    s.index.put(key, indexed(summary, {0, file->size(), line->size()}));
    if (auto written = file->write(*line); !written) return failed(kWriteContext, written.error());
  }
  s.snapshot_bytes = file->size();
  for (const auto number : journals) ::unlink(journal_path(s.path, number).c_str());
  if (auto committed = file->commit(); !committed) return failed(kWriteContext, committed.error());
  if (auto flushed = flush_folder(s.path.parent_path()); !flushed)
    return failed(kWriteContext, flushed.error());
  auto opened = open_existing(s.path, false);
  if (!opened) return failed(kReadContext, opened.error());
  s.snapshot = std::move(*opened);
  return {};
}

// Removes the journals below `first`, oldest first, once a snapshot that holds them is durable;
// stops at a failure, so that those left still run on without a gap.
void remove_journals_before(const State& s, std::uint64_t first) {
  const auto beside = files_beside(s.path);
  if (!beside) return;
  for (const auto number : beside->journals) {
    if (number >= first) return;
    if (::unlink(journal_path(s.path, number).c_str()) != 0 && errno != ENOENT) return;
  }
}

// Folds the snapshot and journals first..last into a new snapshot whose journals start at
// `next`, read from files nobody changes any more. Returns the index of what it holds.
std::expected<TerminalIndex, RunnerError> write_snapshot(const State& s, std::uint64_t first,
                                                         std::uint64_t last, std::uint64_t next,
                                                         std::uint64_t& size) {
  TerminalIndex folded;
  std::map<std::uint64_t, UniqueFd> files;
  auto old = open_if_present(s.path);
  if (!old) return failed(kReadContext, old.error());
  if (*old) {
    LineReader reader((**old).get(), s.path, kMaxRecordBytes);
    std::uint64_t header_end = 0;
    auto header = header_of(reader, s.path, header_end);
    if (!header) return std::unexpected(std::move(header.error()));
    if (!*header) return std::unexpected(damaged(s.path, 0));
    auto scanned = scan_records(reader, s.path, 0, false, header_end, folded, &s.stopping);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    files.emplace(0, std::move(**old));
  }
  for (auto number = first; number <= last; ++number) {
    const auto path = journal_path(s.path, number);
    auto fd = open_existing(path, false);
    if (!fd) return failed(kReadContext, fd.error());
    LineReader reader(fd->get(), path, kMaxRecordBytes);
    std::uint64_t header_end = 0;
    auto header = header_of(reader, path, header_end);
    if (!header) return std::unexpected(std::move(header.error()));
    if (!*header) return std::unexpected(damaged(path, 0));
    auto scanned = scan_records(reader, path, number, false, header_end, folded, &s.stopping);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    files.emplace(number, std::move(*fd));
  }

  // Copied in the order they lie in, so the old files are read front to back.
  std::vector<std::pair<RecordPlace, std::string_view>> order;
  order.reserve(folded.size());
  folded.each([&](std::string_view key, const IndexedEntry& entry) {
    order.emplace_back(entry.place, key);
  });
  std::ranges::sort(order, [](const auto& a, const auto& b) {
    return std::pair(a.first.file, a.first.offset) < std::pair(b.first.file, b.first.offset);
  });
  auto file = AtomicFile::create(s.path);
  if (!file) return failed(kWriteContext, file.error());
  if (auto written = file->write(header_line({TerminalFileHeader::kVersion, next})); !written)
    return failed(kWriteContext, written.error());
  std::unordered_map<std::string_view, RecordPlace> moved;
  moved.reserve(order.size());
  for (const auto& [place, key] : order) {
    if (s.stopping.load(std::memory_order_relaxed))
      return std::unexpected(RunnerError{"the cache is closing"});
    std::filesystem::path storage;
    auto line = read_at(files.at(place.file).get(), place_path(s, place.file, storage),
                        place.offset, place.size);
    if (!line) return failed(kReadContext, line.error());
    moved.emplace(key, RecordPlace{0, file->size(), place.size});
    if (auto written = file->write(*line); !written) return failed(kWriteContext, written.error());
  }
  folded.relocate([&](std::string_view key, const RecordPlace&) { return moved.at(key); });
  size = file->size();
  if (auto committed = file->commit(); !committed) return failed(kWriteContext, committed.error());
  return folded;
}

std::expected<void, RunnerError> compact_now(State& s, bool wait) {
  std::unique_lock lock(s.mutex);
  if (wait) s.idle.wait(lock, [&] { return !s.compacting; });
  if (s.compacting || s.journals.empty() || s.broken) return {};
  // A current journal without records (begun by a fold that was cut short) is left out of the
  // fold and named by the snapshot as it is; otherwise changes go on into a new one.
  const bool reuse = s.current_end == s.current_start;
  if (reuse && s.first == s.current) return {};
  s.compacting = true;
  const auto first = s.first, last = reuse ? s.current - 1 : s.current, next = last + 1;
  const auto finish = [&](std::expected<void, RunnerError> outcome) {
    if (!lock.owns_lock()) lock.lock();
    s.changed.reset();
    s.compacting = false;
    if (!outcome) s.retry_at_bytes = s.journal_bytes * 2;
    s.idle.notify_all();
    return outcome;
  };

  if (!reuse) {
    lock.unlock();
    // A snapshot names a journal only once it is in place, so a start that finds older journals
    // beside the snapshot knows they were folded.
    std::uint64_t next_size = 0;
    auto journal = create_journal(s, next, next_size);
    if (!journal) return finish(failed(kWriteContext, journal.error()));
    lock.lock();
    // Records go into the new journal only once the old one is on disk whole: a torn end is
    // read as such only where nothing was recorded after it.
    if (s.unflushed) {
      if (!files::flush_data(s.journals.at(s.current).get())) {
        const int error = errno;
        ::unlink(journal_path(s.path, next).c_str());
        return finish(failed(kWriteContext,
                             io_error("cannot flush", journal_path(s.path, s.current), error)));
      }
      s.unflushed = false;
    }
    s.journals.emplace(next, std::move(*journal));
    s.current = next;
    s.current_start = s.current_end = next_size;
  }
  s.changed.emplace();
  const auto folded_bytes = s.journal_bytes;
  lock.unlock();

  std::uint64_t snapshot_size = 0;
  auto folded = write_snapshot(s, first, last, next, snapshot_size);
  if (!folded) return finish(std::unexpected(std::move(folded.error())));
  // The new snapshot is in place; the old journals go only once that is durable.
  const bool durable = flush_folder(s.path.parent_path()).has_value();
  auto opened = open_existing(s.path, false);

  lock.lock();
  if (!opened) {
    // The snapshot on disk holds the same as the files still open: read on from those.
    return finish(failed(kReadContext, opened.error()));
  }
  for (const auto& key : *s.changed) {
    if (const auto* entry = s.index.find(key))
      folded->put(key, *entry);
    else
      folded->remove(key);
  }
  s.index = std::move(*folded);
  s.snapshot = std::move(*opened);
  s.snapshot_bytes = snapshot_size;
  for (auto number = first; number <= last; ++number) s.journals.erase(number);
  s.first = next;
  s.journal_bytes -= folded_bytes;
  s.retry_at_bytes = 0;
  finish({});
  lock.unlock();
  // Every journal below the new snapshot's, those of an earlier fold it could not remove too.
  if (durable) remove_journals_before(s, next);
  return {};
}

std::expected<void, RunnerError> missing_journal(const State& s, std::uint64_t number) {
  return failed(kReadContext, RunnerError{journal_path(s.path, number).string() + " is missing"});
}

// Reads the snapshot and every journal it leaves out and checks them all; only then removes
// the journals the snapshot holds already and what a Station stopped while writing left, cuts
// off an append cut short, and folds the journals if they have outgrown the snapshot (so that
// a Station killed while it folds, however often, finds the same few files at its next start).
std::expected<void, RunnerError> load_files(State& s) {
  auto beside = files_beside(s.path);
  if (!beside) return failed(kReadContext, beside.error());
  auto numbers = beside->journals;
  auto opened = open_if_present(s.path);
  if (!opened) return failed(kReadContext, opened.error());
  if (*opened) {
    LineReader reader((**opened).get(), s.path, kMaxRecordBytes);
    std::uint64_t header_end = 0;
    auto header = header_of(reader, s.path, header_end);
    if (!header) return std::unexpected(std::move(header.error()));
    if (*header) {
      if ((*header)->version != TerminalFileHeader::kVersion || (*header)->journal == 0)
        return runner_failure("unsupported Station terminal-result cache version");
      s.first = (*header)->journal;
      auto scanned = scan_records(reader, s.path, 0, false, header_end, s.index);
      if (!scanned) return std::unexpected(std::move(scanned.error()));
      s.snapshot_bytes = scanned->end;
      s.snapshot = std::move(**opened);
    } else {
      // A file of version 1 or 2, one JSON object read whole: no larger than the cache's budget.
      if (::lseek((**opened).get(), 0, SEEK_SET) != 0)
        return failed(kReadContext, io_error("cannot read", s.path, errno));
      auto content = read_rest((**opened).get(), s.path, s.limits.disk_budget_bytes);
      if (!content) return failed(kReadContext, content.error());
      if (auto converted = convert_old_file(s, *content, numbers); !converted) return converted;
      numbers.clear();
    }
  }

  // The journals run on without a gap from the one the snapshot names. Older ones, already in
  // the snapshot, are left only by a Station stopped before it removed them, and then beside the
  // one it names, which is begun before the snapshot is put in place.
  for (auto at = numbers.begin(); at != numbers.end() && std::next(at) != numbers.end(); ++at)
    if (*std::next(at) != *at + 1) return missing_journal(s, *at + 1);
  if (!numbers.empty() && *numbers.begin() > s.first) return missing_journal(s, s.first);
  if (!numbers.empty() && !numbers.contains(s.first))
    return failed(kReadContext,
                  RunnerError{s.path.string() + " names journal " + std::to_string(s.first) +
                              ", past the journals present"});

  s.current = s.first;
  // A journal's end may be torn where the machine stopped before it was flushed; later
  // journals then hold no record (one is begun only once the journal before it is flushed).
  std::vector<std::pair<std::filesystem::path, std::uint64_t>> cuts;
  std::optional<std::pair<std::filesystem::path, std::uint64_t>> torn;
  for (const auto number : numbers) {
    if (number < s.first) continue;
    const auto path = journal_path(s.path, number);
    const bool last = number == *numbers.rbegin();
    auto fd = open_existing(path, last);
    if (!fd) return failed(kReadContext, fd.error());
    LineReader reader(fd->get(), path, kMaxRecordBytes);
    std::uint64_t header_end = 0;
    auto header = header_of(reader, path, header_end);
    if (!header) return std::unexpected(std::move(header.error()));
    if (!*header || **header != TerminalFileHeader{TerminalFileHeader::kVersion, number})
      return std::unexpected(damaged(path, 0));
    auto scanned = scan_records(reader, path, number, true, header_end, s.index);
    if (!scanned) return std::unexpected(std::move(scanned.error()));
    if (torn && scanned->record_bytes > 0)
      return std::unexpected(damaged(torn->first, torn->second));
    if (scanned->torn_at) {
      torn.emplace(path, *scanned->torn_at);
      cuts.emplace_back(path, *scanned->torn_at);
    }
    s.journal_bytes += scanned->record_bytes;
    s.journals.emplace(number, std::move(*fd));
    s.current = number;
    s.current_start = header_end;
    s.current_end = scanned->end;
  }

  // Everything is read and checked: only now is anything removed or cut.
  remove_journals_before(s, s.first);
  for (const auto& temporary : beside->temporaries) ::unlink(temporary.c_str());
  // Killed while appending: the record never counted, and the next one goes in its place.
  for (const auto& [path, at] : cuts) {
    auto fd = open_existing(path, true);
    if (!fd) return failed(kReadContext, fd.error());
    if (::ftruncate(fd->get(), static_cast<off_t>(at)) != 0 || !files::flush_data(fd->get()))
      return failed(kReadContext, io_error("cannot cut the torn record off", path, errno));
  }
  // Folded now rather than in the background, so that a fold killed again and again leaves no
  // more than one began; a failure here is tried again as the journals grow.
  if (outgrown(s)) (void)compact_now(s, false);
  return {};
}

void compaction_worker(State& s) {
  std::unique_lock lock(s.mutex);
  while (true) {
    s.wake.wait(lock, [&] { return s.stopping || s.wanted; });
    if (s.stopping) return;
    s.wanted = false;
    lock.unlock();
    (void)compact_now(s, false);
    lock.lock();
  }
}

}  // namespace

TerminalResultCache::TerminalResultCache(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalResultCache::TerminalResultCache(TerminalResultCache&& other) noexcept = default;

TerminalResultCache::~TerminalResultCache() {
  if (!state_) return;
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (state_->worker.joinable()) state_->worker.join();
}

std::expected<TerminalResultCache, RunnerError> TerminalResultCache::load(
    const std::filesystem::path& state_path, TerminalCacheLimits limits) {
  // Whatever the files hold, the Station's start gets an answer: memory that runs out while
  // they are read is a failure to load like any other.
  try {
    auto state = std::make_unique<State>();
    state->path = state_sibling(state_path, "terminal-results");
    state->limits = limits;
    if (auto loaded = load_files(*state); !loaded)
      return std::unexpected(std::move(loaded.error()));
    return TerminalResultCache(std::move(state));
  } catch (const std::bad_alloc&) {
    return failed(kReadContext, RunnerError{"out of memory"});
  } catch (const std::exception& error) {
    return failed(kReadContext, RunnerError{error.what()});
  }
}

std::unique_lock<std::mutex> TerminalResultCache::get() const {
  return std::unique_lock(state_->mutex);
}

std::expected<BeginOutcome, RunnerError> TerminalResultCache::begin(
    std::string_view key, const core::ActionEnvelope& envelope, std::int64_t now_ms,
    const std::function<bool()>& may_run) {
  const auto& intent = envelope.action.intent;
  if (key != intent.idempotency_key)
    return runner_failure("idempotency key differs from signed action");
  const auto lock = get();
  auto& s = *state_;
  if (const auto* entry = s.index.find(key)) {
    if (!entry->owner || *entry->owner != envelope.action_hash)
      return runner_failure("idempotency key was reused for different action content");
    if (!entry->result_hash) return UnknownEffect{entry->stored_at_ms};
    auto stored = read_entry(s, key, *entry);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!stored->result) {
      std::filesystem::path storage;
      return std::unexpected(
          damaged(place_path(s, entry->place.file, storage), entry->place.offset));
    }
    if (auto valid = stored->result->validate_for_action(envelope); !valid)
      return std::unexpected(RunnerError{valid.error().message()});
    return Replay{std::move(*stored->result)};
  }
  TerminalCacheEntry entry{now_ms, envelope.action_hash, intent.expires_at_ms, std::nullopt};
  const auto summary = summary_of(key, entry);
  auto line = put_line(key, std::move(entry));
  if (!line) return std::unexpected(std::move(line.error()));
  const auto removed = make_room(s, key, line->size(), 0, now_ms, true);
  if (!removed)
    return runner_failure("Station terminal-result cache is full of retained action evidence");
  if (may_run && !may_run()) return Busy{};
  // The reservation is written before the action runs, so a Station that stops meanwhile finds
  // it. A read-only action's reservation is not flushed on its own: its result's flush (or any
  // later one) takes it to the disk too. Lost with the machine before that, the key is absent
  // again: no result of it was ever sent, and running a read again changes nothing.
  const bool flush = intent.effect_expectation != core::EffectExpectation::ReadOnly;
  if (auto changed = change(s, *removed, summary, *line, flush); !changed)
    return std::unexpected(std::move(changed.error()));
  return Reserved{};
}

std::expected<void, RunnerError> TerminalResultCache::insert(std::string_view key,
                                                             const core::ActionEnvelope& envelope,
                                                             const core::ActionResult& result,
                                                             std::int64_t now_ms) {
  if (auto valid = result.validate_for_action(envelope); !valid)
    return std::unexpected(RunnerError{valid.error().message()});
  const auto lock = get();
  auto& s = *state_;
  const auto* found = s.index.find(key);
  if (found) {
    if (!found->owner || *found->owner != envelope.action_hash)
      return runner_failure("idempotency key already belongs to different action content");
    if (found->result_hash) {
      if (*found->result_hash == result.result_hash) return {};
      return runner_failure("idempotency key already has a different terminal result");
    }
  }
  TerminalCacheEntry entry{now_ms, envelope.action_hash, envelope.action.intent.expires_at_ms,
                           result};
  const auto summary = summary_of(key, entry);
  auto line = put_line(key, std::move(entry));
  if (!line) return std::unexpected(std::move(line.error()));
  const auto removed =
      make_room(s, key, line->size(), found ? found->place.size : 0, now_ms, false);
  if (!removed) return runner_failure("Station terminal-result cache capacity exceeded");
  return change(s, *removed, summary, *line, true);
}

std::expected<void, RunnerError> TerminalResultCache::compact() {
  return compact_now(*state_, true);
}

const std::filesystem::path& TerminalResultCache::path() const {
  return state_->path;
}

std::expected<TerminalCacheFile, RunnerError> TerminalResultCache::snapshot() const {
  const auto lock = get();
  TerminalCacheFile out;
  std::optional<RunnerError> error;
  state_->index.each([&](std::string_view key, const IndexedEntry& entry) {
    if (error) return;
    auto stored = read_entry(*state_, key, entry);
    if (!stored) {
      error = std::move(stored.error());
      return;
    }
    out.entries.emplace(std::string(key), std::move(*stored));
  });
  if (error) return std::unexpected(std::move(*error));
  return out;
}

std::size_t TerminalResultCache::size() const {
  const auto lock = get();
  return state_->index.size();
}

}  // namespace tarno::chat_runner::station_state
