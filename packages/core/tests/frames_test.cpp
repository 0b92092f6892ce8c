/*
 * Checks how down frames are read from JSON and how up frames are written to it. The reading tests
 * wrap a message text in an envelope with frame, then compare the single string from
 * frame_outcome, "ok" or the exact error, with the expected one. The writing tests fill a
 * WireEnvelope, write it, and look at the result both as a parsed tree and as raw text, because
 * member order shows in the text alone. The texts and ids are fixed constants, so each failure can
 * be repeated.
 */
#include "core/station_link/frames.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

constexpr const char* kMessageId = "0b5f2a6e-6c1d-4f5e-9a53-2f1c1d1e0a01";
constexpr const char* kFrameStation = "5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8";

// The protocol is spliced in as raw text and not as a number, so a case can pass values that don't
// fit the field, such as "70000" or "-1". The message is pasted in as it stands too, which lets a
// case supply an array or a malformed object.
std::string frame(const std::string& message, const std::string& protocol = "2") {
  return R"({"protocol":)" + protocol + R"(,"message_id":")" + kMessageId +
         R"(","connection_generation":4,"message":)" + message + "}";
}
const std::string kControl = std::string(R"({"station_id":")") + kFrameStation +
                             R"(","config_revision":5,"reason":"upgrade"})";
// The negative time shows that sent_at_ms is signed; the shape test reads the -7 back.
const std::string kPing = R"({"ping_id":")" + std::string(kMessageId) + R"(","sent_at_ms":-7})";

std::string frame_outcome(const std::string& text) {
  auto read = read_down_frame(text);
  return read ? "ok" : read.error().message;
}

// A message may be an object with type and data in either order, or an array with the tag first,
// and unknown members are skipped. Protocol 3 reads as "ok" because reading checks that the number
// fits u16, not which version it is. Rows 0 to 3 are used again by index after the loop, so new
// rows belong after them.
TEST(DownFrames, ShapeRules) {
  const std::pair<std::string, std::string> cases[] = {
      {frame(R"({"type":"drain","data":)" + kControl + "}"), "ok"},
      {frame(R"({"data":)" + kControl + R"(,"type":"drain"})"), "ok"},
      {frame(R"(["drain",)" + kControl + "]"), "ok"},
      {frame(R"({"type":"ping","data":)" + kPing + R"(,"extra":{"a":[1]}})"), "ok"},
      {frame(R"({"type":"ping","data":)" + kPing + "}", "3"), "ok"},
      {"[2,\"" + std::string(kMessageId) + R"(",4,{"type":"ping","data":)" + kPing + "}]", "ok"},
      {frame(R"({"type":"ping"})"), "missing field `data`"},
      {frame(R"({"type":"ping","data":null})"),
       "invalid type: null, expected struct variant StationDownMsgV2::Ping"},
      {frame(R"({"type":"denied","data":["r","m"]})"),
       "invalid type: sequence, expected struct variant StationDownMsgV2::Denied"},
      {frame(R"({"type":"ping","type":"ping","data":)" + kPing + "}"), "duplicate field `type`"},
      {frame(R"({"data":)" + kPing + R"(,"data":)" + kPing + R"(,"type":"ping"})"),
       "duplicate field `data`"},
      {frame(R"({"x":1})"), "missing field `type`"},
      {frame(R"({"type":"hello","data":{}})"),
       "unknown variant `hello`, expected one of `challenge`, `hello_accepted`, `denied`, "
       "`config_snapshot`, "
       "`config_delta`, `action`, `cancel_action`, `pause`, `drain`, `ping`, `rotate_credential`, "
       "`recovery_review`, `local_release_review`, `custody_offer`, `custody_commit`, "
       "`custody_action`"},
      {frame(R"({"type":"Ping","data":{}})").substr(0, 0) + frame(R"(["Ping",{}])"),
       "unknown variant `Ping`, expected one of `challenge`, `hello_accepted`, `denied`, "
       "`config_snapshot`, "
       "`config_delta`, `action`, `cancel_action`, `pause`, `drain`, `ping`, `rotate_credential`, "
       "`recovery_review`, `local_release_review`, `custody_offer`, `custody_commit`, "
       "`custody_action`"},
      {frame(R"(["drain"])"), "invalid length 1, expected adjacently tagged enum StationDownMsgV2"},
      {frame(R"([])"), "invalid length 0, expected adjacently tagged enum StationDownMsgV2"},
      {frame(R"(["drain",)" + kControl + ",1]"), "trailing characters"},
      {frame(R"({"type":"ping","data":)" + kPing + "}", "70000"),
       "invalid value: integer `70000`, expected u16"},
      {frame(R"({"type":"ping","data":)" + kPing + "}", "-1"),
       "invalid value: integer `-1`, expected u16"},
      {frame(R"({"type":"ping","data":)" + kPing + "}") + "{}", "trailing characters"},
      {"[2,\"" + std::string(kMessageId) + "\",4]",
       "invalid length 3, expected struct WireEnvelope with 4 elements"},
      {"\"frame\"", "invalid type: string \"frame\", expected struct WireEnvelope"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(frame_outcome(text), expected) << text;

  const auto drain = read_down_frame(cases[0].first).value();
  const auto pause = read_down_frame(frame(R"({"type":"pause","data":)" + kControl + "}")).value();
  // Both frames carry the same data, so the variant index is what tells a drain from a pause. The
  // payloads are then fetched by index too and must compare equal.
  EXPECT_EQ(drain.message.index(), kDrainIndex);
  EXPECT_EQ(pause.message.index(), kPauseIndex);
  EXPECT_EQ(std::get<kDrainIndex>(drain.message), std::get<kPauseIndex>(pause.message));
  // The reversed object and the array form must yield the same frame as the first row, not merely
  // read without an error.
  EXPECT_EQ(read_down_frame(cases[1].first).value(), drain);
  EXPECT_EQ(read_down_frame(cases[2].first).value(), drain);
  EXPECT_EQ(std::get<StationPing>(read_down_frame(cases[3].first)->message).sent_at_ms, -7);
}

TEST(DownFrames, NestingCountsTheEnvelope) {
  // The envelope is level 1 and the message object level 2; "data" holds the rest.
  const auto nested = [](int levels) {
    // With two levels used up, 125 arrays reach depth 127 and pass, while 126 reach 128 and are
    // refused. The arrays sit in a member the reader skips, so skipping has to count levels as
    // well.
    return frame(R"({"type":"ping","extra":)" + std::string(levels, '[') +
                 std::string(levels, ']') + R"(,"data":)" + kPing + "}");
  };
  EXPECT_EQ(frame_outcome(nested(125)), "ok");
  EXPECT_EQ(frame_outcome(nested(126)), "recursion limit exceeded");
}

// Writes a frame holding the I-th alternative, default constructed, and checks that its tag is
// names[I] and its data equals the payload written on its own. It returns void because ASSERT_TRUE
// requires that; a failed write ends this call, and the caller still goes on to the next
// alternative.
template <std::size_t I>
void check_up_variant(const std::vector<std::string_view>& names) {
  WireEnvelope<StationUpMsgV2> up;
  up.message_id = Uuid::from_str(kMessageId).value();
  up.connection_generation = 9;
  up.message.emplace<I>();
  const auto text = write_up_frame(up);
  ASSERT_TRUE(text) << names[I] << ": " << text.error().message;
  const auto tree = json::parse(*text).value().tree();
  EXPECT_EQ(tree["message"]["type"], names[I]);
  const auto payload =
      std::visit([](const auto& p) { return json::to_value(p).value(); }, up.message);
  EXPECT_TRUE(json::equal_trees(tree["message"]["data"], payload.tree())) << names[I];
  // The message object holds type then data, and nothing else.
  EXPECT_NE(text->find(R"("message":{"type":")" + std::string(names[I]) + R"(","data":)"),
            std::string::npos);
}

TEST(UpFrames, EveryVariantWritesTypeThenItsPayload) {
  // The position in this list is the variant index, so adding or moving an alternative of
  // StationUpMsgV2 needs the same change here.
  const std::vector<std::string_view> names = {"hello",
                                               "challenge_response",
                                               "heartbeat",
                                               "capability_snapshot",
                                               "permission_status",
                                               "action_accepted",
                                               "action_progress",
                                               "action_result",
                                               "action_denied",
                                               "action_cancelled",
                                               "config_applied",
                                               "station_error",
                                               "recovery_review_decision",
                                               "recovery_result",
                                               "local_release_receipt",
                                               "custody_source_release",
                                               "custody_target_acceptance",
                                               "custody_action_result"};
  // This has to precede the expansion below: check_up_variant indexes names with each I, and a
  // shorter list would be read past its end.
  ASSERT_EQ(names.size(), std::variant_size_v<StationUpMsgV2>);
  // The template lambda is called at once to turn the indices 0 to size - 1 into template
  // arguments; the comma fold then runs the checks in that order.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (check_up_variant<I>(names), ...);
  }
  (std::make_index_sequence<std::variant_size_v<StationUpMsgV2>>{});
}

TEST(UpFrames, BytesOfAnErrorReport) {
  WireEnvelope<StationUpMsgV2> up;
  up.message_id = Uuid::from_str(kMessageId).value();
  // The largest unsigned 64-bit value. The expected text has all its digits, so a writer that went
  // through a signed integer or a double would fail.
  up.connection_generation = 18446744073709551615u;
  // The absent station id must come out as null and not be left out. The envelope's protocol isn't
  // set here, so its default supplies the 2 in the expected text.
  up.message = StationError{std::nullopt, "config_rejected", "Configuration refused", true};
  EXPECT_EQ(
      write_up_frame(up).value(),
      std::string(R"({"protocol":2,"message_id":")") + kMessageId +
          R"(","connection_generation":18446744073709551615,"message":{"type":"station_error",)"
          R"("data":{"station_id":null,"error_code":"config_rejected","safe_message":"Configuration refused","retryable":true}}})");
}

}  // namespace
}  // namespace tarno::core
