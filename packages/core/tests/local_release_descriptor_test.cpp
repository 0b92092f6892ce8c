/*
 * Pins the validation, media type lookup, JSON form and equality of LocalReleaseDescriptor. The
 * validation table applies each change to a fresh descriptor() fixture and compares the exact
 * error, with boundary values on both sides of the limits and double faults that fix the order of
 * checks. The JSON test shows that reading is lenient and does not validate, so a caller must run
 * validate on a descriptor it has read.
 */
#include "core/local_release/local_release_descriptor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"
#include "local_release_fixtures.hpp"

namespace tarno::core::local_release_fixtures {
namespace {

using Descriptor = LocalReleaseDescriptor;

// One table row: change edits a valid descriptor in place, and name labels the trace when the row
// fails.
struct Case {
  std::string name;
  std::function<void(Descriptor&)> change;
  std::optional<DomainError> error;  // none: valid
};

// Builds n artifacts that pass validation one by one, so a refusal can come only from their
// number. Labels count from 1 because artifact-0 is refused, and the size is 1 because zero is
// refused; the media type is left unset.
std::vector<LocalReleaseArtifactMetadata> artifacts(std::size_t n) {
  std::vector<LocalReleaseArtifactMetadata> out;
  for (std::size_t i = 1; i <= n; ++i) out.push_back({"artifact-" + std::to_string(i), {}, 1});
  return out;
}

TEST(LocalReleaseDescriptor, ValidationTable) {
  const auto bad_handle = DomainError::invalid_encoding("local release handle");
  const auto bad_label = DomainError::invalid_encoding("local release artifact label");
  const auto bad_window = DomainError::invalid_time_range("local release descriptor");
  const auto bad_preview = DomainError::parent_mismatch("local release preview",
                                                        "bounded category and artifact metadata");
  // Makes a change that leaves a single artifact with the given label and otherwise valid members.
  // The text is captured by value because the returned lambda outlives the parameter. A label
  // needs the lower-case prefix and then a number from 1 to 4294967295; leading zeros and a plus
  // sign are accepted.
  const auto label = [](std::string text) {
    return [text](Descriptor& d) { d.artifacts = {{text, {}, 1}}; };
  };
  // Sections follow the order in which validate checks: handle, ids, output metadata, time window,
  // preview bounds, categories, artifacts. Within a text field, blankness is tested before length,
  // so 200 spaces give the empty error and not the length error. Limits count the prefix: lr_ plus
  // 93 characters is exactly 96 bytes.
  const std::vector<Case> cases = {
      {"valid", [](Descriptor&) {}, std::nullopt},
      // handle
      {"prefix and one letter", [](Descriptor& d) { d.handle = "lr_a"; }, std::nullopt},
      {"prefix alone", [](Descriptor& d) { d.handle = "lr_"; }, bad_handle},
      {"capital prefix", [](Descriptor& d) { d.handle = "LR_a"; }, bad_handle},
      {"hyphen for underscore", [](Descriptor& d) { d.handle = "lr-a"; }, bad_handle},
      {"dot", [](Descriptor& d) { d.handle = "lr_a.b"; }, bad_handle},
      {"space", [](Descriptor& d) { d.handle = "lr_a b"; }, bad_handle},
      {"trailing space", [](Descriptor& d) { d.handle = "lr_a "; }, bad_handle},
      {"96 bytes", [](Descriptor& d) { d.handle = "lr_" + std::string(93, 'x'); }, std::nullopt},
      {"97 bytes", [](Descriptor& d) { d.handle = "lr_" + std::string(94, 'x'); },
       DomainError::field_too_long("local release handle", 96)},
      {"only spaces", [](Descriptor& d) { d.handle = std::string(200, ' '); },
       DomainError::empty_field("local release handle")},
      {"bad handle before nil station",
       [](Descriptor& d) {
         // Both members are wrong; the handle error must win.
         d.handle = "x";
         d.station_id = {};
       },
       bad_handle},
      // ids and output metadata
      {"nil station", [](Descriptor& d) { d.station_id = {}; },
       DomainError::nil_id("local release station")},
      {"nil passage before zero values",
       [](Descriptor& d) {
         // The ids are checked before the output metadata, so the zero count goes unreported.
         d.passage_id = {};
         d.value_count = 0;
       },
       DomainError::nil_id("local release passage")},
      {"nil action", [](Descriptor& d) { d.action_id = {}; },
       DomainError::nil_id("local release action")},
      {"zero values", [](Descriptor& d) { d.value_count = 0; },
       DomainError::nil_id("local release output metadata")},
      {"zero size", [](Descriptor& d) { d.output_size_bytes = 0; },
       DomainError::nil_id("local release output metadata")},
      {"largest size", [](Descriptor& d) { d.output_size_bytes = 1048576; }, std::nullopt},
      {"size over", [](Descriptor& d) { d.output_size_bytes = 1048577; },
       DomainError::resource_limit_exceeded("local_release_output_bytes", 1048576)},
      // window
      {"window 900000", [](Descriptor& d) { d.expires_at_ms = d.created_at_ms + 900000; },
       std::nullopt},
      {"window 900001", [](Descriptor& d) { d.expires_at_ms = d.created_at_ms + 900001; },
       bad_window},
      {"equal instants", [](Descriptor& d) { d.expires_at_ms = d.created_at_ms; }, bad_window},
      {"expiry first", [](Descriptor& d) { d.expires_at_ms = d.created_at_ms - 1; }, bad_window},
      {"created 0",
       [](Descriptor& d) {
         // The window of 1000 ms would be fine by itself; the creation time of 0 is what gets
         // refused.
         d.created_at_ms = 0;
         d.expires_at_ms = 1000;
       },
       bad_window},
      {"difference saturates",
       [](Descriptor& d) {
         // The exact difference, INT64_MIN minus 1, does not fit in 64 bits, and plain signed
         // subtraction would be undefined behaviour. The ordinary window error is expected
         // instead.
         d.created_at_ms = 1;
         d.expires_at_ms = INT64_MIN;
       },
       bad_window},
      // preview bounds
      {"no categories before bad category",
       [](Descriptor& d) {
         // An empty category map is reported before the artifact, which has both a bad label and a
         // zero size.
         d.category_counts.clear();
         d.artifacts = {{"bad", {}, 0}};
       },
       bad_preview},
      {"64 artifacts", [](Descriptor& d) { d.artifacts = artifacts(64); }, std::nullopt},
      {"65 artifacts before bad category",
       [](Descriptor& d) {
         // The artifact count is tested before any category name, so the empty name does not show
         // up as an empty-field error.
         d.artifacts = artifacts(65);
         d.category_counts = {{"", 1}};
       },
       bad_preview},
      // categories
      {"category 128 bytes",
       [](Descriptor& d) {
         // This stays valid although the fixture's value_count is 3 and the single category counts
         // 1: validate does not require the counts to add up to value_count.
         d.category_counts = {{std::string(128, 'c'), 1}};
       },
       std::nullopt},
      {"category 129 bytes",
       [](Descriptor& d) {
         d.category_counts = {{std::string(129, 'c'), 1}};
       },
       DomainError::field_too_long("local release category", 128)},
      {"category zero count",
       [](Descriptor& d) {
         // A zero count is reported with the nil_id error, as are zero sizes and a zero
         // value_count.
         d.category_counts = {{"email", 0}};
       },
       DomainError::nil_id("local release category count")},
      {"first bad category by name",
       [](Descriptor& d) {
         // Categories are checked in name order, not in the order written here. A space sorts
         // before b, so the blank name is reported and the zero count of b is not reached.
         d.category_counts = {{"b", 0}, {" ", 1}};
       },
       DomainError::empty_field("local release category")},
      // artifacts
      {"label largest u32", label("artifact-4294967295"), std::nullopt},
      {"label leading zeros", label("artifact-007"), std::nullopt},
      {"label plus", label("artifact-+5"), std::nullopt},
      {"label bare prefix", label("artifact-"), bad_label},
      {"label zero", label("artifact-0"), bad_label},
      {"label plus alone", label("artifact-+"), bad_label},
      {"label minus alone", label("artifact--"), bad_label},
      {"label negative", label("artifact--1"), bad_label},
      {"label over u32", label("artifact-4294967296"), bad_label},
      {"label capitals", label("ARTIFACT-1"), bad_label},
      {"label trailing space", label("artifact-1 "), bad_label},
      {"label 65 bytes", label("artifact-" + std::string(56, '1')),
       DomainError::field_too_long("local release artifact label", 64)},
      {"label blank", label("  "), DomainError::empty_field("local release artifact label")},
      {"size zero", [](Descriptor& d) { d.artifacts[1].size_bytes = 0; },
       DomainError::nil_id("local release artifact size")},
      {"media type capitals", [](Descriptor& d) { d.artifacts[0].media_type = "IMAGE/PNG"; },
       DomainError::invalid_encoding("local release artifact media type")},
      {"media type unlisted", [](Descriptor& d) { d.artifacts[0].media_type = "image/bmp"; },
       DomainError::invalid_encoding("local release artifact media type")},
      {"media type leading space", [](Descriptor& d) { d.artifacts[0].media_type = " image/png"; },
       DomainError::invalid_encoding("local release artifact media type")},
      {"media type empty", [](Descriptor& d) { d.artifacts[0].media_type = ""; },
       DomainError::invalid_encoding("local release artifact media type")},
      {"repeated label", [](Descriptor& d) { d.artifacts[1].label = "artifact-1"; },
       DomainError::duplicate("local release artifact label")},
      {"labels 1 and 01", [](Descriptor& d) { d.artifacts[1].label = "artifact-01"; },
       std::nullopt},
      {"invalid repeat reports its own error",
       [](Descriptor& d) {
         // An artifact's own members are checked before its label is compared with earlier ones,
         // so the zero size wins over the duplicate. Duplicates are compared as text, which is why
         // the row above accepts artifact-1 beside artifact-01.
         d.artifacts[1].label = "artifact-1";
         d.artifacts[1].size_bytes = 0;
       },
       DomainError::nil_id("local release artifact size")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changes edit the descriptor in place, so each row starts from a new fixture.
    auto d = descriptor();
    c.change(d);
    const auto result = d.validate();
    if (c.error)
      EXPECT_EQ(result.error(), *c.error);
    else
      EXPECT_TRUE(result) << result.error();
  }
}

// The lookup returns the lower-case listed type, or nothing. It is more lenient than validate,
// which refuses IMAGE/PNG, so a type has to be put through the lookup before it is stored in a
// descriptor.
TEST(LocalReleaseDescriptor, MediaTypeLookupFoldsAsciiCapitalsOnly) {
  EXPECT_EQ(canonical_local_release_media_type("image/png"), "image/png");
  EXPECT_EQ(canonical_local_release_media_type("Image/PNG"), "image/png");
  EXPECT_EQ(canonical_local_release_media_type("video/WEBM"), "video/webm");
  EXPECT_EQ(canonical_local_release_media_type("application/json"), "application/json");
  // Spaces are not trimmed, and an unlisted type gives no result even when it is well formed.
  for (const std::string_view other :
       {"image/bmp", " image/png", "image/png ", "", "image/p\xC3\xA9"})
    EXPECT_EQ(canonical_local_release_media_type(other), std::nullopt) << other;
}

TEST(LocalReleaseDescriptor, JsonForm) {
  const auto d = descriptor();
  const auto text = json::to_text(d).value();
  // Members come out in a fixed order that is not alphabetical, unlike the canonical JSON used for
  // hashing. An unset media type is written as null rather than left out.
  const std::string expected =
      R"({"handle":"lr_abc-DEF_9","station_id":"00000000-0000-0000-0000-000000000001",)"
      R"("passage_id":"00000000-0000-0000-0000-000000000002",)"
      R"("action_id":"00000000-0000-0000-0000-000000000003","contract_hash":")" +
      hash_of("contract").to_hex() + R"(","action_hash":")" + hash_of("action").to_hex() +
      R"(","output_commitment":")" + hash_of("commitment").to_hex() +
      R"(","category_counts":{"email":2,"phone":1},"value_count":3,"output_size_bytes":120,)"
      R"("artifacts":[{"label":"artifact-1","media_type":"image/png","size_bytes":2048},)"
      R"({"label":"artifact-2","media_type":null,"size_bytes":10}],)"
      R"("created_at_ms":1700000000000,"expires_at_ms":1700000600000})";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(json::from_text<Descriptor>(text).value(), d);

  // Reading skips other members, takes a missing media type as none, and does not validate.
  std::string loose = text;
  // The removed text is 18 characters long, comma included. Only the second artifact has a null
  // media type, so the search lands there, and that artifact ends up with an unknown member and no
  // media type.
  loose.replace(loose.find(R"("media_type":null,)"), 18, R"("extra":[1],)");
  // The first match is the station id; 36 is the length of a hyphenated UUID. It becomes nil,
  // which reading accepts and validate then refuses.
  loose.replace(loose.find("00000000-0000-0000-0000-000000000001"), 36,
                "00000000-0000-0000-0000-000000000000");
  const auto read = json::from_text<Descriptor>(loose).value();
  EXPECT_EQ(read.artifacts[1].media_type, std::nullopt);
  EXPECT_EQ(read.validate().error(), DomainError::nil_id("local release station"));

  std::string missing = text;
  // expires_at_ms is the last member, so erasing from its comma to the end also drops the closing
  // brace, which the next line puts back. Unlike the media type, this member is required when
  // reading.
  missing.erase(missing.find(R"(,"expires_at_ms")"));
  missing += "}";
  EXPECT_EQ(json::from_text<Descriptor>(missing).error().message, "missing field `expires_at_ms`");
}

TEST(LocalReleaseDescriptor, EqualityCoversMediaTypeAndCounts) {
  auto other = descriptor();
  // The fixture leaves this media type unset, so the comparison is between no value and a value.
  other.artifacts[1].media_type = "text/plain";
  EXPECT_NE(other, descriptor());
  // Starting again from the fixture makes the second inequality depend on the category count
  // alone.
  other = descriptor();
  other.category_counts["phone"] = 2;
  EXPECT_NE(other, descriptor());
}

}  // namespace
}  // namespace tarno::core::local_release_fixtures
