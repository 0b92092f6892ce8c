/*
 * Decides whether the pinned files and the helper's signed answer can be accepted. verify_broker
 * runs first: it checks the limits, then inspects and hashes each pinned file, and returns a
 * record that keeps the helper's descriptor open for the launch. verify_browser_boundary_proof
 * later compares a proof with that record and with the request that was sent, then checks the
 * signature. The file checks stop at the first failure and name the file by its label.
 */
#include "chat_runner/providers/browser_broker.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "chat_runner/providers/provider_failure.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/canonical_json.hpp"
#include "files/unique_fd.hpp"

namespace tarno::chat_runner::providers {
namespace {

// Memory use stays at one buffer whatever the file size; a file at the 536,870,912 byte cap takes
// 8,192 full reads.
constexpr std::size_t kBrokerHashReadBytes = 65'536;

std::string broker_text(std::string_view label, std::string_view rest) {
  return std::string(label) + std::string(rest);
}

}  // namespace

bool is_elf_program(int fd) {
  // e_ident (16 bytes), then e_type in the byte order e_ident names.
  std::array<unsigned char, 18> header{};
  // Reading at offset 0 matters because hashing has already moved the descriptor to the end of the
  // file, where a plain read would return nothing. A file shorter than 18 bytes is not a program.
  if (::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
    return false;
  if (header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  // Byte 5 gives the byte order: 1 is little-endian, 2 is big-endian, and anything else is
  // refused.
  const bool little = header[5] == 1;
  if (!little && header[5] != 2) return false;
  // The bytes 03 00 in a little-endian file and 00 03 in a big-endian one both give low 3 and high
  // 0, so type 3.
  const unsigned low = header[little ? 16 : 17];
  const unsigned high = header[little ? 17 : 16];
  const unsigned type = low | high << 8;
  // Position-independent executables carry ET_DYN, so accepting ET_EXEC alone would refuse them.
  constexpr unsigned kExecutable = 2, kSharedObject = 3;  // ET_EXEC, ET_DYN
  return type == kExecutable || type == kSharedObject;
}

std::string TrustedFile::program() const {
  // Descriptor 7 gives "/proc/self/fd/7". "self" is whichever process opens the path, so the
  // descriptor must still be open there under the same number.
  return "/proc/self/fd/" + std::to_string(*fd);
}

std::expected<std::filesystem::path, ProviderError> verify_trusted_file(
    const std::filesystem::path& path, const core::ContentHash& pinned, std::string_view label) {
  // The descriptor closes when file goes out of scope, leaving the caller just the path. A file
  // that has to run from its descriptor needs open_trusted_file instead.
  auto file = open_trusted_file(path, pinned, label);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->path);
}

std::expected<TrustedFile, ProviderError> open_trusted_file(const std::filesystem::path& path,
                                                            const core::ContentHash& pinned,
                                                            std::string_view label) {
  if (!path.is_absolute())
    return std::unexpected(
        ProviderError::InvalidConfiguration{broker_text(label, " must use an absolute path")});
  // lstat describes a symlink itself instead of its target, so the regular-file test below refuses
  // a link.
  struct stat link_stat {};
  if (::lstat(path.c_str(), &link_stat) != 0)
    return unavailable(broker_text(label, " is missing or unreadable"));
  if (!S_ISREG(link_stat.st_mode))
    return unavailable(broker_text(label, " must be a regular file without symlinks"));
  if (link_stat.st_size < 1 || static_cast<std::uint64_t>(link_stat.st_size) > kMaxPinnedFileBytes)
    return unavailable(broker_text(label, " has an invalid size"));
  // 022 selects the write bits of group and others: mode 0755 passes, 0775 leaves 020 and is
  // refused. A link count above one means the same file has another name elsewhere. The owner must
  // be root or the effective user.
  if ((link_stat.st_mode & 022) != 0 || link_stat.st_nlink != 1 ||
      (link_stat.st_uid != 0 && link_stat.st_uid != ::geteuid()))
    return unavailable(
        broker_text(label, " ownership, hard-link count, or permissions are unsafe"));
  std::error_code error;
  // lstat looks only at the last path component. This catches links in the directories above it:
  // if /opt/current links to /opt/v2, then /opt/current/helper resolves to /opt/v2/helper and is
  // refused.
  const auto canonical = std::filesystem::canonical(path, error);
  if (error) return unavailable(broker_text(label, " cannot be canonicalized"));
  if (canonical != path) return unavailable(broker_text(label, " path is not canonical"));
  // O_NOFOLLOW makes the open fail if the last component has become a symlink since lstat.
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return unavailable(broker_text(label, " cannot be opened"));
  struct stat open_stat {};
  if (::fstat(fd.get(), &open_stat) != 0)
    return unavailable(broker_text(label, " cannot be inspected"));
  // Device and inode together identify a file. A file renamed over the path between lstat and open
  // has another inode, so the checks made above would not apply to it.
  if (open_stat.st_dev != link_stat.st_dev || open_stat.st_ino != link_stat.st_ino)
    return unavailable(broker_text(label, " changed while it was verified"));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<unsigned char, kBrokerHashReadBytes> buffer;
  // Reads through the descriptor, not the path, so the digest belongs to the file that was opened.
  // Short reads do no harm, since only the bytes received are hashed, and an interrupted read is
  // tried again.
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return unavailable(broker_text(label, " cannot be hashed"));
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  core::ContentHash::Bytes digest{};
  crypto_hash_sha256_final(&state, digest.data());
  if (core::ContentHash(digest) != pinned)
    return unavailable(broker_text(label, " does not match its pinned digest"));
  // Ownership passes from UniqueFd to a shared pointer, so copies of TrustedFile share one
  // descriptor and the last one closes it.
  auto owned = std::shared_ptr<const int>(new int(fd.release()), [](const int* raw) {
    ::close(*raw);
    delete raw;
  });
  return TrustedFile{canonical, std::move(owned)};
}

std::expected<VerifiedBrowserBroker, ProviderError> verify_broker(
    const BrowserBrokerPolicy& policy) {
  // The policy's limits default to 0, so a policy that never set them is refused here.
  if (policy.max_egress_bytes < 1 || policy.max_egress_bytes > kMaxBrowserEgressBytes ||
      policy.max_session_ms < 1 || policy.max_session_ms > kMaxBrowserSessionMs)
    return std::unexpected(
        ProviderError::InvalidConfiguration{"browser broker limits exceed the Station maximum"});
  auto helper = open_trusted_file(policy.helper_path, policy.helper_hash, "Tarno browser broker");
  if (!helper) return std::unexpected(std::move(helper.error()));
  // Runs after the digest check, so the header read here belongs to a file that already matched
  // its pin.
  if (!is_elf_program(*helper->fd))
    return unavailable("Tarno browser broker must be an ELF executable");
  const auto& runtime = policy.runtime;
  auto node = verify_trusted_file(runtime.node_executable, runtime.node_hash, "Node.js runtime");
  if (!node) return std::unexpected(std::move(node.error()));
  auto daemon = verify_trusted_file(runtime.daemon_script, runtime.daemon_hash, "browser daemon");
  if (!daemon) return std::unexpected(std::move(daemon.error()));
  auto chromium =
      verify_trusted_file(runtime.chromium_executable, runtime.chromium_hash, "Chromium runtime");
  if (!chromium) return std::unexpected(std::move(chromium.error()));
  // Covers the paths and hashes of all three runtime files in one value, which a proof must repeat
  // as runtime_manifest_hash.
  const auto manifest = core::ContentHash::of_canonical(runtime);
  if (!manifest)
    return std::unexpected(
        ProviderError::InvalidConfiguration{"browser runtime provenance cannot be canonicalized"});
  // Copied first because the whole helper, its path included, is moved into the result below.
  auto helper_path = helper->path;
  // The values are matched to members by position. Neighbouring paths, hashes and limits share a
  // type, so swapping two of them would still compile.
  return VerifiedBrowserBroker{
      std::move(helper_path),  std::move(*helper),   policy.trusted_key, std::move(*node),
      std::move(*daemon),      std::move(*chromium), *manifest,          policy.helper_hash,
      policy.max_egress_bytes, policy.max_session_ms};
}

std::expected<void, ProviderError> verify_browser_boundary_proof(
    const VerifiedBrowserBroker& broker, const BrowserBoundaryRequest& request,
    const SignedBrowserBoundaryProof& proof) {
  const auto request_bytes = canonical_request(request);
  if (!request_bytes)
    return std::unexpected(
        ProviderError::InvalidConfiguration{"browser boundary request cannot be canonicalized"});
  // Recomputed from the request itself, so a proof made for any other request fails even if its
  // signature is valid.
  const auto request_hash = core::ContentHash::digest(*request_bytes);
  const auto& body = proof.body;
  // Every claim in the body must be true; a single false one rejects the proof.
  const bool claims =
      body.process_tree_confined && body.passage_isolated && body.authenticated_control_channel &&
      body.broker_only_egress && body.direct_sockets_denied && body.ambient_proxy_ignored &&
      body.ambient_dns_denied && body.redirect_origins_denied && body.nonproxied_udp_denied &&
      body.connect_https_only && body.pinned_dns_enforced && body.byte_limit_enforced &&
      body.deadline_enforced && body.profile_fd_nofollow && body.runtime_provenance_enforced;
  // The nonce, passage and session hash tie the proof to this request, and the helper and manifest
  // hashes tie it to the pinned files. Port 0 is refused because nothing can connect to it. All
  // mismatches share one message, which does not say which check failed.
  if (body.schema_version != 1 || body.request_hash != request_hash ||
      body.passage_id != request.passage_id || body.nonce != request.nonce ||
      body.helper_hash != broker.helper_hash ||
      body.runtime_manifest_hash != broker.runtime_manifest_hash ||
      body.session_auth_hash != request.session_auth_hash || !claims || body.proxy_port == 0 ||
      body.containment != kPlatformContainment)
    return unavailable("browser boundary did not prove the complete native containment contract");
  // The signature is checked over the parsed body written out again, not over the received text,
  // so spacing in the line has no effect.
  const auto body_bytes = core::canonical_json_bytes(body);
  if (!body_bytes) return unavailable("browser boundary proof is not canonical");
  // A small-order helper key would verify signatures nobody made.
  if (!core::require_trustable_key(broker.trusted_key) ||
      !core::verify_detached_signature(broker.trusted_key, proof.signature, *body_bytes))
    return unavailable("browser boundary signature is not trusted");
  return {};
}

std::vector<std::string> chromium_policy_args(std::uint16_t proxy_port) {
  return {"--proxy-server=http://127.0.0.1:" + std::to_string(proxy_port),
          "--proxy-bypass-list=<-loopback>",
          "--host-resolver-rules=MAP * ~NOTFOUND,EXCLUDE 127.0.0.1",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-default-apps",
          "--disable-extensions",
          "--disable-features=DirectSockets,ServiceWorker,WebTransport",
          "--disable-quic",
          "--disable-sync",
          "--no-first-run",
          "--password-store=basic",
          "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"};
}

}  // namespace tarno::chat_runner::providers
