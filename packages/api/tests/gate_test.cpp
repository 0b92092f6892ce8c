/*
 * Checks reading a gate record and writing a gate decision. The record wraps one JSON value that
 * is kept as it came, so only the presence of its key is checked on reading. Decisions are
 * compared byte for byte with their expected bodies.
 */
#include "api/records/gate.hpp"

#include <gtest/gtest.h>

#include "api_read_cases.hpp"

namespace gate_test {

using namespace tarno::api;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;
using api_cases::written;

constexpr auto kGate = read_outcome<GateView>;
constexpr auto kGates = read_list_outcome<GateView>;

// `gate` must be present but may be null, an object or a number, since the record does not look
// inside it. In the second list the key `gates` is only an unknown member, so `gate` is missing
// there.
API_READ_CASES(GateRead, ReadCase{kGate, R"({"gate":null})", "ok"},
               ReadCase{kGate, R"({"id":"g"})", "missing field `gate`"},
               ReadCase{kGate, R"({"gate":{},"gate":{}})", "duplicate field `gate`"},
               ReadCase{kGate, R"({"a":[{"b":1}],"gate":{"status":"pending"},"c":null})", "ok"},
               ReadCase{kGate, R"([{"status":"pending"}])", "ok"},
               ReadCase{kGate, R"("gate")",
                        "invalid type: string \"gate\", expected struct GateView"},
               ReadCase{kGates, R"([])", "ok"},
               ReadCase{kGates, R"([{"gate":1},{"gates":1}])", "missing field `gate`"});

TEST(Gate, GateObjectIsKeptWhole) {
  const auto gate = read<GateView>(
      R"({"gate":{"status":"pending","expires_at_ms":1.5,"b":{"x":[1,2]}},"other":1})");
  // Members come out sorted by name, not in the order read, while nested values and the number 1.5
  // are kept.
  EXPECT_EQ(gate.gate.dump(), R"({"b":{"x":[1,2]},"expires_at_ms":1.5,"status":"pending"})");
  EXPECT_TRUE(read<GateView>(R"({"gate":null})").gate.is_null());
}

TEST(Gate, DecisionBytesInDeclaredOrder) {
  // The reason has three states to keep apart: unset is written as null, and a given text is
  // written as a string even when it has no characters.
  const GateDecisionInput cases[] = {
      {"allow", "once", "ab", "gate:g:1", std::nullopt},
      {"allow", "passage", "ab", "gate:g:2", "fine"},
      {"deny", "once", "ab", "gate:g:3", ""},
  };
  const char* expected[] = {
      R"({"decision":"allow","scope":"once","expected_action_hash":"ab","idempotency_key":"gate:g:1","reason":null})",
      R"({"decision":"allow","scope":"passage","expected_action_hash":"ab","idempotency_key":"gate:g:2","reason":"fine"})",
      R"({"decision":"deny","scope":"once","expected_action_hash":"ab","idempotency_key":"gate:g:3","reason":""})",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(written(cases[i]), expected[i]);
}

}  // namespace gate_test
