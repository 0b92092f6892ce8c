/*
 * Reads credential files back into text, keys or a Station id, and encodes keys for writing. The
 * typed readers all go through read_token_file, which turns a missing or blank file into none, so
 * they parse only non-blank text. Key text is then decoded strictly, and the buffers that held it
 * are wiped as their scopes end.
 */
#include "chat_runner/credentials/token_file.hpp"

#include <sodium.h>

#include <vector>

#include "chat_runner/credentials/private_file.hpp"
#include "core/crypto/sodium_ready.hpp"
#include "core/domain/text.hpp"
#include "json/format.hpp"

namespace tarno::chat_runner {
namespace {

// Shared by the encoder and the decoder; a key file written with one variant may not decode with
// another.
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

// Zeroes a buffer that held key material, whichever way the scope is left.
template <class Buffer>
struct Wipe {
  // A reference, so the buffer must be declared before its Wipe: destruction runs in reverse
  // order, and the bytes are zeroed while still allocated.
  Buffer& buffer;
  ~Wipe() { sodium_memzero(buffer.data(), buffer.size()); }
};

RunnerError key_error(std::string_view name, std::string_view problem) {
  return RunnerError{"Station " + std::string(name) + " has invalid " + std::string(problem)};
}

}  // namespace

std::expected<std::optional<std::string>, RunnerError> read_token_file(
    const std::filesystem::path& path, std::size_t max_bytes) {
  auto content = read_private_file(path, max_bytes);
  if (!content) return std::unexpected(std::move(content.error()));
  if (!*content) return std::nullopt;
  std::string& text = **content;
  // Covers the untrimmed text only. The caller receives a separate copy and has to wipe that
  // itself, as read_credential_key_file does.
  const Wipe<std::string> wipe{text};
  if (!json::is_valid_utf8(text))
    return std::unexpected(
        RunnerError{"Station credential file " + path.string() + " is not UTF-8 text"});
  // Surrounding white space, such as a trailing newline, is dropped before any parsing, so a file
  // of white space alone counts as absent.
  const auto trimmed = core::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::expected<CredentialKey, RunnerError> decode_credential_key(std::string_view text,
                                                                std::string_view name) {
  core::ensure_sodium();
  // Large enough for any input: the 44 characters of a 32-byte key give 44 / 4 * 3 + 3 = 36 bytes.
  // The extra 3 cover a length that is not a multiple of 4.
  std::vector<std::uint8_t> decoded(text.size() / 4 * 3 + 3);
  const Wipe<std::vector<std::uint8_t>> wipe_decoded{decoded};
  std::size_t decoded_size = 0;
  const char* end = nullptr;
  // No ignore set, so any stray character stops the decoder; `end` shows whether it did.
  if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr,
                        &decoded_size, &end, kVariant) != 0 ||
      end != text.data() + text.size())
    return std::unexpected(key_error(name, "encoding"));

  // Re-encoding must give the text back: rules out non-zero spare bits and odd padding, in
  // case the decoder tolerated either.
  std::string canonical(sodium_base64_ENCODED_LEN(decoded_size, kVariant), '\0');
  const Wipe<std::string> wipe_canonical{canonical};
  sodium_bin2base64(canonical.data(), canonical.size(), decoded.data(), decoded_size, kVariant);
  // The encoded length counts the terminating NUL, which is left out here: for 32 bytes it is 45,
  // and 44 characters are compared.
  if (text != std::string_view(canonical.data(), canonical.size() - 1))
    return std::unexpected(key_error(name, "encoding"));

  // Must come before the fixed-size span below, which requires exactly 32 decoded bytes.
  // Well-formed Base64 of 16 bytes ends here with "invalid length".
  if (decoded_size != CredentialKey::kSize) return std::unexpected(key_error(name, "length"));
  return CredentialKey(
      std::span<const std::uint8_t, CredentialKey::kSize>(decoded.data(), CredentialKey::kSize));
}

std::string encode_credential_key(const CredentialKey& key) {
  core::ensure_sodium();
  std::string text(sodium_base64_ENCODED_LEN(CredentialKey::kSize, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), key.bytes().data(), key.bytes().size(), kVariant);
  text.pop_back();  // the terminating NUL
  return text;
}

std::expected<std::optional<CredentialKey>, RunnerError> read_credential_key_file(
    const std::filesystem::path& path, std::string_view name) {
  auto text = read_token_file(path, kMaxKeyFileBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  const Wipe<std::string> wipe{**text};
  auto key = decode_credential_key(**text, name);
  if (!key) return std::unexpected(std::move(key.error()));
  return std::move(*key);
}

std::expected<std::optional<CredentialKey>, RunnerError> read_device_key_file(
    const std::filesystem::path& path) {
  return read_credential_key_file(path, "device key");
}

std::expected<std::optional<core::StationId>, RunnerError> read_station_id_file(
    const std::filesystem::path& path) {
  auto text = read_token_file(path, kMaxKeyFileBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  // Malformed text is an error, not none, so a damaged file is not mistaken for a Station that has
  // no id yet.
  auto id = core::StationId::from_str(**text);
  if (!id) return std::unexpected(RunnerError{"Station identity has invalid encoding"});
  return *id;
}

}  // namespace tarno::chat_runner
