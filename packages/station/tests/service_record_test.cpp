/*
 * Checks signed service records in memory: signing, verifying, the text form, moves between states
 * and the choice of the next time. body_in builds a body that is valid for its state and signed_in
 * signs it under a fixed key; a test then changes one thing and compares the error kind. The kinds
 * also pin the order of checks, since version and shape errors are reported before a wrong tag.
 * Parsing takes no key, so a record read from text still has to pass verify.
 */
#include "station/managed_service/service_record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "station/managed_service/record_time.hpp"

namespace tarno::station::managed_service {
namespace {

using Kind = ManagedServiceErrorKind;
using State = ServiceRecordState;
using background_service::ServicePlatform;

// The bytes count up from first: key_of(0) is 00 to 1f and key_of(1) is 01 to 20, so the two
// differ at every position. The cast wraps values past 255.
ServiceRecordKey key_of(std::uint8_t first) {
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return ServiceRecordKey(bytes);
}

core::ContentHash hash_of(std::string_view text) {
  return core::ContentHash::digest(text);
}

ServiceRecordBody body_in(State state) {
  ServiceRecordBody body;
  // Other tests depend on these values: the transition test expects 7 to become 8, and the
  // reordered file text spells out revision 7 and pid 4242.
  body.revision = 7;
  // A fixed id, because tests build the same record twice and compare the two.
  body.station_id = core::StationId::from_str("0f6b3a52-8a4e-4d0c-9d59-2f1e6a0b7c11").value();
  body.platform = ServicePlatform::SystemdUserService;
  // Each hash has its own text, so a mix-up of two fields shows up as a difference.
  body.owner_binding_hash = hash_of("owner");
  body.config_hash = hash_of("config");
  body.origin_hash = hash_of("origin");
  body.receipt_hash = hash_of("receipt");
  body.executable_hash = hash_of("executable");
  body.definition_hash = hash_of("definition");
  body.state = state;
  body.updated_at_ms = 1'700'000'000'000;
  // Running is refused without a pid and Failed without an error code. The other states get
  // neither, since the shape check turns down a pid on Starting and a code on Stopped.
  if (state == State::Running) body.pid = 4242;
  if (state == State::Failed) body.error_code = "unclean_shutdown";
  return body;
}

// Signing the same body with the same key gives an equal record, which lets a test rebuild the
// original and compare.
SignedServiceRecord signed_in(State state, const ServiceRecordKey& key = key_of(0)) {
  return SignedServiceRecord::sign(key, body_in(state)).value();
}

std::optional<Kind> verify_kind(const SignedServiceRecord& record,
                                const ServiceRecordKey& key = key_of(0)) {
  const auto verified = record.verify(key);
  return verified ? std::nullopt : std::optional(verified.error().kind);
}

// Changes the lowest bit of one byte in a copy, the smallest change a hash can have. The index
// must be from 0 to 31; the default is the last byte.
core::ContentHash flip(core::ContentHash hash, std::size_t byte = 31) {
  auto bytes = hash.bytes();
  bytes[byte] ^= 0x01;
  return core::ContentHash(bytes);
}

// Fixed expected values catch a change that a round trip would miss: if a label lost its zero
// byte, signing and verifying would still agree with each other.
TEST(ServiceRecordKeyedHash, LabelIncludesItsZeroByte) {
  // HMAC-SHA-256 over "tarno.managed-service.owner.v1\0" + " owner ", and the record label
  // over "{}", under the key 00 01 … 1f; computed independently.
  EXPECT_EQ(keyed_hash(key_of(0), kOwnerLabel, " owner ")->to_hex(),
            "67a316924d243b56003d4e4b97d4a640e198271f2afc44218d9c8d01ad236663");
  EXPECT_EQ(keyed_hash(key_of(0), kRecordLabel, "{}")->to_hex(),
            "4356aa8844e5dc4708a3a2ded03c38096fcada385479d6045d4c4475612621c6");
}

TEST(ServiceRecord, SignedRecordVerifiesAndRoundTripsThroughItsFileText) {
  // Running has a pid, Failed has a code and the other two have neither, so the optional members
  // are tried both set and null.
  for (const auto state : {State::Authorized, State::Running, State::Failed, State::Removed}) {
    const auto record = signed_in(state);
    EXPECT_EQ(verify_kind(record), std::nullopt);
    const auto text = record_text(record).value();
    const auto back = parse_record(text).value();
    EXPECT_EQ(back, record);
    EXPECT_EQ(verify_kind(back), std::nullopt);
  }
  const auto text = record_text(signed_in(State::Stopped)).value();
  // The first 27 characters are {"body":{ with 9 and "schema_version":1 with 18, which fixes that
  // the body and its version come first.
  EXPECT_EQ(text.substr(0, 27), R"({"body":{"schema_version":1)");
  // Stopped has neither pid nor code, and both must be written as null rather than left out. The
  // match also fixes the member order up to the tag.
  EXPECT_NE(
      text.find(
          R"("pid":null,"updated_at_ms":1700000000000,"error_code":null},"authentication_tag":")"),
      std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
}

// base is the state the record is validly signed in before change is applied, chosen so that the
// changed field has a meaning there.
struct Tampering {
  const char* name;
  State base;
  std::function<void(SignedServiceRecord&)> change;
  Kind expected;
};

// Named in test listings by the case's name, not its bytes.
void PrintTo(const Tampering& c, std::ostream* out) {
  *out << c.name;
}

class TamperedRecord : public ::testing::TestWithParam<Tampering> {};

TEST_P(TamperedRecord, IsRefused) {
  const auto& c = GetParam();
  auto record = signed_in(c.base);
  // The tag is not renewed, except in the row that signs again with another key.
  c.change(record);
  EXPECT_EQ(verify_kind(record), c.expected);
  // Nor may a tampered record be moved forward.
  const auto next = record.transition(key_of(0), State::Failed, std::nullopt,
                                      "runner_runtime_failed", record.body.updated_at_ms + 1);
  // The old record is checked before a new one is signed; otherwise the new tag would vouch for
  // the changed content.
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().kind, c.expected);
}

// Expected where the changed body still has a valid shape, so that the tag is what no longer fits.
const Kind kForged = Kind::RecordAuthenticationFailed;

// The expected kind depends on whether the change breaks a shape rule. Raising the revision from 7
// to 8 keeps the shape and fails at the tag, while setting it to 0 is refused as a shape before
// that.
INSTANTIATE_TEST_SUITE_P(
    EachFieldAndTheTag, TamperedRecord,
    ::testing::Values(
        Tampering{"schema_version", State::Running, [](auto& r) { r.body.schema_version = 2; },
                  Kind::UnsupportedRecordVersion},
        Tampering{"revision", State::Running, [](auto& r) { ++r.body.revision; }, kForged},
        Tampering{"revision_zero", State::Running, [](auto& r) { r.body.revision = 0; },
                  Kind::InvalidRecordShape},
        Tampering{"station_id", State::Running,
                  [](auto& r) { r.body.station_id = core::StationId::new_v4(); }, kForged},
        Tampering{"platform", State::Running,
                  [](auto& r) { r.body.platform = ServicePlatform::LaunchdUserAgent; }, kForged},
        Tampering{"owner_binding_hash", State::Running,
                  [](auto& r) { r.body.owner_binding_hash = flip(r.body.owner_binding_hash); },
                  kForged},
        Tampering{"config_hash", State::Running,
                  [](auto& r) { r.body.config_hash = flip(r.body.config_hash, 0); }, kForged},
        Tampering{"origin_hash", State::Running,
                  [](auto& r) { r.body.origin_hash = flip(r.body.origin_hash); }, kForged},
        Tampering{"receipt_hash", State::Running,
                  [](auto& r) { r.body.receipt_hash = flip(r.body.receipt_hash); }, kForged},
        Tampering{"executable_hash", State::Running,
                  [](auto& r) { r.body.executable_hash = flip(r.body.executable_hash); }, kForged},
        Tampering{"definition_hash", State::Running,
                  [](auto& r) { r.body.definition_hash = flip(r.body.definition_hash); }, kForged},
        Tampering{"state", State::Stopped, [](auto& r) { r.body.state = State::Installed; },
                  kForged},
        Tampering{"state_to_running_with_pid", State::Stopped,
                  [](auto& r) {
                    // Both fields change together: Running without a pid would already fail as a
                    // shape, and the tag would not be put to the test.
                    r.body.state = State::Running;
                    r.body.pid = 1;
                  },
                  kForged},
        Tampering{"pid", State::Running, [](auto& r) { r.body.pid = 4243; }, kForged},
        Tampering{"pid_zero", State::Running, [](auto& r) { r.body.pid = 0; },
                  Kind::InvalidRecordShape},
        Tampering{"pid_removed", State::Running, [](auto& r) { r.body.pid.reset(); },
                  Kind::InvalidRecordShape},
        Tampering{"updated_at_ms", State::Running, [](auto& r) { ++r.body.updated_at_ms; },
                  kForged},
        Tampering{"updated_at_ms_zero", State::Running, [](auto& r) { r.body.updated_at_ms = 0; },
                  Kind::InvalidRecordShape},
        Tampering{"error_code", State::Failed,
                  [](auto& r) { r.body.error_code = "interrupted_start"; }, kForged},
        Tampering{"error_code_unsafe", State::Failed,
                  [](auto& r) { r.body.error_code = "Unclean-shutdown"; },
                  Kind::InvalidRecordShape},
        Tampering{"error_code_on_stopped", State::Stopped,
                  [](auto& r) { r.body.error_code = "unclean_shutdown"; },
                  Kind::InvalidRecordShape},
        Tampering{"tag_last_bit", State::Running,
                  [](auto& r) { r.authentication_tag = flip(r.authentication_tag); }, kForged},
        Tampering{"tag_first_byte", State::Running,
                  [](auto& r) { r.authentication_tag = flip(r.authentication_tag, 0); }, kForged},
        Tampering{"tag_zero", State::Running,
                  [](auto& r) { r.authentication_tag = core::ContentHash(); }, kForged},
        Tampering{"tag_of_another_key", State::Running,
                  [](auto& r) { r = signed_in(r.body.state, key_of(1)); }, kForged}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds because the text ends with its closing brace and no newline, so each shorter prefix, the
// empty one included, is incomplete JSON.
TEST(ServiceRecordFile, EveryTruncationFailsToParse) {
  const auto text = record_text(signed_in(State::Failed)).value();
  for (std::size_t length = 0; length < text.size(); ++length)
    EXPECT_FALSE(parse_record(text.substr(0, length))) << "length " << length;
}

TEST(ServiceRecordFile, LayoutAndDigitCaseDoNotMatterButOneDigitDoes) {
  const auto record = signed_in(State::Running);
  const auto text = record_text(record).value();
  const auto tag_hex = record.authentication_tag.to_hex();

  std::string upper = text;
  const auto at = upper.find(tag_hex);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (std::size_t i = 0; i < tag_hex.size(); ++i)
    upper[at + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[at + i])));
  EXPECT_EQ(verify_kind(parse_record(upper).value()), std::nullopt);

  // Members reordered and indented, an unknown member, absent rather than null optionals.
  const auto b = record.body;
  // The tag covers the values and not the bytes of the file, so order, spacing and the unknown
  // "extra" leave it valid. error_code is absent here and must read as null.
  const std::string reordered = "{\n  \"authentication_tag\": \"" + tag_hex +
                                "\",\n  \"body\": {\n"
                                "    \"state\": \"running\", \"pid\": 4242, \"extra\": [1, 2],\n"
                                "    \"updated_at_ms\": " +
                                std::to_string(b.updated_at_ms) +
                                ",\n"
                                "    \"definition_hash\": \"" +
                                b.definition_hash.to_hex() +
                                "\",\n"
                                "    \"executable_hash\": \"" +
                                b.executable_hash.to_hex() +
                                "\",\n"
                                "    \"receipt_hash\": \"" +
                                b.receipt_hash.to_hex() +
                                "\",\n"
                                "    \"origin_hash\": \"" +
                                b.origin_hash.to_hex() +
                                "\",\n"
                                "    \"config_hash\": \"" +
                                b.config_hash.to_hex() +
                                "\",\n"
                                "    \"owner_binding_hash\": \"" +
                                b.owner_binding_hash.to_hex() +
                                "\",\n"
                                "    \"platform\": \"systemd_user_service\",\n"
                                "    \"station_id\": \"" +
                                b.station_id.to_string() +
                                "\",\n"
                                "    \"revision\": 7, \"schema_version\": 1\n  }\n}\n";
  EXPECT_EQ(verify_kind(parse_record(reordered).value()), std::nullopt);

  std::string one_digit = text;
  const auto config = one_digit.find(b.config_hash.to_hex());
  // The replacement is again a hex digit and always a different one: 0 becomes 1, anything else
  // becomes 0. The text therefore still parses, and the error appears in verify.
  one_digit[config + 10] = one_digit[config + 10] == '0' ? '1' : '0';
  EXPECT_EQ(verify_kind(parse_record(one_digit).value()), kForged);
}

TEST(ServiceRecordFile, MalformedFilesAreJsonErrors) {
  const auto text = record_text(signed_in(State::Running)).value();
  // Cuts from the quoted name through the next comma, so "revision":7, loses 13 characters and the
  // rest stays valid JSON. This works only for a member that is present, is followed by another
  // and has no comma in its value.
  auto without = [&](std::string_view member) {
    auto copy = text;
    const auto at = copy.find("\"" + std::string(member) + "\":");
    const auto end = copy.find(',', at);
    copy.erase(at, end - at + 1);
    return copy;
  };
  for (const auto* member : {"revision", "station_id", "state", "updated_at_ms", "config_hash"}) {
    const auto parsed = parse_record(without(member));
    ASSERT_FALSE(parsed) << member;
    EXPECT_EQ(parsed.error().kind, Kind::Json);
  }
  // pid and error_code may be left out.
  auto stopped = record_text(signed_in(State::Stopped)).value();
  // 11 is the length of "pid":null, with its comma. The record still verifies because an absent
  // pid equals a null one.
  stopped.erase(stopped.find("\"pid\":null,"), 11);
  EXPECT_EQ(verify_kind(parse_record(stopped).value()), std::nullopt);

  // Position 9 is just after {"body":{, so revision appears twice with the same value; a repeated
  // member is refused even when both agree.
  const auto repeated = std::string(text).insert(9, R"("revision":7,)");
  EXPECT_FALSE(parse_record(repeated));
  EXPECT_FALSE(parse_record(text + "x"));
  // The array is valid JSON, so this fails on the kind of the outermost value and not on syntax.
  EXPECT_FALSE(parse_record("[" + text + "]"));
}

TEST(ServiceRecord, SignRefusesBadShapesBeforeTagging) {
  auto body = body_in(State::Running);
  body.schema_version = 2;
  EXPECT_EQ(SignedServiceRecord::sign(key_of(0), body).error().kind,
            Kind::UnsupportedRecordVersion);
  body = body_in(State::Failed);
  // Each code breaks a rule: empty, a digit or underscore in front, a hyphen, a capital, a
  // trailing space.
  for (const auto* code : {"", "1abc", "_abc", "a-b", "aB", "abc "}) {
    body.error_code = code;
    EXPECT_EQ(SignedServiceRecord::sign(key_of(0), body).error().kind, Kind::InvalidRecordShape)
        << code;
  }
  body.error_code = std::nullopt;
  EXPECT_FALSE(SignedServiceRecord::sign(key_of(0), body));
}

TEST(ServiceRecord, SafeErrorCodes) {
  EXPECT_TRUE(is_safe_error_code("unclean_shutdown"));
  EXPECT_TRUE(is_safe_error_code("a"));
  EXPECT_TRUE(is_safe_error_code("a9_"));
  // The limit lies between these two: 64 characters pass and 65 do not.
  EXPECT_TRUE(is_safe_error_code(std::string(64, 'z')));
  EXPECT_FALSE(is_safe_error_code(std::string(65, 'z')));
  EXPECT_FALSE(is_safe_error_code(""));
  EXPECT_FALSE(is_safe_error_code("9a"));
  EXPECT_FALSE(is_safe_error_code("_a"));
  EXPECT_FALSE(is_safe_error_code("a-b"));
  EXPECT_FALSE(is_safe_error_code("aBc"));
}

// Tries all 81 pairs of states.
TEST(ServiceRecordTransition, FollowsTheTableAndLeavesTheOldRecord) {
  const std::array all{State::Authorized, State::Installed, State::Repairing,
                       State::Removing,   State::Starting,  State::Running,
                       State::Stopped,    State::Failed,    State::Removed};
  for (const auto from : all) {
    const auto record = signed_in(from);
    for (const auto to : all) {
      // The pid and the code are what the target state requires, so an illegal move is the only
      // reason left for a refusal.
      const auto pid = to == State::Running ? std::optional<std::uint32_t>(77) : std::nullopt;
      const auto code = to == State::Failed ? std::optional<std::string>("x") : std::nullopt;
      const auto next = record.transition(key_of(0), to, pid, code, record.body.updated_at_ms + 5);
      SCOPED_TRACE(std::string(json_name(from)) + " -> " + std::string(json_name(to)));
      if (!is_allowed_transition(from, to)) {
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().kind, Kind::IllegalRecordTransition);
        continue;
      }
      ASSERT_TRUE(next) << next.error().text();
      EXPECT_EQ(next->body.revision, 8u);
      EXPECT_EQ(next->body.state, to);
      // Pid and code come from the call and are not carried over: a record leaving Running with
      // pid 4242 keeps no pid in Stopped.
      EXPECT_EQ(next->body.pid, pid);
      EXPECT_EQ(next->body.error_code, code);
      EXPECT_EQ(next->body.config_hash, record.body.config_hash);
      EXPECT_EQ(verify_kind(*next), std::nullopt);
    }
    // transition returns a new record, so the one it started from must still equal a freshly
    // signed copy.
    EXPECT_EQ(record, signed_in(from));
  }
  // The loop takes its expectations from is_allowed_transition itself and would not notice a wrong
  // table, so some entries are stated here outright.
  EXPECT_FALSE(is_allowed_transition(State::Removed, State::Removing));
  EXPECT_TRUE(is_allowed_transition(State::Stopped, State::Starting));
  EXPECT_FALSE(is_allowed_transition(State::Failed, State::Stopped));
  // A service that is running, or stuck starting, can still be removed.
  EXPECT_TRUE(is_allowed_transition(State::Running, State::Removing));
  EXPECT_TRUE(is_allowed_transition(State::Starting, State::Removing));
}

TEST(ServiceRecordTransition, RefusesStaleTimeExhaustedRevisionAndBadShape) {
  const auto record = signed_in(State::Stopped);
  const auto t = record.body.updated_at_ms;
  // The same time is refused as well as an earlier one; the time must strictly increase.
  EXPECT_EQ(record.transition(key_of(0), State::Starting, {}, {}, t).error().kind,
            Kind::NonMonotonicRecordTime);
  EXPECT_EQ(record.transition(key_of(0), State::Removing, {}, {}, t - 1).error().kind,
            Kind::NonMonotonicRecordTime);
  EXPECT_EQ(record.transition(key_of(0), State::Failed, {}, "Bad", t + 1).error().kind,
            Kind::InvalidRecordShape);
  // Starting may not carry a pid.
  EXPECT_EQ(record.transition(key_of(0), State::Starting, 5, {}, t + 1).error().kind,
            Kind::InvalidRecordShape);

  auto body = body_in(State::Stopped);
  // Adding one to the largest revision would wrap to 0, which is not a valid revision, so the move
  // is refused instead.
  body.revision = std::numeric_limits<std::uint64_t>::max();
  const auto last = SignedServiceRecord::sign(key_of(0), body).value();
  EXPECT_EQ(last.transition(key_of(0), State::Starting, {}, {}, t + 1).error().kind,
            Kind::RecordRevisionExhausted);
  // The move and the time are checked first.
  EXPECT_EQ(last.transition(key_of(0), State::Stopped, {}, {}, t + 1).error().kind,
            Kind::IllegalRecordTransition);
  EXPECT_EQ(last.transition(key_of(0), State::Starting, {}, {}, t).error().kind,
            Kind::NonMonotonicRecordTime);
}

TEST(ServiceRecordTime, NextTimeNeverGoesBack) {
  const auto now = unix_time_ms().value();
  // Guards the unit: a clock that counted seconds would give a value about a thousand times
  // smaller.
  EXPECT_GT(now, 1'600'000'000'000);
  auto body = body_in(State::Stopped);
  // The record is an hour ahead of the clock, as after the clock was set back. The next time is
  // then the record's own plus 1 ms, not the clock's.
  body.updated_at_ms = now + 3'600'000;
  const auto future = SignedServiceRecord::sign(key_of(0), body).value();
  EXPECT_EQ(next_record_time(future).value(), now + 3'600'001);
  body.updated_at_ms = 1;
  // With an old record the clock decides. It may have moved on since now was read, so the result
  // can be larger.
  EXPECT_GE(next_record_time(SignedServiceRecord::sign(key_of(0), body).value()).value(), now);
  // One more than this can't be represented, so an error is returned instead of an overflowed
  // time.
  body.updated_at_ms = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(next_record_time(SignedServiceRecord::sign(key_of(0), body).value()).error().kind,
            Kind::NonMonotonicRecordTime);
}

}  // namespace
}  // namespace tarno::station::managed_service
