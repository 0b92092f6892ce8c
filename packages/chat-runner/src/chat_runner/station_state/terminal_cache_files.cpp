/*
 * Gives the cache its file operations: private folders, careful opening, appends that are undone
 * on failure, reads at an offset, whole-file replacement and reading line by line. Failures come
 * back as a `RunnerError` that names the path. `AtomicFile` collects a new version in a temporary
 * file beside the target, and only `commit` puts it in place; an object destroyed before that
 * removes its temporary. `LineReader` fills one buffer from a descriptor and hands out views into
 * it together with their byte offsets.
 */
#include "chat_runner/station_state/terminal_cache_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/domain/identifiers.hpp"
#include "files/descriptor_io.hpp"

namespace tarno::chat_runner::station_state {
namespace {

// Writes in pieces of at most this, so a large snapshot is never held whole.
constexpr std::size_t kWriteChunk = 1 << 20;
constexpr std::size_t kReadChunk = 1 << 16;
// Has to match `temporary_for`: a UUID's 36 characters without its 4 hyphens. `is_temporary_of`
// relies on it to recognize leftovers.
constexpr std::size_t kRandomDigits = 32;

using files::write_all;

// ".{name}.{32 hex digits}.tmp" beside the file.
std::filesystem::path temporary_for(const std::filesystem::path& path) {
  // "log" becomes ".log.", 32 hex digits and ".tmp". Staying in the same folder keeps the later
  // rename within one file system, which `rename` requires.
  auto random = core::format_uuid(core::random_uuid_v4());
  std::erase(random, '-');
  return path.parent_path() / ("." + path.filename().native() + "." + random + ".tmp");
}

}  // namespace

RunnerError io_error(std::string_view what, const std::filesystem::path& where, int error) {
  return RunnerError{std::string(what) + " " + where.string() + ": " + std::strerror(error)};
}

std::expected<void, RunnerError> make_private_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, meaning the current folder, so there is nothing to
  // create.
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(io_error("cannot create the folder", folder, error.value()));
  ::chmod(folder.c_str(), 0700);  // best effort: a folder owned by another may still take it
  return {};
}

// Appending also asks for read access, so one descriptor can serve both. `O_NOFOLLOW` refuses a
// symbolic link as the last part of the path, and a missing file is an error here, unlike in
// `open_if_present`.
std::expected<UniqueFd, RunnerError> open_existing(const std::filesystem::path& path, bool append) {
  const int flags = (append ? O_RDWR | O_APPEND : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) return std::unexpected(io_error("cannot open", path, errno));
  return fd;
}

std::expected<std::optional<UniqueFd>, RunnerError> open_if_present(
    const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid()) return fd;
  // Only a missing file counts as absent. A denied permission or a symbolic link is still an
  // error, so it cannot pass for an empty cache.
  if (errno == ENOENT) return std::nullopt;
  return std::unexpected(io_error("cannot open", path, errno));
}

std::expected<std::string, RunnerError> read_rest(int fd, const std::filesystem::path& path,
                                                  std::uint64_t max_bytes) {
  auto content = files::read_all(fd, static_cast<std::size_t>(max_bytes));
  if (content) return std::move(*content);
  // Has its own message, because the system's text for EFBIG would not tell the limit.
  if (content.error() == EFBIG)
    return std::unexpected(RunnerError{"cannot read " + path.string() + ": larger than " +
                                       std::to_string(max_bytes) + " bytes"});
  return std::unexpected(io_error("cannot read", path, content.error()));
}

std::expected<void, RunnerError> flush_folder(const std::filesystem::path& folder) {
  // A file system that cannot flush a folder says EINVAL; there is nothing more to do there.
  if (auto flushed = files::flush_folder(folder); !flushed && flushed.error() != EINVAL)
    return std::unexpected(io_error("cannot flush the folder",
                                    folder.empty() ? std::filesystem::path(".") : folder,
                                    flushed.error()));
  return {};
}

// `end` must be the file's length before the call, since a failed append is cut back to it. With
// `end` 1000 and a write that stops after 80 bytes, the file goes from 1080 back to 1000.
// `restored` turns false only when that cut or its flush fails; the file's tail is then unknown
// and the caller should not append after it.
std::expected<void, RunnerError> append_record(int fd, const std::filesystem::path& path,
                                               std::uint64_t end, std::string_view bytes,
                                               bool flush, bool& restored) {
  restored = true;
  if (write_all(fd, bytes) && (!flush || files::flush_data(fd))) return {};
  // Saved at once, because the truncation and flush below may overwrite `errno`.
  const int error = errno;
  // What reached the file may be anything up to the whole record: cut it off, so the next
  // record starts where this one did and a reload never sees it.
  restored = ::ftruncate(fd, static_cast<off_t>(end)) == 0 && files::flush_data(fd);
  return std::unexpected(io_error("cannot append to", path, error));
}

// `pread` leaves the descriptor's position alone, so this does not disturb other reads or appends
// on it. The whole `size` is allocated before anything is read, so the caller has to bound it.
std::expected<std::string, RunnerError> read_at(int fd, const std::filesystem::path& path,
                                                std::uint64_t offset, std::uint64_t size) {
  std::string out(size, '\0');
  std::size_t filled = 0;
  // One call may return fewer bytes than asked for, so each round continues after those already
  // there. An interrupted call is repeated.
  while (filled < size) {
    const auto got = ::pread(fd, out.data() + filled, size - filled,
                             static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("cannot read", path, errno));
    }
    // Zero bytes means the end of the file. A short record is an error here and is not returned in
    // part.
    if (got == 0)
      return std::unexpected(RunnerError{"cannot read " + path.string() + ": it ends early"});
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

bool is_temporary_of(std::string_view name, std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return false;
  // For the bare name ".tmp" the count wraps around and `substr` clamps it, leaving "tmp"; the
  // length test below then rejects it.
  name = name.substr(1, name.size() - 1 - kSuffix.size());
  // For the file "log" the rest must have 3 + 1 + 32 = 36 characters. The length is tested first,
  // which keeps the index of the second dot in range.
  if (name.size() != file_name.size() + 1 + kRandomDigits || !name.starts_with(file_name) ||
      name[file_name.size()] != '.')
    return false;
  return std::ranges::all_of(name.substr(file_name.size() + 1), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

AtomicFile::AtomicFile(std::filesystem::path path, std::filesystem::path temporary, UniqueFd fd)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

// `std::exchange` empties the source's temporary path. A plain move need not leave it empty, and
// the source's destructor could then delete the file the new object is writing.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)),
      buffer_(std::move(other.buffer_)),
      size_(other.size_) {}

// The path is empty after a commit or a move. Otherwise the write was abandoned, and the old file
// at the target is still untouched.
AtomicFile::~AtomicFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// `O_EXCL` makes sure the file is new. Only a name that is already taken leads to another try, at
// most 8 in all; any other error would just repeat.
std::expected<AtomicFile, RunnerError> AtomicFile::create(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto temporary = temporary_for(path);
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) {
      // Built before the mode is set, so its destructor removes the temporary if that fails.
      AtomicFile file(path, std::move(temporary), std::move(fd));
      // The creation mode was reduced by the umask; the file is exactly 0600 whatever it was.
      if (::fchmod(file.fd_.get(), 0600) != 0)
        return std::unexpected(io_error("cannot set the mode of", file.temporary_, errno));
      return file;
    }
    if (errno != EEXIST)
      return std::unexpected(
          io_error("cannot create a temporary file in", path.parent_path(), errno));
  }
  return std::unexpected(io_error("cannot create a temporary file in", path.parent_path(), EEXIST));
}

std::expected<void, RunnerError> AtomicFile::drain() {
  if (!write_all(fd_.get(), buffer_))
    return std::unexpected(io_error("cannot write", temporary_, errno));
  // Counts only bytes that were written; on failure the size and the buffer stay as they were.
  size_ += buffer_.size();
  buffer_.clear();
  return {};
}

// Success may mean only that the bytes are buffered. Two writes of 600 KiB show it: the first
// stays in memory, the second brings the buffer to 1200 KiB, past the 1024 KiB threshold, and all
// of it is written. A write error can thus surface in a later call or in `commit`.
std::expected<void, RunnerError> AtomicFile::write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kWriteChunk) return drain();
  return {};
}

// The order matters: the remaining bytes are written, flushed and closed before the rename, so the
// target's name never leads to a half-written file. `rename` replaces the old file in one step. On
// failure the temporary path stays set and the destructor removes the file.
std::expected<void, RunnerError> AtomicFile::commit() {
  if (auto drained = drain(); !drained) return drained;
  // A failed write may show only at the close.
  if (!files::flush(fd_.get()) || !fd_.close())
    return std::unexpected(io_error("cannot write", temporary_, errno));
  if (::rename(temporary_.c_str(), path_.c_str()) != 0)
    return std::unexpected(io_error("cannot replace", path_, errno));
  // From here the temporary name no longer exists, and the destructor has nothing to remove.
  temporary_.clear();
  return {};
}

// Drops the bytes already handed out and appends up to 64 KiB more; false means the end of the
// file. Erasing and resizing move the buffer's content, so views from earlier lines become
// invalid.
std::expected<bool, RunnerError> LineReader::fill() {
  if (end_) return false;
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const auto had = buffer_.size();
  buffer_.resize(had + kReadChunk);
  while (true) {
    const auto got = ::read(fd_, buffer_.data() + had, kReadChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Takes back the unfilled space, so the zero bytes from `resize` are never read as content.
      buffer_.resize(had);
      return std::unexpected(io_error("cannot read", path_, errno));
    }
    buffer_.resize(had + static_cast<std::size_t>(got));
    if (got == 0) end_ = true;
    return got > 0;
  }
}

// The returned text includes its newline and is valid only until the next call. `max_line_` counts
// the newline too: with a limit of 10, nine characters and a newline pass, while ten and a newline
// are an error.
std::expected<std::optional<LineReader::Line>, RunnerError> LineReader::next() {
  std::size_t searched = start_;
  while (true) {
    const auto newline = buffer_.find('\n', searched);
    if (newline != std::string::npos && newline - start_ < max_line_) {
      Line line{offset_, std::string_view(buffer_).substr(start_, newline + 1 - start_)};
      offset_ += line.text.size();
      start_ = newline + 1;
      return line;
    }
    // No line the cache writes is this long; reading on would only fill memory.
    if (buffer_.size() - start_ > max_line_)
      return std::unexpected(RunnerError{"the line at byte " + std::to_string(offset_) + " of " +
                                         path_.string() + " is longer than " +
                                         std::to_string(max_line_) + " bytes"});
    // The unread part has already been searched and will start at index 0 after `fill`, so the
    // search resumes at its length and a long line is not scanned again from its start.
    searched = buffer_.size() - start_;
    auto more = fill();
    if (!more) return std::unexpected(std::move(more.error()));
    // `fill` moved the unread part to the front.
    if (!*more) break;
  }
  // Nothing left means a clean end. Otherwise the last line comes back without a newline, which
  // lets the caller tell an unfinished record from a complete one.
  if (start_ == buffer_.size()) return std::nullopt;
  Line rest{offset_, std::string_view(buffer_).substr(start_)};
  offset_ += rest.text.size();
  start_ = buffer_.size();
  return rest;
}

}  // namespace tarno::chat_runner::station_state
