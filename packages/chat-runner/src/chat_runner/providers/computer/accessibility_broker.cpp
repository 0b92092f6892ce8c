/*
 * Checks an external accessibility helper against its policy, runs it for one request at a time,
 * and checks the signed answer against that request. verify_accessibility_broker comes first and
 * yields the open descriptor, key and hashes used later. A request goes to the helper's standard
 * input as canonical JSON, and a probe proof or action receipt is read from its output. The run
 * functions only parse that answer; verify_accessibility_probe_proof or accept_action_receipt must
 * follow with the same request, whose hash they recompute. probe_accessibility_broker does both
 * steps for a probe; for an action they are left to the caller.
 */
#include "chat_runner/providers/computer/accessibility_broker.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "chat_runner/providers/provider_failure.hpp"
#include "chat_runner/tools/bounded_process.hpp"
#include "core/crypto/verify_signature.hpp"
#include "core/domain/base64url.hpp"
#include "core/domain/canonical_json.hpp"
#include "files/unique_fd.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::chat_runner::providers {
namespace {

// Only the read size; the digest does not depend on it. With full reads, a 200,000-byte helper is
// hashed as three blocks of 65,536 bytes and one of 3,392.
constexpr std::size_t kHelperHashReadBytes = 65'536;

// These fields make up the canonical bytes that are sent and later hashed for request_hash, so
// helper and host must agree on them or proofs stop matching.
constexpr auto kProbeRequest = json::record<AccessibilityProbeRequest>(
    "AccessibilityProbeRequest",
    json::field("schema_version", &AccessibilityProbeRequest::schema_version),
    json::field("nonce", &AccessibilityProbeRequest::nonce),
    json::field("helper_hash", &AccessibilityProbeRequest::helper_hash),
    json::field("provenance_hash", &AccessibilityProbeRequest::provenance_hash));

constexpr auto kClick = json::record<AccessibilityClick>(
    "AccessibilityClick", json::field("x", &AccessibilityClick::x),
    json::field("y", &AccessibilityClick::y), json::field("button", &AccessibilityClick::button));
constexpr auto kPress = json::record<AccessibilityPress>(
    "AccessibilityPress", json::field("key", &AccessibilityPress::key),
    json::field("modifiers", &AccessibilityPress::modifiers));
constexpr auto kFill = json::record<AccessibilityFill>(
    "AccessibilityFill", json::field("value", &AccessibilityFill::value));
// The name of the chosen action goes into "kind", next to the action's own fields: a key press is
// one object with kind "press", key and modifiers.
const json::TaggedSpec<AccessibilityAction> kAction{
    "AccessibilityAction", {"click", "press", "fill"}, "kind"};

constexpr auto kActionRequest = json::record<AccessibilityActionRequest>(
    "AccessibilityActionRequest",
    json::field("schema_version", &AccessibilityActionRequest::schema_version),
    json::field("passage_id", &AccessibilityActionRequest::passage_id),
    json::field("action_id", &AccessibilityActionRequest::action_id),
    json::field("action_hash", &AccessibilityActionRequest::action_hash),
    json::field("nonce", &AccessibilityActionRequest::nonce),
    json::field("target", &AccessibilityActionRequest::target),
    json::field("action", &AccessibilityActionRequest::action),
    json::field("helper_hash", &AccessibilityActionRequest::helper_hash),
    json::field("provenance_hash", &AccessibilityActionRequest::provenance_hash));

// Declared without a body, so using exchange with a Reply type that has no specialization below
// fails to link.
template <class Reply>
std::expected<Reply, ProviderError> decode(const std::string& output);
template <>
std::expected<SignedAccessibilityProbeProof, ProviderError> decode(const std::string& output) {
  auto proof = read_probe_proof(output);
  if (!proof) return execution("accessibility helper returned invalid data");
  return std::move(*proof);
}
template <>
std::expected<SignedAccessibilityActionReceipt, ProviderError> decode(const std::string& output) {
  auto receipt = read_action_receipt(output);
  if (!receipt) return execution("accessibility helper returned invalid data");
  return std::move(*receipt);
}

// Holds broker and request by reference across the wait for the helper, so both must stay alive
// until the awaitable finishes. The reply is parsed, but its signature and claims are not looked
// at here.
template <class Reply, class RequestRecord>
boost::asio::awaitable<std::expected<Reply, ProviderError>> exchange(
    const VerifiedAccessibilityBroker& broker, std::string_view option,
    const RequestRecord& request, runtime::CancellationToken cancellation) {
  auto bytes = core::canonical_json_bytes(request);
  if (!bytes)
    co_return std::unexpected(
        ProviderError::InvalidArguments{"computer action cannot be canonicalized"});
  auto output =
      co_await run_accessibility_helper(broker, option, std::move(*bytes), std::move(cancellation));
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return decode<Reply>(*output);
}

// The signature is checked over the body encoded again as canonical JSON, not over the text the
// helper printed, so the helper has to sign exactly this form.
template <class Body>
std::expected<void, ProviderError> verify_signature(const VerifiedAccessibilityBroker& broker,
                                                    const Body& body,
                                                    const core::DetachedSignature& signature) {
  const auto bytes = core::canonical_json_bytes(body);
  if (!bytes) return unavailable("accessibility helper proof is not canonical");
  // A small-order helper key would verify signatures nobody made.
  if (!core::require_trustable_key(broker.signing_key) ||
      !core::verify_detached_signature(broker.signing_key, signature, *bytes))
    return unavailable("accessibility helper signature is not trusted");
  return {};
}

}  // namespace

TARNO_JSON_RECORD(AccessibilityProbeRequest, kProbeRequest)
TARNO_JSON_RECORD(AccessibilityClick, kClick)
TARNO_JSON_RECORD(AccessibilityPress, kPress)
TARNO_JSON_RECORD(AccessibilityFill, kFill)

bool read_json(json::Reader& reader, AccessibilityAction& value) {
  return json::read_internally_tagged(reader, value, kAction);
}
void write_json(json::Writer& writer, const AccessibilityAction& value) {
  json::write_internally_tagged(writer, value, kAction);
}

TARNO_JSON_RECORD(AccessibilityActionRequest, kActionRequest)

std::string new_helper_nonce() {
  // 32 random bytes give 43 base64url characters before any padding. The nonce has to come back in
  // the signed body, so an answer to an earlier request does not match a new one.
  std::array<std::uint8_t, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  return core::base64url_encode(bytes);
}

// Ties three things to one file: the metadata seen by lstat, the bytes that are hashed, and the
// descriptor later used to start it. The first check that fails returns, and UniqueFd owns the
// descriptor until it is released into the result.
std::expected<VerifiedAccessibilityBroker, ProviderError> verify_accessibility_broker(
    const AccessibilityBrokerPolicy& policy) {
  const auto& path = policy.helper_path;
  if (!path.is_absolute())
    return std::unexpected(
        ProviderError::InvalidConfiguration{"accessibility helper must use an absolute path"});
  // lstat does not follow a link at the path itself, so a symbolic link there fails the
  // regular-file test below.
  struct stat link_stat {};
  if (::lstat(path.c_str(), &link_stat) != 0)
    return unavailable("signed accessibility helper is not installed");
  if (!S_ISREG(link_stat.st_mode) || link_stat.st_size < 1 ||
      static_cast<std::uint64_t>(link_stat.st_size) > kMaxAccessibilityHelperBytes)
    return unavailable("accessibility helper has an unsafe file type or size");
  // 022 covers write permission for group and others: mode 0755 passes, while 0775 leaves 020 and
  // is refused. A second hard link is refused too, since the file could then be reached under
  // another name. The owner must be root or the effective user.
  if ((link_stat.st_mode & 022) != 0 || link_stat.st_nlink != 1 ||
      (link_stat.st_uid != 0 && link_stat.st_uid != ::geteuid()))
    return unavailable(
        "accessibility helper ownership, hard-link count, or permissions are unsafe");
  std::error_code error;
  const auto canonical = std::filesystem::canonical(path, error);
  if (error) return unavailable("accessibility helper cannot be canonicalized");
  // lstat examined only the last component; this comparison also refuses links in parent
  // directories and spellings with ".." in them.
  if (canonical != path) return unavailable("accessibility helper path is not canonical");
  files::UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return unavailable("accessibility helper cannot be opened");
  struct stat open_stat {};
  if (::fstat(fd.get(), &open_stat) != 0)
    return unavailable("accessibility helper cannot be inspected");
  // The checks above were made on a path, the ones below use the descriptor. A different file put
  // there between lstat and open would otherwise skip the owner and permission checks.
  if (open_stat.st_dev != link_stat.st_dev || open_stat.st_ino != link_stat.st_ino)
    return unavailable("accessibility helper changed while it was verified");
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<unsigned char, kHelperHashReadBytes> buffer;
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // An interrupted read delivered nothing, so repeating it neither skips nor doubles bytes in
      // the hash.
      if (errno == EINTR) continue;
      return unavailable("accessibility helper cannot be hashed");
    }
    if (got == 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  core::ContentHash::Bytes digest{};
  crypto_hash_sha256_final(&state, digest.data());
  if (core::ContentHash(digest) != policy.helper_sha256)
    return unavailable("accessibility helper does not match its pinned digest");
  if (!is_elf_program(fd.get()))
    return unavailable("accessibility helper must be an ELF executable");
  const auto provenance = core::ContentHash::of_canonical(policy.provenance);
  if (!provenance)
    return std::unexpected(ProviderError::InvalidConfiguration{
        "accessibility helper provenance cannot be canonicalized"});
  // Kept open: the helper is started from this descriptor, never from the path again.
  auto owned = std::shared_ptr<const int>(new int(fd.release()), [](const int* raw) {
    ::close(*raw);
    // Freed only after close has read the descriptor number out of it. The deleter runs when the
    // last shared owner goes, so the helper can be started for as long as one remains.
    delete raw;
  });
  // The digest stored here is the pinned one, which at this point equals the computed one; the
  // helper's answers are later compared with it.
  return VerifiedAccessibilityBroker{canonical, TrustedFile{canonical, std::move(owned)},
                                     policy.signing_key, policy.helper_sha256, *provenance};
}

// Dereferences the broker's descriptor without a test, so it must be set. Failures up to
// delivering the request come back as unavailable, later ones as execution, and an oversized
// request as InvalidArguments.
boost::asio::awaitable<std::expected<std::string, ProviderError>> run_accessibility_helper(
    const VerifiedAccessibilityBroker& broker, std::string_view option, std::string request_bytes,
    runtime::CancellationToken cancellation) {
  // Tested before a process is started. The limit is inclusive, and the same number bounds the
  // output below.
  if (request_bytes.size() > kMaxHelperExchangeBytes)
    co_return std::unexpected(
        ProviderError::InvalidArguments{"computer action exceeds the helper request limit"});
  runtime::Command command{.program = broker.helper.program(),
                           .arguments = {std::string(option)},
                           .program_descriptor = *broker.helper.fd};
  tools::configure_scrubbed_environment(command);
  auto ran = co_await tools::run_bounded_process_with_stdin(
      std::move(command), kAccessibilityHelperLimit, std::move(request_bytes),
      std::move(cancellation));
  // The runner reports failures as text. Cancellation is matched through a shared constant, but
  // the next three cases depend on literal wording: if a message changes in the runner, its case
  // drops to the generic execution error.
  if (!ran) {
    const auto& text = ran.error();
    if (text == tools::kToolExecutionCancelled)
      co_return std::unexpected(ProviderError::Cancelled{});
    if (text == "no stdin pipe")
      co_return unavailable("accessibility helper request channel is unavailable");
    if (text == "tool stdin delivery failed")
      co_return unavailable("accessibility helper request failed");
    if (text.starts_with("cannot start "))
      co_return unavailable("signed accessibility helper could not start");
    co_return execution("accessibility helper failed");
  }
  // A timeout does not show whether the helper had already acted, so it gets its own message
  // instead of being reported as a refusal.
  if (ran->timed_out)
    co_return execution("accessibility helper timed out; the action remains reserved");
  // Exit code 0 with empty output counts as a refusal too, because there would be no answer to
  // verify.
  if (ran->exit_code != 0 || ran->stdout_bytes.empty() ||
      ran->stdout_bytes.size() > kMaxHelperExchangeBytes)
    co_return execution("accessibility helper refused the exact action");
  co_return std::move(ran->stdout_bytes);
}

// Not a coroutine itself: it hands back the awaitable of exchange, which still refers to the
// caller's broker and request. A temporary request works only if the call is awaited in the same
// expression.
boost::asio::awaitable<std::expected<SignedAccessibilityProbeProof, ProviderError>>
run_accessibility_probe(const VerifiedAccessibilityBroker& broker,
                        const AccessibilityProbeRequest& request,
                        runtime::CancellationToken cancellation) {
  return exchange<SignedAccessibilityProbeProof>(broker, kAccessibilityProbeOption, request,
                                                 std::move(cancellation));
}

boost::asio::awaitable<std::expected<SignedAccessibilityActionReceipt, ProviderError>>
run_accessibility_action(const VerifiedAccessibilityBroker& broker,
                         const AccessibilityActionRequest& request,
                         runtime::CancellationToken cancellation) {
  return exchange<SignedAccessibilityActionReceipt>(broker, kAccessibilityActionOption, request,
                                                    std::move(cancellation));
}

// The request is a local of this coroutine, which keeps it alive while the helper runs and lets
// the check recompute the hash from the same object.
boost::asio::awaitable<std::expected<void, ProviderError>> probe_accessibility_broker(
    const VerifiedAccessibilityBroker& broker, runtime::CancellationToken cancellation) {
  const AccessibilityProbeRequest request{1, new_helper_nonce(), broker.helper_hash,
                                          broker.provenance_hash};
  auto proof = co_await run_accessibility_probe(broker, request, std::move(cancellation));
  if (!proof) co_return std::unexpected(std::move(proof.error()));
  co_return verify_accessibility_probe_proof(broker, request, *proof);
}

std::expected<void, ProviderError> verify_accessibility_probe_proof(
    const VerifiedAccessibilityBroker& broker, const AccessibilityProbeRequest& request,
    const SignedAccessibilityProbeProof& proof) {
  const auto bytes = core::canonical_json_bytes(request);
  if (!bytes) return unavailable("accessibility probe is not canonical");
  const auto& body = proof.body;
  // All nine flags must be true; a single false one fails the proof with the same error as a wrong
  // hash or nonce.
  const bool claims = body.macos_accessibility_broker && body.retained_ax_element_transaction &&
                      body.focus_on_retained_element && body.input_to_retained_pid &&
                      body.post_input_identity_check && body.no_applescript &&
                      body.no_title_relookup_after_retain &&
                      body.cancellation_checked_before_input && body.replay_protected;
  // The helper and provenance hashes are compared with the broker's own values, not with the
  // copies inside the request.
  if (body.schema_version != 1 || body.request_hash != core::ContentHash::digest(*bytes) ||
      body.nonce != request.nonce || body.helper_hash != broker.helper_hash ||
      body.provenance_hash != broker.provenance_hash || !claims)
    return unavailable(
        "accessibility helper did not prove the immutable-window transaction contract");
  // Until this succeeds, the fields compared above are only what the output claimed; the signature
  // ties them to the broker's signing key.
  return verify_helper_signature(broker, body, proof.signature);
}

std::expected<void, ProviderError> verify_helper_signature(
    const VerifiedAccessibilityBroker& broker, const AccessibilityProbeProofBody& body,
    const core::DetachedSignature& signature) {
  return verify_signature(broker, body, signature);
}

std::expected<void, ProviderError> verify_helper_signature(
    const VerifiedAccessibilityBroker& broker, const AccessibilityActionReceiptBody& body,
    const core::DetachedSignature& signature) {
  return verify_signature(broker, body, signature);
}

// To be called after run_accessibility_action with the unchanged request: any difference alters
// the canonical bytes, and request_hash no longer matches. Success also requires the helper to
// state that the action was applied.
std::expected<void, ProviderError> accept_action_receipt(
    const VerifiedAccessibilityBroker& broker, const AccessibilityActionRequest& request,
    const SignedAccessibilityActionReceipt& receipt) {
  const auto bytes = core::canonical_json_bytes(request);
  if (!bytes) return unavailable("computer action request is not canonical");
  const auto& body = receipt.body;
  const auto& target = request.target;
  const bool claims = body.retained_same_object && body.focused_retained_object &&
                      body.event_posted_to_retained_pid && body.post_action_identity_verified &&
                      body.no_applescript && body.no_title_relookup_after_retain && body.applied;
  // The resolved fields report what the helper found and must equal the target exactly: for window
  // index 0, a receipt naming index 1 is refused even if the title is the same. A pid of 0 or
  // below, or window number 0, is refused as well.
  if (body.schema_version != 1 || body.request_hash != core::ContentHash::digest(*bytes) ||
      body.passage_id != request.passage_id || body.action_id != request.action_id ||
      body.action_hash != request.action_hash || body.nonce != request.nonce ||
      body.helper_hash != broker.helper_hash || body.provenance_hash != broker.provenance_hash ||
      body.resolved_bundle_id != target.bundle_id ||
      body.resolved_window_title != target.window_title ||
      body.resolved_window_index != target.window_index || body.pid <= 0 ||
      body.window_number == 0 || !claims)
    return execution(
        "accessibility helper receipt does not bind the exact retained window and action");
  return verify_helper_signature(broker, body, receipt.signature);
}

}  // namespace tarno::chat_runner::providers
