/*
 * Checks how browser boundary requests and proofs turn into JSON and back. A request is written in
 * canonical form and its key order and spacing are compared as text, while a runtime provenance
 * value is hashed to show when that form cannot be made. Proofs go the other way: a sample is
 * serialized once into a JSON tree, each test edits a copy of the tree, and the reader must either
 * rebuild an equal proof or refuse.
 */
#include "chat_runner/providers/browser_boundary_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/write.hpp"

namespace tarno::chat_runner::providers {
namespace {

// Fields not assigned here keep their defaults, including the signature bytes. The signature
// verifies nothing, so a successful read shows that reading alone does not check it.
SignedBrowserBoundaryProof sample_proof() {
  SignedBrowserBoundaryProof proof;
  proof.body.schema_version = 1;
  proof.body.passage_id = core::PassageId::from_str("6f1c1b9e-2d2a-4c57-9a53-1f1f0f6f4a10").value();
  proof.body.nonce = "nonce";
  proof.body.request_hash = core::ContentHash::digest(std::string_view("request"));
  proof.body.proxy_port = 4321;
  proof.body.profile_fd_nofollow = true;
  proof.signature.key_id = core::KeyId::from_text("helper-key").value();
  return proof;
}

nlohmann::json as_tree(const SignedBrowserBoundaryProof& proof) {
  return nlohmann::json::parse(json::to_text(proof).value());
}

TEST(BrowserBoundaryRecords, RequestCanonicalBytesSortKeys) {
  BrowserBoundaryRequest request;
  request.session_name = "tarno-probe-x-y";
  // The initializer gives origin, host, addresses, but the expected text below has addresses,
  // host, origin, so sorting must also reach objects nested in arrays.
  request.pinned_origins = {{"https://example.com", "example.com", {"93.184.216.34"}}};
  const auto bytes = canonical_request(request);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->starts_with(R"({"chromium_executable":"","connect_https_only":true,)"))
      << *bytes;
  EXPECT_LT(bytes->find("\"session_auth_hash\""), bytes->find("\"session_name\""));
  EXPECT_NE(bytes->find(R"("pinned_origins":[{"addresses":["93.184.216.34"],"host":"example.com","origin":"https://example.com"}])"),
            std::string::npos);
  // None of the values set above contains a space, so a space found here would come from
  // formatting between tokens.
  EXPECT_EQ(bytes->find(' '), std::string::npos);
}

TEST(BrowserBoundaryRecords, ProvenanceHashNeedsUtf8Paths) {
  BrowserRuntimeProvenance runtime{"/opt/node", {}, "/opt/daemon.js", {}, "/opt/chromium", {}};
  EXPECT_TRUE(core::ContentHash::of_canonical(runtime).has_value());
  // The byte 0xff occurs in no valid UTF-8 sequence. Canonical bytes are JSON text, so such a path
  // makes hashing fail instead of hashing a substitute.
  runtime.daemon_script = std::string("/opt/\xff.js");
  EXPECT_FALSE(core::ContentHash::of_canonical(runtime).has_value());
  EXPECT_EQ(path_text(runtime.daemon_script).error(), "path contains invalid UTF-8 characters");
}

TEST(BrowserBoundaryRecords, ProofReadsObjectAndArrayForms) {
  const auto proof = sample_proof();
  auto tree = as_tree(proof);
  const auto round = read_boundary_proof(tree.dump());
  ASSERT_TRUE(round.has_value()) << round.error();
  EXPECT_EQ(*round, proof);

  // Undeclared keys are skipped.
  auto extra = tree;
  extra["body"]["extra"] = {1, 2};
  extra["more"] = "x";
  EXPECT_EQ(read_boundary_proof(extra.dump() + " \n").value(), proof);

  // The body as a 24-element array in declared order.
  static constexpr const char* kOrder[] = {
      "schema_version", "request_hash", "passage_id", "nonce", "helper_hash",
      "runtime_manifest_hash", "session_auth_hash", "containment", "proxy_port",
      "process_tree_confined", "passage_isolated", "authenticated_control_channel",
      "broker_only_egress", "direct_sockets_denied", "ambient_proxy_ignored",
      "ambient_dns_denied", "redirect_origins_denied", "nonproxied_udp_denied",
      "connect_https_only", "pinned_dns_enforced", "byte_limit_enforced", "deadline_enforced",
      "profile_fd_nofollow", "runtime_provenance_enforced"};
  // Position alone identifies a value in this form: proxy_port must land at index 8 and
  // profile_fd_nofollow at index 22.
  auto array = nlohmann::json::array();
  for (const char* key : kOrder) array.push_back(tree["body"][key]);
  auto as_array = tree;
  as_array["body"] = array;
  EXPECT_EQ(read_boundary_proof(as_array.dump()).value(), proof);
  // Dropping the last element leaves 23, and the absent runtime_provenance_enforced must cause a
  // refusal, not a default.
  as_array["body"].erase(as_array["body"].size() - 1);
  EXPECT_FALSE(read_boundary_proof(as_array.dump()).has_value());
  // The outer record is an array here while its two parts stay objects, so each level chooses its
  // form independently.
  EXPECT_EQ(read_boundary_proof(nlohmann::json::array({tree["body"], tree["signature"]}).dump())
                .value(),
            proof);
}

TEST(BrowserBoundaryRecords, ProofReadFailures) {
  const auto tree = as_tree(sample_proof());
  auto missing = tree;
  missing["body"].erase("profile_fd_nofollow");
  const auto error = read_boundary_proof(missing.dump());
  ASSERT_FALSE(error.has_value());
  EXPECT_NE(error.error().find("missing field `profile_fd_nofollow`"), std::string::npos)
      << error.error();

  auto windows = tree;
  windows["body"]["containment"] = "windows_app_container_egress_only";
  EXPECT_EQ(read_boundary_proof(windows.dump()).value().body.containment,
            NativeContainmentKind::WindowsAppContainerEgressOnly);
  // A variant may also be spelled as an object with one key and a null payload; the result is the
  // same enum value.
  windows["body"]["containment"] = {{"linux_network_namespace_egress_only", nullptr}};
  EXPECT_EQ(read_boundary_proof(windows.dump()).value().body.containment,
            NativeContainmentKind::LinuxNetworkNamespaceEgressOnly);
  windows["body"]["containment"] = "bsd_jail";
  EXPECT_NE(read_boundary_proof(windows.dump()).error().find("unknown variant"), std::string::npos);

  auto port = tree;
  // One above the 16-bit maximum of 65535; it must be refused, not wrapped to 0.
  port["body"]["proxy_port"] = 65536;
  EXPECT_FALSE(read_boundary_proof(port.dump()).has_value());
  auto hash = tree;
  hash["body"]["helper_hash"] = "abc";
  EXPECT_FALSE(read_boundary_proof(hash.dump()).has_value());
  // Trailing whitespace is accepted elsewhere, but a second JSON value after the proof is not.
  EXPECT_FALSE(read_boundary_proof(tree.dump() + " {}").has_value());
}

}  // namespace
}  // namespace tarno::chat_runner::providers
