#include "files/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "files/descriptor_io.hpp"
#include "files/replace_file.hpp"
#include "files/unique_fd.hpp"

namespace tarno::files {
namespace {

PrivateFileError write_error(std::string_view what, const std::filesystem::path& where, int error,
                             bool replaced = false) {
  return {describe(what, where, error), replaced};
}

// ".{name}.{32 hex digits}.tmp"; a long name is shortened so the result stays a valid name.
std::string temporary_name(const std::string& name) {
  constexpr std::size_t kMaxNameBytes = 64;
  return "." + name.substr(0, kMaxNameBytes) + "." + random_hex(32) + ".tmp";
}

}  // namespace

std::expected<std::optional<std::string>, FileError> read_private_file(
    const std::filesystem::path& path, std::size_t max_bytes) {
  // Never through a link, and never waiting: a FIFO in the file's place is refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(FileError{describe("cannot open", path, errno)});
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    return std::unexpected(FileError{describe("cannot read", path, errno)});
  if (!S_ISREG(status.st_mode))
    return std::unexpected(FileError{"cannot read " + path.string() + ": not a regular file"});
  const auto too_large = [&] {
    return std::unexpected(FileError{"cannot read " + path.string() + ": larger than " +
                                     std::to_string(max_bytes) + " bytes"});
  };
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes) return too_large();
  auto content = read_all(fd.get(), max_bytes);
  if (!content) {
    if (content.error() == EFBIG) return too_large();  // it grew while it was read
    return std::unexpected(FileError{describe("cannot read", path, content.error())});
  }
  return std::move(*content);
}

std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> bytes) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(
        PrivateFileError{"cannot write " + path.string() + ": it names no file"});

  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
      return std::unexpected(write_error("cannot create the folder", parent, error.value()));
    // A folder others may read or enter would show the file's name and let them in.
    if (::chmod(parent.c_str(), 0700) != 0)
      return std::unexpected(write_error("cannot set the mode of the folder", parent, errno));
  }
  const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(write_error("cannot open the folder", folder, errno));

  const auto replaced = replace_at(dir.get(), name, bytes, [&] { return temporary_name(name); });
  if (replaced) return {};
  const int error = replaced.error().error;
  switch (replaced.error().step) {
    case ReplaceStep::create:
      return std::unexpected(write_error("cannot create a temporary file in", folder, error));
    case ReplaceStep::set_mode:
      return std::unexpected(write_error("cannot set the mode of", path, error));
    case ReplaceStep::check:
    case ReplaceStep::write:
      return std::unexpected(write_error("cannot write", path, error));
    case ReplaceStep::rename:
      return std::unexpected(write_error("cannot replace", path, error));
    case ReplaceStep::flush_folder:
      // The new name is durable only once the folder is flushed; a folder that cannot be
      // flushed (EINVAL included) leaves the new file in place but not known to last.
      return std::unexpected(write_error("cannot flush the folder", folder, error, true));
  }
  return std::unexpected(write_error("cannot write", path, error));
}

std::expected<void, PrivateFileError> persist_private_file(const std::filesystem::path& path,
                                                           std::string_view bytes) {
  return persist_private_file(
      path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tarno::files
