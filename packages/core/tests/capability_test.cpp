/*
 * Takes every capability and data egress mode through its text form and back, once by the plain
 * name functions and once by the JSON reader and writer, so the two paths have to agree. Sets and
 * maps are read in a scrambled order and written again, which pins index order for the ordinary
 * writer and, for maps, name order for the canonical bytes. Refused input has to come back as an
 * error with a message.
 */
#include "core/domain/capability.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/canonical_json.hpp"
#include "core/domain/capability_map_json.hpp"
#include "core/domain/data_egress.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

TEST(Capability, NamesInDeclarationOrder) {
  // The position in this list is the enumerator's numeric value, because the loop casts the index
  // to Capability. Moving an enumerator fails here.
  const std::vector<std::string> names = {
      "filesystem.read",  "filesystem.write", "process.exec_sandboxed", "process.exec_host",
      "browser.automate", "computer.observe", "computer.control",       "network.egress",
      "secrets.use",      "model.local"};
  // Stops before the loop can cast an index that has no enumerator, and fails when a capability is
  // added without its name.
  ASSERT_EQ(names.size(), kCapabilityCount);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto capability = static_cast<Capability>(i);
    EXPECT_EQ(to_string(capability), names[i]);
    EXPECT_EQ(capability_from_name(names[i]), capability);
    const auto text = json::to_text(capability).value();
    EXPECT_EQ(text, "\"" + names[i] + "\"");
    EXPECT_EQ(json::from_text<Capability>(text).value(), capability);
  }
}

TEST(Capability, SetsWriteInIndexOrder) {
  // Order and duplicates in the input are forgotten: write, read, write comes out as read, write.
  // Index order is not alphabetical, since process.exec_sandboxed precedes process.exec_host.
  const std::pair<std::string, std::string> cases[] = {
      {R"(["model.local","filesystem.read"])", R"(["filesystem.read","model.local"])"},
      {R"(["computer.control","browser.automate","computer.observe"])",
       R"(["browser.automate","computer.observe","computer.control"])"},
      {R"(["process.exec_host","process.exec_sandboxed"])",
       R"(["process.exec_sandboxed","process.exec_host"])"},
      {R"(["process.exec_host","filesystem.read","process.exec_sandboxed"])",
       R"(["filesystem.read","process.exec_sandboxed","process.exec_host"])"},
      {R"(["filesystem.write","filesystem.read","filesystem.write"])",
       R"(["filesystem.read","filesystem.write"])"},
      {"[]", "[]"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    const auto set = json::from_text<CapabilitySet>(in).value();
    EXPECT_EQ(json::to_text(set).value(), out);
    // A set is a JSON array, and canonical form sorts object members but leaves array elements in
    // place, so both writers give the same text.
    EXPECT_EQ(canonical_json_bytes(set).value(), out);
  }
}

TEST(Capability, RefusedNames) {
  for (const char* name : {"Filesystem.read", "FILESYSTEM.READ", "filesystem_read",
                           " filesystem.read", "process.exec-host", "filesystem"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(capability_from_name(name));
    const auto read = json::from_text<CapabilitySet>(std::string(R"([")") + name + R"("])");
    ASSERT_FALSE(read);
    // Only the start is compared, so names after the first two can change without touching this
    // test.
    EXPECT_TRUE(read.error().message.starts_with(std::string("unknown variant `") + name +
                                                 "`, expected one of "
                                                 "`filesystem.read`, `filesystem.write`, "))
        << read.error().message;
  }
}

TEST(Capability, MapsIterateInIndexOrderAndCanonicalFormSortsByName) {
  const auto map =
      json::from_text<CapabilityMap<bool>>(
          R"({"process.exec_host":true,"browser.automate":false,"process.exec_sandboxed":true})")
          .value();
  EXPECT_EQ(json::to_text(map).value(),
            R"({"process.exec_sandboxed":true,"process.exec_host":true,"browser.automate":false})");
  // By name, process.exec_host now comes before process.exec_sandboxed, the reverse of the index
  // order above.
  EXPECT_EQ(canonical_json_bytes(map).value(),
            R"({"browser.automate":false,"process.exec_host":true,"process.exec_sandboxed":true})");
  const auto bad = json::from_text<CapabilityMap<bool>>(R"({"process.exec":true})");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("unknown variant `process.exec`"))
      << bad.error().message;
}

TEST(DataEgressMode, NamesAndRefusals) {
  const std::pair<DataEgressMode, std::string> names[] = {
      {DataEgressMode::LocalFirst, "local_first"},
      {DataEgressMode::Protected, "protected"},
      {DataEgressMode::Standard, "standard"}};
  for (const auto& [mode, name] : names) {
    EXPECT_EQ(to_string(mode), name);
    EXPECT_EQ(json::to_text(mode).value(), "\"" + name + "\"");
    EXPECT_EQ(json::from_text<DataEgressMode>("\"" + name + "\"").value(), mode);
  }
  for (const char* text : {R"("LOCAL_FIRST")", R"("local-first")", R"("Standard")", R"("")"}) {
    SCOPED_TRACE(text);
    const auto read = json::from_text<DataEgressMode>(text);
    ASSERT_FALSE(read);
    // The tail is compared because the start of the message repeats the refused text.
    EXPECT_TRUE(
        read.error().message.ends_with("expected one of `local_first`, `protected`, `standard`"))
        << read.error().message;
  }
}

}  // namespace
}  // namespace tarno::core
