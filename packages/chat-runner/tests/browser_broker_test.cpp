/*
 * Exercises the path from a configured browser broker to an accepted boundary proof. The first
 * group writes real files to a temporary folder and checks path, permissions, size, digest and
 * executable format, then starts a helper from the descriptor that was verified. The second group
 * needs no files: it builds a broker, a request and a matching proof in memory, signs the proof
 * with a fresh Ed25519 key, and breaks one thing at a time to see which refusal comes back. A last
 * test looks at the arguments handed to Chromium.
 */
#include "chat_runner/providers/browser_broker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "async_run.hpp"
#include "core/crypto/ed25519.hpp"
#include "runtime/process.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::providers {
namespace {

using testing::TempFolder;

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// mode changes and before a caller verifies the file. The explicit chmod is needed because the
// umask may strip bits such as group write from a newly created file.
std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes,
                                 mode_t mode = 0755) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
  return path;
}

core::ContentHash broker_hash_of(std::string_view bytes) {
  return core::ContentHash::digest(bytes);
}

ProviderError broker_unavailable(std::string message) {
  return ProviderError::Unavailable{std::move(message)};
}

class BrowserBrokerFiles : public ::testing::Test {
 protected:
  // Must stay declared before dir, whose initializer calls folder.path(); members are initialized
  // in declaration order.
  TempFolder folder;
  // The canonical form of the temporary folder, so pinned paths start out canonical.
  std::filesystem::path dir = std::filesystem::canonical(folder.path());
};

TEST_F(BrowserBrokerFiles, TrustedFileChecks) {
  const std::string bytes = "#!/bin/sh\nexit 0\n";
  const auto good = write_file(dir / "helper", bytes);
  EXPECT_EQ(verify_trusted_file(good, broker_hash_of(bytes), "Tarno browser broker").value(), good);

  // Mode 0775 sets the group write bit (020) and 0757 the write bit for others (002). Either one
  // alone must be enough for a refusal.
  write_file(dir / "group-writable", bytes, 0775);
  write_file(dir / "other-writable", bytes, 0757);
  write_file(dir / "empty", "", 0755);
  write_file(dir / "linked", bytes);
  // Both names now refer to one inode with a link count of 2. The content and mode are fine, so
  // only the count can cause the refusal.
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "linked-copy").c_str()), 0);
  std::filesystem::create_symlink(good, dir / "symlink");
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "via");
  // A proper regular file with the expected bytes: reaching it through the "via" symlink is
  // refused only because of the route taken.
  write_file(dir / "real" / "helper", bytes);

  const std::string label = "Tarno browser broker";
  // Each row expects an exact error, which also pins which check answers. The empty file is pinned
  // to the digest of empty input, so its size is what gets refused, and real/../helper leads to
  // the good file yet fails for its spelling. Only the last row has a wrong digest.
  const struct {
    std::filesystem::path path;
    core::ContentHash pinned;
    ProviderError error;
  } cases[] = {
      {"relative/helper", broker_hash_of(bytes),
       ProviderError::InvalidConfiguration{label + " must use an absolute path"}},
      {dir / "missing", broker_hash_of(bytes),
       broker_unavailable(label + " is missing or unreadable")},
      {dir / "symlink", broker_hash_of(bytes),
       broker_unavailable(label + " must be a regular file without symlinks")},
      {dir / "real", broker_hash_of(bytes),
       broker_unavailable(label + " must be a regular file without symlinks")},
      {dir / "empty", broker_hash_of(""), broker_unavailable(label + " has an invalid size")},
      {dir / "group-writable", broker_hash_of(bytes),
       broker_unavailable(label + " ownership, hard-link count, or permissions are unsafe")},
      {dir / "other-writable", broker_hash_of(bytes),
       broker_unavailable(label + " ownership, hard-link count, or permissions are unsafe")},
      {dir / "linked-copy", broker_hash_of(bytes),
       broker_unavailable(label + " ownership, hard-link count, or permissions are unsafe")},
      {dir / "via" / "helper", broker_hash_of(bytes),
       broker_unavailable(label + " path is not canonical")},
      {dir / "real" / ".." / "helper", broker_hash_of(bytes),
       broker_unavailable(label + " path is not canonical")},
      {good, broker_hash_of("other bytes"),
       broker_unavailable(label + " does not match its pinned digest")},
  };
  for (const auto& c : cases) {
    const auto result = verify_trusted_file(c.path, c.pinned, label);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error(), c.error) << c.path;
  }
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(BrowserBrokerFiles, PolicyLimitsComeBeforeTheDisk) {
  const std::string bytes = "runtime";
  BrowserBrokerPolicy policy;
  // A copy of a system binary is used because the helper must be an ELF executable. The runtime
  // files may hold plain text, and the daemon script passes without an execute bit.
  policy.helper_path = write_file(dir / "helper", file_bytes("/bin/true"));
  policy.helper_hash = broker_hash_of(file_bytes("/bin/true"));
  policy.runtime = {write_file(dir / "node", bytes),
                    broker_hash_of(bytes),
                    write_file(dir / "daemon.js", bytes, 0644),
                    broker_hash_of(bytes),
                    write_file(dir / "chromium", bytes),
                    broker_hash_of(bytes)};
  // Both limits sit exactly on their maximum, and the policy must still verify, so the bounds are
  // inclusive.
  policy.max_egress_bytes = kMaxBrowserEgressBytes;
  policy.max_session_ms = kMaxBrowserSessionMs;
  const auto verified = verify_broker(policy);
  ASSERT_TRUE(verified.has_value()) << verified.error();
  EXPECT_EQ(verified->helper_path, policy.helper_path);
  EXPECT_EQ(verified->runtime_manifest_hash,
            core::ContentHash::of_canonical(policy.runtime).value());

  const ProviderError limits =
      ProviderError::InvalidConfiguration{"browser broker limits exceed the Station maximum"};
  auto missing = policy;
  // The helper path names no file. If the disk were consulted first, the error would be about a
  // missing file instead of the limits.
  missing.helper_path = dir / "absent";
  // Each pair puts one limit out of range and keeps the other at 1, covering zero and maximum plus
  // one for both. The accepted range is therefore 1 up to the maximum.
  for (auto [egress, session] : {std::pair<std::uint64_t, std::uint64_t>{0, 1},
                                 {kMaxBrowserEgressBytes + 1, 1},
                                 {1, kMaxBrowserSessionMs + 1},
                                 {1, 0}}) {
    missing.max_egress_bytes = egress;
    missing.max_session_ms = session;
    EXPECT_EQ(verify_broker(missing).error(), limits);
  }
  auto empty_chromium = policy;
  // The pinned digest still belongs to the old content, so it would not match either; the size
  // error shows that the size is checked first.
  empty_chromium.runtime.chromium_executable = write_file(dir / "chromium-empty", "");
  EXPECT_EQ(verify_broker(empty_chromium).error(),
            broker_unavailable("Chromium runtime has an invalid size"));
  auto relative_node = policy;
  relative_node.runtime.node_executable = "node";
  EXPECT_EQ(verify_broker(relative_node).error(),
            ProviderError{
                ProviderError::InvalidConfiguration{"Node.js runtime must use an absolute path"}});
}

// The helper runs as "/proc/self/fd/N", the descriptor that was verified: the kernel starts an
// ELF program that way, but a script's interpreter would be handed a path that is closed by
// then. A script is refused when it is verified, not when it fails to start.
TEST_F(BrowserBrokerFiles, TheHelperMustBeAnElfExecutable) {
  const std::string runtime_bytes = "runtime";
  BrowserBrokerPolicy policy;
  // The runtime files are valid and stay the same throughout, so each refusal below can only come
  // from the helper.
  policy.runtime = {write_file(dir / "node", runtime_bytes),
                    broker_hash_of(runtime_bytes),
                    write_file(dir / "daemon.js", runtime_bytes, 0644),
                    broker_hash_of(runtime_bytes),
                    write_file(dir / "chromium", runtime_bytes),
                    broker_hash_of(runtime_bytes)};
  policy.max_egress_bytes = 1;
  policy.max_session_ms = 1;
  const std::string elf = file_bytes("/bin/true");
  // In an ELF header the two-byte e_type field starts at offset 16, and little-endian 01 00 is
  // type 1, a relocatable object. Everything else stays as in the real program. The explicit
  // length 2 keeps the zero byte, which would otherwise end the string.
  const std::string relocatable = elf.substr(0, 16) + std::string("\x01\x00", 2) + elf.substr(18);
  // The ELF magic is split into two literals because E is a hexadecimal digit and would be
  // absorbed into the \x7f escape. That entry has the four magic bytes and no header after them.
  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, std::string>>{{"script", "#!/bin/sh\nexit 0\n"},
                                                        {"magic-only",
                                                         "\x7f"
                                                         "ELF"},
                                                        {"relocatable", relocatable},
                                                        {"text", "runtime"}}) {
    policy.helper_path = write_file(dir / name, bytes);
    // The digest is recomputed for each content, so the pin matches and the executable format is
    // the only ground for refusal.
    policy.helper_hash = broker_hash_of(bytes);
    const auto verified = verify_broker(policy);
    ASSERT_FALSE(verified.has_value()) << name;
    EXPECT_EQ(verified.error(),
              broker_unavailable("Tarno browser broker must be an ELF executable"))
        << name;
  }
  policy.helper_path = write_file(dir / "elf", elf);
  policy.helper_hash = broker_hash_of(elf);
  EXPECT_TRUE(verify_broker(policy).has_value());
}

// The descriptor is passed as a plain number, so the caller must keep it open until the child has
// started. A failed spawn is recorded with ADD_FAILURE because the ASSERT macros use a plain
// return, which a coroutine does not allow; the default status returned then is only a
// placeholder.
boost::asio::awaitable<runtime::ExitStatus> run_program(std::string program, int descriptor) {
  // Named, not a temporary: g++ 12 mishandles temporaries around co_await.
  const runtime::Command command{.program = std::move(program), .program_descriptor = descriptor};
  auto executor = co_await boost::asio::this_coro::executor;
  auto child = runtime::Child::spawn(executor, command);
  if (!child) {
    ADD_FAILURE() << child.error();
    co_return runtime::ExitStatus{};
  }
  co_return co_await child->wait();
}

// The helper is started from the descriptor that was verified: a program put in its place
// after the check does not run.
TEST_F(BrowserBrokerFiles, TheVerifiedHelperIsTheOneStarted) {
  const auto helper = dir / "helper";
  // The programs are chosen for their exit codes: /bin/true gives 0 and /bin/false a nonzero code,
  // so the status tells which one ran.
  std::filesystem::copy_file("/bin/true", helper);
  ::chmod(helper.c_str(), 0755);
  std::ifstream in(helper, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const auto trusted = open_trusted_file(helper, broker_hash_of(bytes), "Tarno browser broker");
  ASSERT_TRUE(trusted.has_value()) << trusted.error();

  // Removing the file first gives the replacement a new inode, while the open descriptor keeps the
  // verified one alive. Overwriting in place would change the verified inode itself and the test
  // would no longer tell the two apart.
  std::filesystem::remove(helper);
  std::filesystem::copy_file("/bin/false", helper);
  ::chmod(helper.c_str(), 0755);

  // The trusted object owns the descriptor and outlives this call, which returns once the child
  // has exited.
  const auto status = testing::run_async(run_program(trusted->program(), *trusted->fd));
  EXPECT_EQ(status.code, 0);
}

// Sets up a broker, request and proof that agree in every field the contract compares, so that a
// test can change a single detail and attribute the refusal to it. The proof member is left
// unsigned; tests sign a copy through signed_by after making their changes.
class BrowserProof : public ::testing::Test {
 protected:
  BrowserProof() : signer(core::Ed25519Signer::generate()) {
    broker.trusted_key = {core::KeyId::from_text("helper").value(),
                          core::SignatureAlgorithm::Ed25519, signer.public_key()};
    broker.helper_hash = broker_hash_of("helper");
    broker.runtime_manifest_hash = broker_hash_of("manifest");
    request.passage_id = core::PassageId::new_v4();
    request.session_auth = "auth";
    request.session_auth_hash = broker_hash_of("auth");
    request.nonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
    auto& body = proof.body;
    body.schema_version = 1;
    // Must come after the request fields above are set, because the hash covers the canonical
    // bytes of the whole request. A later change to the request invalidates it.
    body.request_hash = broker_hash_of(canonical_request(request).value());
    body.passage_id = request.passage_id;
    body.nonce = request.nonce;
    body.helper_hash = broker.helper_hash;
    body.runtime_manifest_hash = broker.runtime_manifest_hash;
    body.session_auth_hash = request.session_auth_hash;
    body.proxy_port = 40123;
    body.containment = kPlatformContainment;
    for (bool* claim : claims()) *claim = true;
  }

  // The pointers lead into this fixture's own proof, not into copies of it. A test that clears a
  // claim must therefore take its signed copy while the claim is false.
  std::vector<bool*> claims() {
    auto& b = proof.body;
    return {&b.process_tree_confined, &b.passage_isolated,        &b.authenticated_control_channel,
            &b.broker_only_egress,    &b.direct_sockets_denied,   &b.ambient_proxy_ignored,
            &b.ambient_dns_denied,    &b.redirect_origins_denied, &b.nonproxied_udp_denied,
            &b.connect_https_only,    &b.pinned_dns_enforced,     &b.byte_limit_enforced,
            &b.deadline_enforced,     &b.profile_fd_nofollow,     &b.runtime_provenance_enforced};
  }

  // Takes the proof by value, so the caller's copy stays unchanged. The signature covers the
  // canonical JSON of the body alone, so the body must have its final content before this call.
  // The broker's key id is used whichever key signs, which means a foreign key differs only in the
  // signature bytes and not in the id.
  SignedBrowserBoundaryProof signed_by(const core::Ed25519Signer& key,
                                       SignedBrowserBoundaryProof p) const {
    p.signature =
        key.sign_detached(broker.trusted_key.key_id, core::canonical_json_bytes(p.body).value());
    return p;
  }

  core::Ed25519Signer signer;
  VerifiedBrowserBroker broker;
  BrowserBoundaryRequest request;
  SignedBrowserBoundaryProof proof;
};

// The baseline for the refusal tests: the unchanged fixture passes, so a refusal there comes from
// the one change made.
TEST_F(BrowserProof, AcceptsTheWholeContract) {
  const auto result = verify_browser_boundary_proof(broker, request, signed_by(signer, proof));
  EXPECT_TRUE(result.has_value()) << result.error();
}

TEST_F(BrowserProof, ContractRefusals) {
  const ProviderError contract =
      broker_unavailable("browser boundary did not prove the complete native containment contract");
  using Body = BrowserBoundaryProofBody;
  // Each entry alters one field to a well-formed value that disagrees with the broker, the request
  // or the platform. The nonce, for example, keeps its length and changes only its last letter
  // from Q to R.
  const std::vector<std::pair<const char*, std::function<void(Body&)>>> changes = {
      {"schema", [](Body& b) { b.schema_version = 2; }},
      {"request hash", [](Body& b) { b.request_hash = broker_hash_of("other"); }},
      {"passage", [](Body& b) { b.passage_id = core::PassageId::new_v4(); }},
      {"nonce", [](Body& b) { b.nonce.back() = 'R'; }},
      {"helper", [](Body& b) { b.helper_hash = broker_hash_of("other"); }},
      {"manifest", [](Body& b) { b.runtime_manifest_hash = broker_hash_of("other"); }},
      {"session auth", [](Body& b) { b.session_auth_hash = broker_hash_of("other"); }},
      {"port", [](Body& b) { b.proxy_port = 0; }},
      {"other platform",
       [](Body& b) {
         b.containment =
             kPlatformContainment == NativeContainmentKind::LinuxNetworkNamespaceEgressOnly
                 ? NativeContainmentKind::MacosNetworkExtensionProcessPolicy
                 : NativeContainmentKind::LinuxNetworkNamespaceEgressOnly;
       }},
      {"windows",
       [](Body& b) { b.containment = NativeContainmentKind::WindowsAppContainerEgressOnly; }},
  };
  for (const auto& [name, change] : changes) {
    auto changed = proof;
    change(changed.body);
    // Signed correctly, so only the contract can refuse it.
    EXPECT_EQ(verify_browser_boundary_proof(broker, request, signed_by(signer, changed)).error(),
              contract)
        << name;
  }
  // Clears one claim per pass and restores it before checking, so failures do not accumulate. The
  // index printed on failure is a position in claims(); 7, for instance, is
  // redirect_origins_denied.
  for (std::size_t i = 0; i < claims().size(); ++i) {
    *claims()[i] = false;
    auto lacking = signed_by(signer, proof);
    *claims()[i] = true;
    EXPECT_EQ(verify_browser_boundary_proof(broker, request, lacking).error(), contract) << i;
  }
  // The request the proof names must be the one sent, to the byte.
  auto other_request = request;
  // The proof is untouched and correctly signed, but this limit is part of the canonical request,
  // so its hash no longer equals the one in the proof.
  other_request.max_session_ms = 1;
  EXPECT_EQ(verify_browser_boundary_proof(broker, other_request, signed_by(signer, proof)).error(),
            contract);
}

TEST_F(BrowserProof, SignatureRefusals) {
  const ProviderError untrusted = broker_unavailable("browser boundary signature is not trusted");
  const auto other = core::Ed25519Signer::generate();
  EXPECT_EQ(verify_browser_boundary_proof(broker, request, signed_by(other, proof)).error(),
            untrusted);
  auto tampered = signed_by(signer, proof);
  // Port 40124 is as acceptable to the contract as 40123, so only the signature over the old body
  // can cause the refusal.
  tampered.body.proxy_port = 40124;
  EXPECT_EQ(verify_browser_boundary_proof(broker, request, tampered).error(), untrusted);

  // A small-order key (the identity point) with R = identity and S = 0 would verify any body.
  std::array<std::uint8_t, 32> identity{};
  // The identity point has y = 1, encoded little-endian as a first byte of 1 followed by zeros.
  identity[0] = 1;
  auto weak = broker;
  weak.trusted_key.public_key = core::Ed25519PublicKey(identity);
  auto forged = proof;
  // The first 32 bytes are R and the last 32 are S. With S = 0 and both R and the key equal to the
  // identity, the equation S*B = R + h*A reduces to identity = identity for every hash h, whatever
  // the body says.
  std::array<std::uint8_t, 64> signature{};
  signature[0] = 1;
  forged.signature = {broker.trusted_key.key_id, core::SignatureAlgorithm::Ed25519,
                      core::Ed25519Signature(signature)};
  // The proof body satisfies the contract and the key id matches, so the refusal has to come from
  // rejecting the key or the signature points themselves.
  EXPECT_EQ(verify_browser_boundary_proof(weak, request, forged).error(), untrusted);
}

TEST(BrowserBroker, ChromiumArguments) {
  const auto args = chromium_policy_args(40123);
  // A fatal assertion, because front() and back() on an empty list would be undefined. The fixed
  // count also makes an added or dropped flag show up here.
  ASSERT_EQ(args.size(), 13u);
  EXPECT_EQ(args.front(), "--proxy-server=http://127.0.0.1:40123");
  EXPECT_EQ(args.back(), "--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
}

}  // namespace
}  // namespace tarno::chat_runner::providers
