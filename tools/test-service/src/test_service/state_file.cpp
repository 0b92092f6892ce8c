/*
 * Reads the service's State from a JSON file and saves it by putting a whole new file in its
 * place. load_state tells an absent file from one that cannot be opened, read or parsed, so a
 * first start is not confused with a damaged state. save_state writes under a temporary name in
 * the same folder, and remove_leftover_temporaries later finds such files by the same prefix.
 */
#include "test_service/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/descriptor_io.hpp"
#include "files/replace_file.hpp"
#include "files/unique_fd.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "test_service/generated.hpp"

namespace tarno::test_service {
namespace {

// A bare name such as "state.json" has an empty parent path, which cannot be opened as a folder,
// so "." takes its place.
std::filesystem::path folder_of(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// For "state.json" this gives ".state.json.tmp-". Saving and cleaning up must share it, or
// leftovers would not be recognised.
std::string temporary_prefix(const std::filesystem::path& file) {
  return "." + file.filename().string() + ".tmp-";
}

}  // namespace

std::expected<std::optional<State>, std::string> load_state(const std::filesystem::path& file) {
  files::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(files::describe("cannot open the state file", file, errno));
  }
  const auto text = files::read_all(fd.get());
  if (!text)
    return std::unexpected(files::describe("cannot read the state file", file, text.error()));
  auto state = json::from_text<State>(*text);
  if (!state)
    return std::unexpected("the state file " + file.string() +
                           " is not a valid state: " + state.error().text());
  return std::move(*state);
}

void remove_leftover_temporaries(const std::filesystem::path& file) {
  const auto prefix = temporary_prefix(file);
  std::error_code error;
  // With the error code passed, a folder that does not exist yet gives an empty loop instead of an
  // exception.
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
  // True only when a folder was made, so one that already existed keeps its permissions. A failed
  // creation is ignored here because the open() below then reports it.
  if (std::filesystem::create_directories(folder, ignored))
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  files::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid())
    return std::unexpected(files::describe("cannot open the folder", folder, errno));

  const auto replaced = files::replace_at(dir.get(), file.filename().string(), *text, [&] {
    return temporary_prefix(file) + random_token().substr(4, 12);
  });
  if (replaced) return {};
  const auto [step, error] = replaced.error();
  switch (step) {
    case files::ReplaceStep::create:
      return std::unexpected(files::describe("cannot create a file in", folder, error));
    case files::ReplaceStep::rename:
      return std::unexpected(files::describe("cannot replace", file, error));
    case files::ReplaceStep::flush_folder:
      // The rename is durable only once the folder is.
      return std::unexpected(files::describe("cannot sync the folder", folder, error));
    default:
      return std::unexpected(files::describe("cannot write", file, error));
  }
}

}  // namespace tarno::test_service
