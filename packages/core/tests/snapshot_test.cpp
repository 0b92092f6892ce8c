/*
 * Pins the exact bytes behind capability and permission snapshots: the digest over a Station's
 * tool descriptors, and the JSON written for each snapshot. The digest tests assemble the
 * canonical text by hand and hash it, so a change in key order, omitted keys or spacing shows up
 * as a different hash. Descriptors come from one helper that gives them the same hash, version and
 * capability, leaving name and effect as the parts that vary unless a test edits more. The wire
 * tests compare whole strings, whose key order differs from the digest's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/action/capability_snapshot.hpp"
#include "core/action/permission_snapshot.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

constexpr std::string_view kSnapshotStation = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

// canonical_tool() and the WireForm strings repeat the version and capability chosen here, so a
// change to either has to be made there too.
ToolDescriptor tool(std::string name, EffectExpectation effect = EffectExpectation::ReadOnly) {
  return {std::move(name), Capability::FilesystemWrite, effect,
          ContentHash::digest(std::string_view("definition")), "2.0.1"};
}

// Keys run alphabetically with no spaces. A read-only tool has no effect_expectation key at all.
// The optional piece closes the hash's quote and leaves its own value open, because the name piece
// that follows starts with a closing quote in both cases.
std::string canonical_tool(std::string_view name, bool may_mutate) {
  return R"({"descriptor_hash":")" + ContentHash::digest(std::string_view("definition")).to_hex() +
         (may_mutate ? R"(","effect_expectation":"may_mutate)" : "") + R"(","name":")" +
         std::string(name) +
         R"(","provider_version":"2.0.1","required_capability":"filesystem.write"})";
}

TEST(CapabilitySnapshot, DescriptorDigestIsTheHashOfTheCanonicalList) {
  // An empty list is valid and hashes as the two characters of an empty JSON array.
  EXPECT_EQ(CapabilitySnapshot::descriptor_digest({}).value(),
            ContentHash::digest(std::string_view("[]")));

  const std::vector tools = {tool("fs.list"), tool("fs.write", EffectExpectation::MayMutate)};
  const std::string canonical =
      "[" + canonical_tool("fs.list", false) + "," + canonical_tool("fs.write", true) + "]";
  EXPECT_EQ(CapabilitySnapshot::descriptor_digest(tools).value(), ContentHash::digest(canonical));

  // Only effect_expectation differs: another digest.
  auto read_only = tools;
  // The names are untouched, so the list is still in order and yields a digest.
  read_only[1].effect_expectation = EffectExpectation::ReadOnly;
  EXPECT_NE(CapabilitySnapshot::descriptor_digest(read_only).value(),
            CapabilitySnapshot::descriptor_digest(tools).value());
}

TEST(CapabilitySnapshot, DigestDependsOnlyOnTheSortedContent) {
  // The registry's sorted list digests alike however it was assembled; the digest never sorts
  // for the caller, so a list in any other order is refused instead of hashed differently.
  std::vector<ToolDescriptor> assembled = {tool("b"), tool("a"), tool("c")};
  std::sort(assembled.begin(), assembled.end(),
            [](const auto& x, const auto& y) { return x.name < y.name; });
  const std::vector<ToolDescriptor> literal = {tool("a"), tool("b"), tool("c")};
  EXPECT_EQ(CapabilitySnapshot::descriptor_digest(assembled).value(),
            CapabilitySnapshot::descriptor_digest(literal).value());
  const std::vector<ToolDescriptor> unsorted = {tool("b"), tool("a"), tool("c")};
  // The argument begins with "or" because the factory supplies the word "duplicate";
  // DescriptorDigestRules spells out the full message.
  EXPECT_EQ(CapabilitySnapshot::descriptor_digest(unsorted).error(),
            DomainError::duplicate("or unsorted Station tool descriptor"));
}

TEST(CapabilitySnapshot, DescriptorDigestRules) {
  auto named = [](std::vector<std::string> names) {
    std::vector<ToolDescriptor> out;
    for (auto& name : names) out.push_back(tool(std::move(name)));
    return out;
  };
  // Names must be strictly increasing, so equal neighbours are refused with the same text as
  // reversed ones.
  const std::string unsorted = "duplicate or unsorted Station tool descriptor";
  struct Case {
    std::vector<ToolDescriptor> tools;
    std::string error;
  };
  // Order goes by byte: "B" (0x42) precedes "a" (0x61), and the prefix "a" precedes "ab". Length
  // limits are inclusive and count bytes: 256 passes, 257 fails. A name made of spaces counts as
  // empty.
  std::vector<Case> cases = {
      {named({"B", "a"}), ""},
      {named({"a", "B"}), unsorted},
      {named({"a", "ab"}), ""},
      {named({"ab", "a"}), unsorted},
      {named({"a", "a"}), unsorted},
      {named({"\xc3\xa9", "z"}), unsorted},  // UTF-8 bytes compare unsigned: 0xc3 after 'z'
      {named({std::string(256, 'n')}), ""},
      {named({std::string(257, 'n')}),
       "tool_descriptor_name exceeds the maximum length of 256 bytes"},
      {named({"   "}), "tool_descriptor_name must not be empty"},
      {named({" leading"}), ""},
      {named({"b", "a"}), unsorted},
  };
  // The second descriptor's own checks run before its order is compared.
  cases.push_back({named({"b", "a"}), "tool_provider_version must not be empty"});
  cases.back().tools[1].provider_version = "\t";
  cases.push_back({named({"a"}), "tool_provider_version exceeds the maximum length of 128 bytes"});
  cases.back().tools[0].provider_version = std::string(129, 'v');
  cases.push_back({named({"a"}), ""});
  cases.back().tools[0].provider_version = std::string(128, 'v');

  for (const auto& [tools, error] : cases) {
    // Cutting the name to 8 bytes keeps the 257-byte case from flooding a failure message.
    SCOPED_TRACE(tools.empty() ? "" : tools.back().name.substr(0, 8) + " " + error);
    const auto digest = CapabilitySnapshot::descriptor_digest(tools);
    if (error.empty())
      EXPECT_TRUE(digest) << digest.error();
    else
      EXPECT_EQ(digest.error().message(), error);
  }

  // A leading space stays part of the name and of the digest.
  EXPECT_NE(CapabilitySnapshot::descriptor_digest(named({" a"})).value(),
            CapabilitySnapshot::descriptor_digest(named({"a"})).value());
}

// The name leads here and descriptor_hash follows the effect, unlike the sorted keys under the
// digest, so hashing this text does not give the descriptor digest.
TEST(CapabilitySnapshot, WireForm) {
  const CapabilitySnapshot snapshot{
      StationId::from_str(kSnapshotStation).value(),
      9,
      {tool("fs.list"), tool("fs.write", EffectExpectation::MayMutate)}};
  const auto hash = ContentHash::digest(std::string_view("definition")).to_hex();
  EXPECT_EQ(
      json::to_text(snapshot).value(),
      R"({"station_id":")" + std::string(kSnapshotStation) +
          R"(","config_revision":9,"tools":[{"name":"fs.list","required_capability":"filesystem.write","descriptor_hash":")" +
          hash +
          R"(","provider_version":"2.0.1"},{"name":"fs.write","required_capability":"filesystem.write","effect_expectation":"may_mutate","descriptor_hash":")" +
          hash + R"(","provider_version":"2.0.1"}]})");
}

// An empty permission set is still written, as {}, and a negative time passes through unchanged.
TEST(PermissionSnapshot, WireFormFollowsCapabilityOrder) {
  PermissionSnapshot snapshot{StationId::from_str(kSnapshotStation).value(), {}, -5};
  const std::string prefix =
      R"({"station_id":")" + std::string(kSnapshotStation) + R"(","permissions":)";
  EXPECT_EQ(json::to_text(snapshot).value(), prefix + R"({},"observed_at_ms":-5})");

  // Listed in the reverse of the expected output. That output is not alphabetical either
  // (browser.automate follows process.exec_host), so sorting keys by text would fail here.
  snapshot.permissions = {{Capability::ModelLocal, PermissionState::Unsupported},
                          {Capability::BrowserAutomate, PermissionState::Denied},
                          {Capability::ProcessExecHost, PermissionState::NotRequested},
                          {Capability::FilesystemRead, PermissionState::Granted}};
  snapshot.observed_at_ms = 0;
  EXPECT_EQ(
      json::to_text(snapshot).value(),
      prefix +
          R"({"filesystem.read":"granted","process.exec_host":"not_requested","browser.automate":"denied","model.local":"unsupported"},"observed_at_ms":0})");
}

}  // namespace
}  // namespace tarno::core
