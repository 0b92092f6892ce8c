/*
 * Pins how the station control messages are read and how a station error is written. Input texts
 * go through control_outcome, which reduces a read to "ok" or its error message, so good and bad
 * input share one table. Where the content matters as well, the tests read the text again and
 * compare values.
 */
#include "core/station_link/session_control.hpp"

#include <gtest/gtest.h>

#include "json/read.hpp"
#include "json/write.hpp"

namespace json = tarno::json;
namespace tarno::core {
namespace {

constexpr const char* kControlStation = "5a1e4b2c-7d3f-4e8a-b1c2-d3e4f5a6b7c8";
const std::string kNonce(43, 'A');  // 32 zero bytes

// Folds both outcomes into one string, so a case expecting success fails with the reader's own
// message in the output.
template <class T>
std::string control_outcome(const std::string& text) {
  auto v = json::from_text<T>(text);
  return v ? "ok" : v.error().message;
}

TEST(SessionControl, StationControlForms) {
  const std::string s = std::string("\"") + kControlStation + "\"";
  // Object form ignores key order and unknown members such as `x`; array form is strictly
  // positional, so swapping the last two elements puts a string where the u64 belongs. All three
  // members are required, yet an empty `reason` is accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"reason\":\"maintenance\",\"config_revision\":5,\"x\":[1],\"station_id\":" + s + "}",
       "ok"},
      {"[" + s + ",5,\"maintenance\"]", "ok"},
      {"[" + s + ",\"maintenance\",5]", "invalid type: string \"maintenance\", expected u64"},
      {"[" + s + ",5]", "invalid length 2, expected struct StationControl with 3 elements"},
      {"[" + s + ",5,\"r\",1]", "trailing characters"},
      {"{\"station_id\":" + s + ",\"config_revision\":5}", "missing field `reason`"},
      {"{\"station_id\":" + s + ",\"config_revision\":5,\"reason\":null}",
       "invalid type: null, expected a string"},
      {"{\"station_id\":" + s + ",\"config_revision\":5,\"reason\":\"\"}", "ok"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(control_outcome<StationControl>(text), expected) << text;
  // Relies on the first two cases being the object and array forms of the same message; keep them
  // in front when adding cases.
  EXPECT_EQ(json::from_text<StationControl>(cases[0].first).value(),
            json::from_text<StationControl>(cases[1].first).value());
}

TEST(SessionControl, RotateCredentialChecksKeyAndNonce) {
  // `key` and `expires` are pasted in as raw JSON, so a key brings its own quotes and an expiry
  // can be a number too large for any C++ integer literal of type i64. The nonce is quoted here.
  const auto rotate = [](const std::string& key, const std::string& nonce,
                         const std::string& expires) {
    return std::string("{\"station_id\":\"") + kControlStation + "\",\"new_key_id\":" + key +
           ",\"nonce\":\"" + nonce + "\",\"expires_at_ms\":" + expires + "}";
  };
  // A key id may hold 128 bytes, so 129 fails, and one that is only whitespace after unescaping
  // counts as empty. The nonce must be exactly 43 unpadded characters: one `=` more or one
  // character less is refused. The expiry may be negative, but 9223372036854775808 is one above
  // the i64 maximum.
  const std::pair<std::string, std::string> cases[] = {
      {rotate("\" k1 \"", kNonce, "-5"), "ok"},
      {rotate("\"" + std::string(129, 'k') + "\"", kNonce, "1"),
       "key_id exceeds the maximum length of 128 bytes"},
      {rotate("\" \\t \"", kNonce, "1"), "key_id must not be empty"},
      {rotate("\"k\"", kNonce + "=", "1"), "invalid challenge nonce encoding"},
      {rotate("\"k\"", kNonce.substr(1), "1"), "invalid challenge nonce encoding"},
      {rotate("\"k\"", kNonce, "9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(control_outcome<RotateCredential>(text), expected) << text;
  // The blank check does not trim: the spaces around k1 survive reading.
  EXPECT_EQ(json::from_text<RotateCredential>(cases[0].first)->new_key_id.text(), " k1 ");
}

TEST(SessionControl, StationErrorWritesEveryMember) {
  // An absent station id is written as null rather than dropped, and quotes inside the message are
  // escaped.
  EXPECT_EQ(
      json::to_text(StationError{std::nullopt, "tunnel_lost", "Tunnel \"lost\"", false}).value(),
      R"({"station_id":null,"error_code":"tunnel_lost","safe_message":"Tunnel \"lost\"","retryable":false})");
  EXPECT_EQ(
      json::to_text(StationError{StationId::from_str(kControlStation).value(), "e", "m", true})
          .value(),
      std::string(R"({"station_id":")") + kControlStation +
          R"(","error_code":"e","safe_message":"m","retryable":true})");
}

}  // namespace
}  // namespace tarno::core
