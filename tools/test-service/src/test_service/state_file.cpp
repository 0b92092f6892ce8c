#include "test_service/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/read.hpp"
#include "json/write.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {
namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string describe(std::string_view what, const std::filesystem::path& where, int error) {
  return std::string(what) + " " + where.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string temporary_prefix(const std::filesystem::path& file) {
  return "." + file.filename().string() + ".tmp-";
}

}  // namespace

std::expected<std::optional<State>, std::string> load_state(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(describe("cannot open the state file", file, errno));
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const auto got = ::read(fd.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(describe("cannot read the state file", file, errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  auto state = json::from_text<State>(text);
  if (!state)
    return std::unexpected("the state file " + file.string() +
                           " is not a valid state: " + state.error().text());
  return std::move(*state);
}

void remove_leftover_temporaries(const std::filesystem::path& file) {
  const auto prefix = temporary_prefix(file);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_of(file), error)) {
    if (entry.path().filename().string().starts_with(prefix))
      std::filesystem::remove(entry.path(), error);
  }
}

std::expected<void, std::string> save_state(const std::filesystem::path& file, const State& state) {
  auto text = json::to_pretty_text(state);
  if (!text) return std::unexpected("cannot write the state: " + text.error().text());
  text->push_back('\n');

  const auto folder = folder_of(file);
  std::error_code ignored;
  if (std::filesystem::create_directories(folder, ignored))
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return std::unexpected(describe("cannot open the folder", folder, errno));

  const auto name = file.filename().string();
  std::string temp_name;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temp_name = temporary_prefix(file) + random_token().substr(4, 12);
    raw = ::openat(dir.fd, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) return std::unexpected(describe("cannot create a file in", folder, errno));
  Fd temp(raw);
  const auto fail = [&](std::string_view what) {
    const int error = errno;
    ::unlinkat(dir.fd, temp_name.c_str(), 0);
    return std::unexpected(describe(what, file, error));
  };
  if (!write_all(temp.fd, *text) || ::fsync(temp.fd) != 0) return fail("cannot write");
  if (::renameat(dir.fd, temp_name.c_str(), dir.fd, name.c_str()) != 0)
    return fail("cannot replace");
  // The rename is durable only once the folder is.
  if (::fsync(dir.fd) != 0)
    return std::unexpected(describe("cannot sync the folder", folder, errno));
  return {};
}

}  // namespace tarno::test_service
