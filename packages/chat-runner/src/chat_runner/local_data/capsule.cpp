#include "chat_runner/local_data/capsule.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <system_error>

#include "chat_runner/credentials/private_file.hpp"
#include "chat_runner/credentials/state_paths.hpp"
#include "chat_runner/credentials/token_file.hpp"
#include "json/format.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner::local_data {
namespace {

constexpr std::string_view kRestartRequired =
    "Station local data capsule requires a restart after a persistence failure";

void sodium_wipe(std::string& text) { sodium_memzero(text.data(), text.size()); }

RunnerError with_context(std::string_view context, std::string_view error) {
  return RunnerError{std::string(context) + ": " + std::string(error)};
}

// The stored key, or a new one that the store is shown to keep.
std::expected<CredentialKey, RunnerError> local_data_key(const RunnerTokenStore& store) {
  auto stored = store.load_local_data_key();
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored) return std::move(**stored);
  const auto fresh = CredentialKey::random();
  if (auto kept = store.store_local_data_key(fresh); !kept)
    return std::unexpected(std::move(kept.error()));
  auto again = store.load_local_data_key();
  if (!again) return std::unexpected(std::move(again.error()));
  if (!*again)
    return std::unexpected(
        RunnerError{"Station credential backend did not return the local data key"});
  if (**again != fresh)
    return std::unexpected(RunnerError{"persisted Station local data key did not verify"});
  return fresh;
}

}  // namespace

std::expected<std::unique_ptr<LocalDataCapsule>, RunnerError> LocalDataCapsule::load_or_create(
    const RunnerTokenStore& store, const std::filesystem::path& state_path,
    std::size_t budget_bytes) {
  auto raw_key = local_data_key(store);
  if (!raw_key) return std::unexpected(std::move(raw_key.error()));
  auto text = encode_credential_key(*raw_key);
  auto key = core::AuditContentKey::from_base64(text);
  sodium_wipe(text);
  if (!key) return std::unexpected(RunnerError{"Station local data key is invalid"});

  auto path = state_sibling(state_path, "local-data-capsule");
  auto sealed = read_private_file(path, capsule_read_cap(budget_bytes));
  if (!sealed)
    return std::unexpected(with_context("read Station local data capsule", sealed.error().message));

  CapsuleFile file;
  if (*sealed) {
    const auto& bytes = **sealed;
    auto plain = key->open(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!plain) return std::unexpected(RunnerError{"Station local data capsule integrity failed"});
    auto read = json::from_text<CapsuleFile>(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    sodium_memzero(plain->data(), plain->size());
    if (!read)
      return std::unexpected(
          with_context("decode Station local data capsule", read.error().message));
    if (read->version < 1 || read->version > CapsuleFile::kVersion)
      return std::unexpected(RunnerError{"unsupported Station local data capsule version"});
    if (read->entries.size() > kMaxCapsuleEntries)
      return std::unexpected(RunnerError{"Station local data capsule exceeds its entry limit"});
    file = std::move(*read);
  }
  file.version = CapsuleFile::kVersion;
  return std::unique_ptr<LocalDataCapsule>(
      new LocalDataCapsule(std::move(path), std::move(*key), std::move(file), budget_bytes));
}

std::expected<core::Bytes, RunnerError> LocalDataCapsule::encode(const CapsuleFile& file) const {
  auto text = json::to_text(file);
  if (!text) return std::unexpected(with_context("encode Station local data capsule", text.error().message));
  auto sealed = key_.seal(
      std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  sodium_wipe(*text);
  if (!sealed) return std::unexpected(RunnerError{"encrypt Station local data capsule"});
  return std::move(*sealed);
}

std::expected<void, RunnerError> LocalDataCapsule::require_persistable() const {
  if (!persistable()) return std::unexpected(RunnerError{std::string(kRestartRequired)});
  return {};
}

std::expected<void, RunnerError> LocalDataCapsule::persist_blob(const core::Bytes& bytes) {
  if (auto allowed = require_persistable(); !allowed) return allowed;
  const auto fail = [this](std::string_view error) {
    persistable_.store(false, std::memory_order_seq_cst);
    return std::unexpected(with_context("persist Station local data capsule", error));
  };
  const auto parent = path_.parent_path();
  if (parent.empty()) return fail("local data capsule path has no parent");
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return fail(error.message());
  // The folder must be the folder itself: a link could send the capsule anywhere.
  struct stat info {};
  if (::lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return fail("local data capsule parent is not a direct directory");
  if (!json::is_valid_utf8(path_.filename().native()))
    return fail("local data capsule filename is invalid");
  if (auto written = persist_private_file(path_, bytes); !written)
    return fail(written.error().message);
  return {};
}

}  // namespace tarno::chat_runner::local_data
