/*
 * Swaps a file's content by building the replacement under a temporary name and renaming it over
 * the target. Both replace_at overloads end in the byte-span one, which takes its descriptor and
 * name from create_exclusive_at and stops at the first step that fails. The create, unlink and
 * rename calls go through the caller's folder descriptor, so the folder's path is not looked up
 * again between them.
 */
#include "files/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "files/descriptor_io.hpp"

namespace tarno::files {

std::expected<CreatedFile, int> create_exclusive_at(int folder,
                                                    const std::function<std::string()>& next_name) {
  // EEXIST is the one error that another name can cure; starting with it lets the first attempt
  // run.
  int error = EEXIST;
  for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
    auto name = next_name();
    UniqueFd fd(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) return CreatedFile{std::move(fd), std::move(name)};
    error = errno;
  }
  return std::unexpected(error);
}

std::expected<void, ReplaceFailure> replace_at(int folder, const std::string& name,
                                               std::span<const std::uint8_t> bytes,
                                               const std::function<std::string()>& temporary_name,
                                               const std::function<bool(int file)>& check) {
  auto created = create_exclusive_at(folder, temporary_name);
  if (!created) return std::unexpected(ReplaceFailure{ReplaceStep::create, created.error()});
  auto& [file, temporary] = *created;
  // `error` is taken by value, so the errno passed in is saved before unlinkat can change it.
  const auto fail = [&](ReplaceStep step, int error) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return std::unexpected(ReplaceFailure{step, error});
  };
  // The creation mode was reduced by the umask; the file is exactly 0600 whatever it was.
  if (::fchmod(file.get(), 0600) != 0) return fail(ReplaceStep::set_mode, errno);
  if (check && !check(file.get())) return fail(ReplaceStep::check, 0);
  // The chain stops at the first failure, so errno still belongs to the call that failed.
  if (!write_all(file.get(), bytes) || !flush(file.get()) || !file.close())
    return fail(ReplaceStep::write, errno);
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
    return fail(ReplaceStep::rename, errno);
  // The temporary name is gone after the rename, so this failure bypasses `fail`: there is nothing
  // to unlink.
  if (!flush(folder)) return std::unexpected(ReplaceFailure{ReplaceStep::flush_folder, errno});
  return {};
}

std::expected<void, ReplaceFailure> replace_at(int folder, const std::string& name,
                                               std::string_view bytes,
                                               const std::function<std::string()>& temporary_name,
                                               const std::function<bool(int file)>& check) {
  return replace_at(folder, name,
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                    temporary_name, check);
}

std::string random_hex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string text;
  text.reserve(digits);
  for (std::size_t i = 0; i < digits; ++i) text += kHex[random() % 16];
  return text;
}

}  // namespace tarno::files
