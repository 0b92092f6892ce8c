/*
 * Pins down how passages, their events, contracts, plans and policy simulations are read from
 * JSON, and how two input records are written. A table feeds JSON text to a reader per record type
 * and compares the outcome, which is `ok` or the exact error text. The tests after it look at what
 * the table can't show: which C++ value an absent or null member becomes, when two plans count as
 * equal, and the exact text of the output. Macros join adjacent string literals into the JSON, so
 * their arguments have to be literals too.
 */
#include "api/records/passage.hpp"

#include <gtest/gtest.h>

#include "api_read_cases.hpp"

namespace passage_test {

using namespace tarno::api;
namespace json = tarno::json;
using api_cases::read;
using api_cases::read_list_outcome;
using api_cases::read_outcome;
using api_cases::ReadCase;
using api_cases::written;

constexpr auto kPassage = read_outcome<PassageView>;
// Reads a whole JSON array, so that one bad element can be seen to fail the list: the case below
// has a good event on either side of one without `seq`.
constexpr auto kEvents = read_list_outcome<PassageEventView>;
constexpr auto kPassageEvent = read_outcome<PassageEventView>;
constexpr auto kContract = read_outcome<PassageContractView>;
constexpr auto kPlan = read_outcome<PassagePlanView>;
constexpr auto kSimulation = read_outcome<PassagePolicySimulationView>;

#define PASSAGE_HEAD R"("schema_version":1,"id":"p","conversation_id":"c","requester":{"id":"u"})"
// Extra members go straight before the closing brace, so the argument has to begin with a comma or
// be empty. Naming a member that is already there makes a duplicate: `,"id":"p"` gives the second
// `id` that the table expects to be refused.
#define PASSAGE(rest) "{" PASSAGE_HEAD R"(,"state":"draft")" rest "}"
// Here the argument lands in the middle of the object, so it has to end with a comma, the reverse
// of `PASSAGE`. An empty argument leaves `seq` out, and `payload` can ride along after it.
#define EVENT(seq)                     \
  R"({"id":"e","passage_id":"p",)" seq \
  R"("event_type":"step.succeeded","metadata":{},"actor":"a","retention_class":"r","created_at_ms":1})"
#define SIMULATION(rest) \
  R"({"contract_hash":"h","eligible":true,"action_ceiling":3,"authorized_tool_count":2)" rest "}"

// Numbers are tried at the edges of their types: 65535 fits the u16 `schema_version` and 65536
// does not, and 4294967295 is the largest u32. `1.0` is refused for an integer although it has no
// fraction. Unknown keys such as `labels` are skipped. Where both `id` and `state` are missing,
// the error names `id`. A record may also come as an array in field order, but PassageView then
// needs its nulls written out: nine elements pass, six fail.
API_READ_CASES(
    PassageRead, ReadCase{kPassage, PASSAGE(R"(,"labels":{"a":[1]})"), "ok"},
    ReadCase{
        kPassage,
        PASSAGE(
            R"(,"station_owner":null,"current_contract_revision":null,"current_contract_hash":null,"seal_id":null)"),
        "ok"},
    ReadCase{kPassage,
             R"({"schema_version":1,"id":"p","conversation_id":"c","requester":null,"state":"s"})",
             "ok"},
    ReadCase{kPassage, R"({"schema_version":1,"id":"p","conversation_id":"c","state":"s"})",
             "missing field `requester`"},
    ReadCase{kPassage, R"({"schema_version":1,"conversation_id":"c","requester":null})",
             "missing field `id`"},
    ReadCase{kPassage,
             R"({"schema_version":65535,"id":"p","conversation_id":"c","requester":1,"state":"s"})",
             "ok"},
    ReadCase{kPassage,
             R"({"schema_version":65536,"id":"p","conversation_id":"c","requester":1,"state":"s"})",
             "invalid value: integer `65536`, expected u16"},
    ReadCase{kPassage,
             R"({"schema_version":-1,"id":"p","conversation_id":"c","requester":1,"state":"s"})",
             "invalid value: integer `-1`, expected u16"},
    ReadCase{kPassage, PASSAGE(R"(,"current_contract_revision":4294967295)"), "ok"},
    ReadCase{kPassage, PASSAGE(R"(,"current_contract_revision":4294967296)"),
             "invalid value: integer `4294967296`, expected u32"},
    ReadCase{kPassage, PASSAGE(R"(,"id":"p")"), "duplicate field `id`"},
    ReadCase{kPassage, R"([1,"p","c",{"id":"u"},null,"draft",null,null,null])", "ok"},
    ReadCase{kPassage, R"([1,"p","c",{"id":"u"},null,"draft"])",
             "invalid length 6, expected struct PassageView with 9 elements"},
    ReadCase{kPassageEvent, EVENT(R"("seq":-5,)"), "ok"},
    ReadCase{kPassageEvent, EVENT(R"("seq":1,"payload":null,)"), "ok"},
    ReadCase{
        kPassageEvent,
        R"({"id":"e","passage_id":"p","seq":1,"event_type":"t","metadata":null,"retention_class":"r","created_at_ms":1})",
        "missing field `actor`"},
    ReadCase{kEvents, "[" EVENT(R"("seq":1,)") "," EVENT("") "," EVENT(R"("seq":3,)") "]",
             "missing field `seq`"},
    ReadCase{kPassageEvent, EVENT(R"("seq":1.0,)"),
             "invalid type: floating point `1.0`, expected i64"},
    ReadCase{kContract, R"({"contract":{"revision":1},"author":null})", "ok"},
    ReadCase{kContract, R"({"contract":{}})", "missing field `author`"},
    ReadCase{kContract, R"({"contract":{},"author":{},"accepted_at_ms":1.5})",
             "invalid type: floating point `1.5`, expected i64"},
    ReadCase{
        kPlan,
        R"({"contract_hash":"c","plan_hash":"p","plan":null,"proposed_by_model":"m","provider_family":"f"})",
        "ok"},
    ReadCase{kPlan, R"({"contract_hash":"c","plan_hash":"p","plan":{},"proposed_by_model":"m"})",
             "missing field `provider_family`"},
    ReadCase{kSimulation, SIMULATION(""), "ok"},
    ReadCase{kSimulation, SIMULATION(R"(,"warnings":null)"),
             "invalid type: null, expected a sequence"},
    ReadCase{kSimulation,
             SIMULATION(R"(,"token_ceiling":null,"cost_ceiling_microunits":18446744073709551615)"),
             "ok"},
    ReadCase{kSimulation, SIMULATION(R"(,"action_ceiling":1)"), "duplicate field `action_ceiling`"},
    ReadCase{kSimulation, R"({"contract_hash":"h","eligible":true,"authorized_tool_count":2})",
             "missing field `action_ceiling`"});

TEST(Passage, OptionalFieldsAbsentOrNullAreNone) {
  const auto absent = read<PassageView>(PASSAGE(""));
  EXPECT_FALSE(absent.station_owner || absent.current_contract_revision ||
               absent.current_contract_hash || absent.seal_id);
  EXPECT_EQ(
      read<PassageView>(PASSAGE(
          R"(,"station_owner":null,"current_contract_revision":null,"current_contract_hash":null,"seal_id":null)")),
      absent);
  // The array form has to give the same value as the object form. Its fifth element is an optional
  // that sits before `state`, so the order of the fields is part of the format.
  EXPECT_EQ(read<PassageView>(R"([1,"p","c",{"id":"u"},null,"draft",null,null,null])"), absent);

  // `requester` is required but may hold any JSON value, so an explicit null is kept as a JSON
  // null, while leaving the key out is an error in the table above.
  const auto null_requester = read<PassageView>(
      R"({"schema_version":1,"id":"p","conversation_id":"c","requester":null,"state":"s"})");
  EXPECT_TRUE(null_requester.requester.is_null());

  // The same null ends up differently in two members: the optional `payload` becomes empty, while
  // the required `metadata` holds a JSON null.
  const auto event = read<PassageEventView>(
      R"({"id":"e","passage_id":"p","seq":1,"event_type":"t","payload":null,"metadata":null,"actor":null,"retention_class":"r","created_at_ms":1})");
  EXPECT_FALSE(event.payload.has_value());
  EXPECT_TRUE(event.metadata.is_null());
  EXPECT_EQ(read<PassageEventView>(EVENT(R"("seq":1,"payload":{"x":1},)")).payload->dump(),
            R"({"x":1})");

  const auto contract = read<PassageContractView>(R"({"contract":{"revision":1},"author":null})");
  EXPECT_FALSE(contract.accepted_by_user_id || contract.accepted_at_ms);

  const auto simulation = read<PassagePolicySimulationView>(SIMULATION(""));
  // An absent list reads as empty, yet a null one is refused, as the `warnings` case in the table
  // shows. The two ceilings accept both forms.
  EXPECT_TRUE(simulation.missing_flags.empty() && simulation.missing_capabilities.empty() &&
              simulation.missing_gates.empty() && simulation.data_flow_conflicts.empty() &&
              simulation.warnings.empty());
  EXPECT_FALSE(simulation.token_ceiling || simulation.cost_ceiling_microunits);
}

TEST(Passage, PlanEqualityIgnoresMemberOrderButNotNumberKind) {
  // Builds a plan record around a JSON body. The hash is a parameter so that two records can
  // differ in `plan_hash` alone while the body stays the same.
  const auto plan = [](const char* body, const char* hash = "p") {
    return read<PassagePlanView>(std::string(R"({"contract_hash":"c","plan_hash":")") + hash +
                                 R"(","proposed_by_model":"m","provider_family":"f","plan":)" +
                                 body + "}");
  };
  const auto base =
      plan(R"({"steps":[{"seq":1,"kind":"tool","input":{"tool":"fs.read","a":true}}]})");
  EXPECT_EQ(base,
            plan(R"({"steps":[{"input":{"a":true,"tool":"fs.read"},"kind":"tool","seq":1}]})"));
  // `1` and `1.0` are different kinds of JSON number, so the plans differ even though the values
  // are equal.
  EXPECT_NE(base,
            plan(R"({"steps":[{"seq":1.0,"kind":"tool","input":{"tool":"fs.read","a":true}}]})"));
  EXPECT_NE(base, plan(R"({"steps":[{"seq":1,"kind":"tool","input":{"tool":"fs.read","a":true}}]})",
                       "q"));
  EXPECT_NE(base, plan(R"({"steps":[]})"));
}

TEST(Passage, InputsWriteEveryKeyInOrder) {
  EXPECT_EQ(written(NewPassageView{"c1", "k1"}),
            R"({"conversation_id":"c1","idempotency_key":"k1"})");
  // The empty summary and the missing hash are both written out, as `""` and `null`; no key is
  // dropped for lack of a value.
  HumanVerificationInput input{"ch", "crit", "pass", "", std::nullopt, "human-verification:17"};
  EXPECT_EQ(
      written(input),
      R"({"contract_hash":"ch","criterion_id":"crit","outcome":"pass","summary":"","evidence_hash":null,"idempotency_key":"human-verification:17"})");
  input.outcome = "fail";
  input.summary = "q\"\\\b\t\n\f\r\x01\x1f é/";
  input.evidence_hash = "ev";
  EXPECT_EQ(
      written(input),
      R"({"contract_hash":"ch","criterion_id":"crit","outcome":"fail","summary":"q\"\\\b\t\n\f\r\u0001\u001f é/","evidence_hash":"ev","idempotency_key":"human-verification:17"})");
}

}  // namespace passage_test

#undef PASSAGE_HEAD
#undef PASSAGE
#undef EVENT
#undef SIMULATION
