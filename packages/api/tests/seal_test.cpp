/*
 * Checks how seal, export and release records are read from JSON text, and how a release request
 * is written out as JSON. A table pairs each input text with its outcome, either "ok" or an error
 * message. The tests after it look at the values a successful read leaves behind, which an "ok"
 * alone would not show.
 */
#include "api/records/seal.hpp"

#include <gtest/gtest.h>

#include "api_read_cases.hpp"

namespace seal_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_outcome;
using api_cases::ReadCase;
using api_cases::written;

constexpr auto kSeal = read_outcome<SealView>;
constexpr auto kExport = read_outcome<PortableSealExportView>;
constexpr auto kRelease = read_outcome<LocalReleaseView>;

// Holds seven members with no outer braces and no closing comma, so the text given to RELEASE must
// begin with its own comma. The pieces are joined as adjacent string literals, which means only a
// literal can be passed.
#define RELEASE_HEAD \
  R"("review_id":"r","handle":"h","action_hash":"a","contract_hash":"c","status":"s","delivery":"delivered","expires_at_ms":1)"
#define RELEASE(rest) "{" RELEASE_HEAD rest "}"

// A release may leave out `category_counts`, but null or a list in its place is refused. In the
// array form the map is the eighth of ten elements, so dropping the last count leaves 9 and fails.
// A count written as 1.0 is refused although its value is whole.
API_READ_CASES(
    SealRead, ReadCase{kSeal, R"({"seal":null})", "ok"},
    ReadCase{kSeal, R"({})", "missing field `seal`"},
    ReadCase{kSeal, R"({"seal":1,"seal":1})", "duplicate field `seal`"},
    ReadCase{kExport, R"({"filename":"f.json","json":"{}"})", "ok"},
    ReadCase{kExport, R"({"filename":"f.json"})", "missing field `json`"},
    ReadCase{kExport, R"({"filename":"f.json","json":{}})", "invalid type: map, expected a string"},
    ReadCase{kRelease, RELEASE(R"(,"value_count":0,"artifact_count":0)"), "ok"},
    ReadCase{kRelease, RELEASE(R"(,"artifact_count":0)"), "missing field `value_count`"},
    ReadCase{kRelease, RELEASE(R"(,"value_count":0,"artifact_count":1.0)"),
             "invalid type: floating point `1.0`, expected u64"},
    ReadCase{kRelease,
             RELEASE(R"(,"value_count":0,"artifact_count":0,"category_counts":{"email":-1})"),
             "invalid value: integer `-1`, expected u64"},
    ReadCase{kRelease, RELEASE(R"(,"value_count":0,"artifact_count":0,"category_counts":null)"),
             "invalid type: null, expected a map"},
    ReadCase{kRelease, RELEASE(R"(,"value_count":0,"artifact_count":0,"category_counts":[])"),
             "invalid type: sequence, expected a map"},
    ReadCase{kRelease, R"(["r","h","a","c","s","d",1,{},0,0])", "ok"},
    ReadCase{kRelease, R"(["r","h","a","c","s","d",1,{},0])",
             "invalid length 9, expected struct LocalReleaseView with 10 elements"});

// A null seal is a present value, unlike a missing one, which is an error. The unknown member `x`
// is skipped, and the nested object comes back unchanged.
TEST(Seal, SealIsKeptWhole) {
  EXPECT_TRUE(read<SealView>(R"({"seal":null})").seal.is_null());
  EXPECT_EQ(read<SealView>(R"({"x":1,"seal":{"manifest":{"change_count":3}}})").seal.dump(),
            R"({"manifest":{"change_count":3}})");
  // The export's text is kept byte for byte, white space included.
  EXPECT_EQ(read<PortableSealExportView>(R"({"filename":"f","json":"{ \"a\" : 1 }\n"})").json,
            "{ \"a\" : 1 }\n");
}

// A repeated key inside the map is no error, unlike a repeated record field: `email` is first 2,
// then 5, and 5 stays. "Zip" comes first because capital letters sort before small ones in byte
// order.
TEST(Seal, CategoryCountsKeepTheLastDuplicateInKeyOrder) {
  EXPECT_TRUE(read<LocalReleaseView>(RELEASE(R"(,"value_count":0,"artifact_count":0)"))
                  .category_counts.empty());
  const auto release = read<LocalReleaseView>(RELEASE(
      R"(,"value_count":7,"artifact_count":1,"category_counts":{"phone":1,"email":2,"Zip":3,"email":5})"));
  using Counts = std::vector<std::pair<std::string, std::uint64_t>>;
  const Counts expected{{"Zip", 3}, {"email", 5}, {"phone", 1}};
  // Copying into a vector of pairs makes the comparison cover the order as well as the contents.
  EXPECT_EQ(Counts(release.category_counts.begin(), release.category_counts.end()), expected);
}

// The quote and the newline must be escaped, while byte 0x7f goes out raw, since JSON only demands
// escapes for control characters below 0x20.
TEST(Seal, ReleaseRequestBytes) {
  EXPECT_EQ(written(LocalReleaseRequestInput{"h", "k"}), R"({"handle":"h","idempotency_key":"k"})");
  EXPECT_EQ(written(LocalReleaseRequestInput{"h\"\n", "\x7f"}),
            "{\"handle\":\"h\\\"\\n\",\"idempotency_key\":\"\x7f\"}");
}

}  // namespace seal_test

#undef RELEASE_HEAD
#undef RELEASE
