/*
 * Checks how model records are read: which members are required, which have defaults, and which
 * kinds of number fit each field. Macros supply the required members, and cases add one optional
 * member to them. The last test compares whole records, so defaults are checked along with the
 * values read.
 */
#include "api/records/model.hpp"

#include <gtest/gtest.h>

#include "api_read_cases.hpp"

namespace model_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;

constexpr auto kModel = read_outcome<ModelView>;
constexpr auto kModels = read_list_outcome<ModelView>;

#define MODEL R"("provider":"mistral","model":"m","jurisdiction":"EU")"
// Leaves the object open so that a case can add members; the user must close it, either with "}"
// or at the end of the added text.
#define FULL_MODEL "{" MODEL R"(,"owner_is_eu":true)"

// Prices may be left out but not null. Token counts must be written as integers, so 131072.0 is
// refused. 18446744073709551616 is one above the largest u64 and is parsed as floating point,
// which is why the error names that kind. An array may stop after the four required elements.
API_READ_CASES(ModelRead, ReadCase{kModel, FULL_MODEL "}", "ok"},
               ReadCase{kModel, "{" MODEL "}", "missing field `owner_is_eu`"},
               ReadCase{kModel, "{" MODEL R"(,"owner_is_eu":null})",
                        "invalid type: null, expected a boolean"},
               ReadCase{kModel, FULL_MODEL R"(,"input_eur_per_mtok":"2"})",
                        "invalid type: string \"2\", expected f64"},
               ReadCase{kModel, FULL_MODEL R"(,"input_eur_per_mtok":null})",
                        "invalid type: null, expected f64"},
               ReadCase{kModel, FULL_MODEL R"(,"context_tokens":-1})",
                        "invalid value: integer `-1`, expected u64"},
               ReadCase{kModel, FULL_MODEL R"(,"context_tokens":131072.0})",
                        "invalid type: floating point `131072.0`, expected u64"},
               ReadCase{kModel, FULL_MODEL R"(,"context_tokens":18446744073709551616})",
                        "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
               ReadCase{kModel, FULL_MODEL R"(,"other":{"a":[1]},"more":[{}]})", "ok"},
               ReadCase{kModel, R"(["mistral","m","EU",true])", "ok"},
               ReadCase{kModels, "[]", "ok"},
               ReadCase{kModels, "[" FULL_MODEL "}," FULL_MODEL R"(,"byok":1}])",
                        "invalid type: integer `1`, expected a boolean"});

TEST(Model, DefaultsAndNumberKinds) {
  const auto model = read<ModelView>(FULL_MODEL "}");
  // Fields not set here keep the struct's own defaults, and the record read from JSON must agree
  // with them.
  ModelView expected;
  expected.provider = "mistral";
  expected.model = "m";
  expected.jurisdiction = "EU";
  expected.owner_is_eu = true;
  EXPECT_EQ(model, expected);
  // Unlike the prices, `supports_tools` accepts null and treats it as absent.
  EXPECT_EQ(read<ModelView>(FULL_MODEL R"(,"supports_tools":null})"), model);

  const auto priced = read<ModelView>(
      FULL_MODEL
      R"(,"input_eur_per_mtok":2,"output_eur_per_mtok":0.25,"context_tokens":131072,"supports_tools":false})");
  // The document has the integer 2, which a floating point field accepts; the reverse, a fraction
  // form in an integer field, is refused.
  EXPECT_EQ(priced.input_eur_per_mtok, 2.0);
  EXPECT_EQ(priced.output_eur_per_mtok, 0.25);
  EXPECT_EQ(priced.context_tokens, 131072u);
  EXPECT_EQ(priced.supports_tools, false);
  EXPECT_NE(priced, model);
}

}  // namespace model_test

#undef MODEL
#undef FULL_MODEL
