/*
 * Checks calls to the service from end to end: which origins are accepted, how arguments become a
 * JSON body, and how an answer or a failure becomes the caller's result. Some tests need no
 * network and hand texts straight to the encoding and decoding functions. Others script an answer
 * for a path on the shared local service, make the call, wait for its completion and look at the
 * result and the recorded requests. The request log is shared by the tests, so they compare its
 * size with a count taken before or look at its last entry. Tests that need special limits create
 * a transport of their own, because the process-wide one can be configured only once.
 */
#include "api/transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/endpoints.hpp"
#include "json/read.hpp"
#include "test_service_env.hpp"

namespace tarno::api {
namespace {

using test_service::Answer;
using testing::await;
using testing::service;

// For texts known to be valid JSON, as the result is dereferenced without a check.
json::Value parsed(std::string_view text) {
  return *json::parse(text);
}

Answer answer(unsigned status, std::string body, std::string content_type = "application/json") {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.content_type = std::move(content_type);
  return a;
}
// Keeps a call open until something on the caller's side ends it: the one-second stall limit of
// the shared transport, or a cancel.
Answer stalled() {
  Answer a;
  a.stall = true;
  return a;
}
// The status is 200, so the failure lies in reading the body and is reported with the Body stage.
Answer cut_short(std::string body) {
  Answer a = answer(200, std::move(body));
  a.cut = true;
  return a;
}

TEST(ServiceOrigin, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    std::string origin;
    bool accepted;
  };
  // Plain http is accepted for numeric loopback addresses, 127.x.x.x and [::1], and not for names:
  // "localhost" depends on the resolver, and 127.0.0.1.example.com merely begins like an address.
  // An origin is a scheme, a host and an optional port, so a trailing slash, a path, a user or a
  // query refuses it. Ports 0 and 65536 lie just outside the usable range.
  const std::vector<Case> cases = {
      {"https://service.example", true},
      {"https://service.example:8443", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.8.9.10", true},
      {"http://[::1]:9000", true},
      {"http://service.example", false},
      {"http://localhost:8080", false},
      {"http://10.0.0.1", false},
      {"http://127.0.0.1.example.com", false},
      // Leading zeros: curl would resolve these as host names or octal numbers.
      {"http://127.0.0.08", false},
      {"http://127.0.0.010", false},
      {"http://0127.0.0.1", false},
      {"http://127.00.0.1:8080", false},
      {"http://127.0.0.0", true},
      {"ftp://service.example", false},
      {"https://service.example/", false},
      {"https://service.example/api", false},
      {"https://user@service.example", false},
      {"https://service.example?x=1", false},
      {"https://service.example:0", false},
      {"https://service.example:65536", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_origin(c.origin).has_value(), c.accepted) << c.origin;
}

TEST(ServiceCallError, DisplayTexts) {
  struct Case {
    ServiceCallError error;
    std::string text;
  };
  // The texts are compared whole, including the blank that ends the transport forms. A status code
  // is added in brackets for the Status stage. Details are shown as JSON with sorted keys, so the
  // input with `b` first is displayed with `a` first.
  const std::vector<Case> cases = {
      {ServiceCallError::server("nope", 400),
       "error running server function: nope (details: None)"},
      {ServiceCallError::server("nope", 400, parsed(R"({"b":1,"a":[true]})")),
       R"(error running server function: nope (details: Some({"a":[true],"b":1})))"},
      {ServiceCallError::transport(RequestStage::Timeout, "too slow"),
       "error reaching server to call server function: error timing out: too slow "},
      {ServiceCallError::transport(RequestStage::Status, "bad", 503),
       "error reaching server to call server function: error receiving status code: bad (503) "},
      {ServiceCallError::transport(RequestStage::Connect, "x"),
       "error reaching server to call server function: error upgrading connection: x "},
      {ServiceCallError::decoding("eh"), "error deserializing server function results: eh"},
      {ServiceCallError::of_kind(ServiceCallErrorKind::MissingArg, "id"), "missing argument id"},
      {ServiceCallError::of_kind(ServiceCallErrorKind::Response, "r"), "error creating response r"},
      {ServiceCallError::of_kind(ServiceCallErrorKind::UnsupportedRequestMethod, "m"),
       "error trying to build `HTTP` method request: m"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display_text(), c.text);
}

TEST(ErrorFromAnswer, ReadsEveryShape) {
  struct Case {
    std::uint16_t status;
    std::string body;
    ServiceCallError expected;
  };
  // The body decides the form. An empty one counts as null and one that is not JSON is quoted,
  // both after "HTTP" and the status. An object is taken as an error record only with both
  // `message` and `code`; without the code it is quoted whole. When `data` is present and not
  // null, it replaces the outer error: the nested ServerError gives "inner" with code 7, not "m"
  // with 500.
  const std::vector<Case> cases = {
      {500, "", ServiceCallError::server("HTTP 500: null", 500)},
      {502, "Bad gateway", ServiceCallError::server("HTTP 502: Bad gateway", 502)},
      {400, R"({"message":"bad id","code":400})", ServiceCallError::server("bad id", 400)},
      {400, R"({"message":"bad id","code":400,"extra":1,"data":null})",
       ServiceCallError::server("bad id", 400)},
      {401, R"({"message":"no code"})",
       ServiceCallError::server(R"(HTTP 401: {"message":"no code"})", 401)},
      {500, R"({"message":"m","code":500,"data":{"Deserialization":"broken"}})",
       ServiceCallError::decoding("broken")},
      {500, R"({"message":"m","code":500,"data":{"MissingArg":"id"}})",
       ServiceCallError::of_kind(ServiceCallErrorKind::MissingArg, "id")},
      {500,
       R"({"message":"m","code":500,"data":{"ServerError":{"message":"inner","code":7,"details":[1]}}})",
       ServiceCallError::server("inner", 7, parsed("[1]"))},
      {500, R"({"message":"m","code":500,"data":{"Request":{"Timeout":"slow"}}})",
       ServiceCallError::transport(RequestStage::Timeout, "slow")},
      {500, R"({"message":"m","code":500,"data":{"Request":{"Status":["gone",410]}}})",
       ServiceCallError::transport(RequestStage::Status, "gone", 410)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::error_from_answer({c.status, c.body}), c.expected) << c.body;
}

TEST(ErrorFromAnswer, UnreadableDetailsOrBytesAreDecodingErrors) {
  // The outer `message` and `code` are fine in the first three bodies, but `data` names an unknown
  // kind, is not an object, or lacks a part. The result is then a decoding error and does not fall
  // back to the outer message "m". The last body is not valid UTF-8.
  for (const auto& body :
       {std::string(R"({"message":"m","code":500,"data":{"Nope":"x"}})"),
        std::string(R"({"message":"m","code":500,"data":"text"})"),
        // The Status stage is the description and the code, both.
        std::string(R"({"message":"m","code":500,"data":{"Request":{"Status":["gone"]}}})"),
        std::string("\xff\xfe")}) {
    const auto error = detail::error_from_answer({500, body});
    EXPECT_EQ(error.kind, ServiceCallErrorKind::Deserialization) << body;
    EXPECT_FALSE(error.message.empty());
  }
}

TEST(RequestStage, EveryWireNameReadsAsItsStageAndIsWrittenBackTheSame) {
  // Each name is checked in both directions: read from an error record it must give its stage, and
  // `wire_name` must turn that stage back into the same name.
  const std::vector<std::pair<RequestStage, std::string>> cases = {
      {RequestStage::Serialization, "Serialization"},
      {RequestStage::Builder, "Builder"},
      {RequestStage::Timeout, "Timeout"},
      {RequestStage::Request, "Request"},
      {RequestStage::Redirect, "Redirect"},
      {RequestStage::Status, "Status"},
      {RequestStage::Body, "Body"},
      {RequestStage::Decode, "Decode"},
      {RequestStage::Connect, "Connect"},
  };
  for (const auto& [stage, name] : cases) {
    SCOPED_TRACE(name);
    // The Status stage carries an array of description and code, the other stages a plain string.
    const std::string payload = stage == RequestStage::Status ? R"(["d",503])" : R"("d")";
    const auto error =
        detail::error_from_answer({500, R"({"message":"m","code":500,"data":{"Request":{")" + name +
                                            "\":" + payload + "}}}"});
    EXPECT_EQ(error.kind, ServiceCallErrorKind::Request) << error.display_text();
    EXPECT_EQ(error.stage, stage) << error.display_text();
    EXPECT_EQ(error.message, "d");
    EXPECT_EQ(wire_name(stage), name);
  }
}

TEST(DecodeAnswer, EmptyBodyIsNull) {
  // `Nothing` accepts an empty body or a null and no other value, so {} is an error. An empty body
  // counts as null, not as an empty string, which is why it does not decode as `std::string`.
  EXPECT_TRUE(decode_answer<Nothing>(HttpAnswer{200, ""}).has_value());
  EXPECT_TRUE(decode_answer<Nothing>(HttpAnswer{204, "null"}).has_value());
  EXPECT_EQ(decode_answer<Nothing>(HttpAnswer{200, "{}"}).error().kind,
            ServiceCallErrorKind::Deserialization);
  EXPECT_EQ(decode_answer<std::string>(HttpAnswer{200, ""}).error().kind,
            ServiceCallErrorKind::Deserialization);
  // White space around the value is accepted, further text after it is not.
  EXPECT_EQ(decode_answer<bool>(HttpAnswer{200, " true \n"}).value(), true);
  EXPECT_EQ(decode_answer<bool>(HttpAnswer{200, "true x"}).error().kind,
            ServiceCallErrorKind::Deserialization);
}

TEST(EndpointBody, MembersInOrderWithNullsAndEscapes) {
  constexpr auto probe =
      endpoint<Nothing>("/api/probe", text("token"), optional_text("state"),
                        optional_u32("revision"), texts("capabilities"), i64("after"), text("key"));
  EXPECT_EQ(
      probe.encode("t\"\\\n\x01", std::nullopt, std::nullopt, {}, -7, "k").value(),
      R"({"token":"t\"\\\n\u0001","state":null,"revision":null,"capabilities":[],"after":-7,"key":"k"})");
  EXPECT_EQ(
      probe.encode("t", "open", 3u, {"a", "b"}, 7, "k").value(),
      R"({"token":"t","state":"open","revision":3,"capabilities":["a","b"],"after":7,"key":"k"})");
}

TEST(EndpointBody, UnencodableParameterFailsBeforeSending) {
  // Called for its side effect: the first call configures the process-wide transport that the
  // endpoint functions use.
  service();
  const auto before = service().requests().size();
  // A lone 0xff is not valid UTF-8, so the id cannot be written as JSON. The error still arrives
  // through the completion, like one from the network, while the request count stays as it was.
  const auto result =
      await<void>([](auto done) { chat_delete_conversation("t", "\xff", std::move(done)); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ServiceCallErrorKind::Request);
  EXPECT_EQ(result.error().stage, RequestStage::Serialization);
  EXPECT_EQ(service().requests().size(), before);
}

TEST(Transport, ConfiguredOnlyOnce) {
  service();
  // `service()` has already made the one allowed configuration. The origin given here would be
  // acceptable by itself, so the refusal is about the second attempt.
  EXPECT_FALSE(configure_transport({.origin = "https://other.example"}).has_value());
}

TEST(Transport, ReadCall) {
  service();
  // Signing up yields a token that the service knows, for the next call to validate.
  const auto token = await<std::string>(
      [](auto done) { console_signup("reader@example.com", "correct horse", std::move(done)); });
  ASSERT_TRUE(token) << token.error().display_text();
  EXPECT_EQ(await<bool>([&](auto done) { validate_session(*token, std::move(done)); }), true);
  // An unknown token is an ordinary answer of false, not an error.
  EXPECT_EQ(await<bool>([](auto done) { validate_session("not a token", std::move(done)); }),
            false);
}

TEST(Transport, WriteCallSendsExactBytes) {
  service();
  const auto token = await<std::string>(
      [](auto done) { console_signup("writer@example.com", "pw", std::move(done)); });
  ASSERT_TRUE(token);
  const auto created = await<ConversationView>(
      [&](auto done) { chat_create_conversation(*token, "m", std::move(done)); });
  ASSERT_TRUE(created) << created.error().display_text();
  // The title mixes a quote, a line feed and a non-ASCII letter. The first two must be escaped in
  // the body, while the letter goes out as its plain UTF-8 bytes.
  const auto renamed = await<void>([&](auto done) {
    chat_rename_conversation(*token, created->id, "Plan \"A\"\n\u00e9", std::move(done));
  });
  ASSERT_TRUE(renamed) << renamed.error().display_text();

  // The calls run one after another and each is waited for, so the last recorded request is the
  // rename.
  const auto request = service().requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/chat/conversations/rename");
  EXPECT_EQ(request.body, R"({"token":")" + *token + R"(","id":")" + created->id +
                              R"(","title":"Plan \"A\"\n)"
                              "\u00e9"
                              R"("})");
  ASSERT_NE(request.header("content-type"), nullptr);
  EXPECT_EQ(*request.header("content-type"), "application/json");
  ASSERT_NE(request.header("x-request-client"), nullptr);
  EXPECT_EQ(*request.header("x-request-client"), kRequestClient);
  // The token travels in the body, so no authorization header is expected.
  EXPECT_EQ(request.header("authorization"), nullptr);
}

TEST(Transport, CallWithoutParametersSendsNoBody) {
  service();
  const auto url = await<std::string>([](auto done) { realtime_ws_url(std::move(done)); });
  ASSERT_TRUE(url) << url.error().display_text();
  // The expected address is built from the port the running service reports, since that is known
  // only at run time.
  EXPECT_EQ(*url, "ws://127.0.0.1:" + std::to_string(service().port()));
  const auto request = service().requests().back();
  EXPECT_EQ(request.target, "/api/realtime/ws-url");
  EXPECT_EQ(request.method, "POST");
  // An endpoint without parameters sends an empty body, not {}, and therefore no content type
  // either.
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("content-type"), nullptr);
}

TEST(Transport, EveryErrorShapeReachesTheCaller) {
  struct Case {
    Answer answer;
    ServiceCallErrorKind kind;
    // Compared only when set, which the cases do for the Request kind.
    std::optional<RequestStage> stage;
    std::string message;  // checked when not empty
  };
  // The same call meets a different answer in each case, so the result depends on the answer
  // alone. {} with status 200 fails because a void call accepts only null or an empty body. The
  // answer that is cut short begins with a readable null followed by padding: even if that much
  // arrives, the call must fail and not take the beginning for the whole.
  const std::vector<Case> cases = {
      {answer(403, R"({"message":"forbidden","code":403})"),
       ServiceCallErrorKind::ServerError,
       {},
       "forbidden"},
      {answer(502, "Bad gateway", "text/plain"),
       ServiceCallErrorKind::ServerError,
       {},
       "HTTP 502: Bad gateway"},
      {answer(500, ""), ServiceCallErrorKind::ServerError, {}, "HTTP 500: null"},
      {answer(500, R"({"message":"m","code":500,"data":{"Args":"bad id"}})"),
       ServiceCallErrorKind::Args,
       {},
       "bad id"},
      {answer(200, "{}"), ServiceCallErrorKind::Deserialization, {}, ""},
      // A redirect is not followed; it is the server's answer like any other status.
      {answer(302, "moved", "text/plain"),
       ServiceCallErrorKind::ServerError,
       {},
       "HTTP 302: moved"},
      {answer(307, ""), ServiceCallErrorKind::ServerError, {}, "HTTP 307: null"},
      {cut_short("null                                "), ServiceCallErrorKind::Request,
       RequestStage::Body, ""},
      {stalled(), ServiceCallErrorKind::Request, RequestStage::Timeout, ""},
  };
  for (const auto& c : cases) {
    service().script("/api/chat/conversations/delete", c.answer);
    const auto result =
        await<void>([](auto done) { chat_delete_conversation("t", "c-1", std::move(done)); });
    ASSERT_FALSE(result) << c.answer.body;
    EXPECT_EQ(result.error().kind, c.kind) << result.error().display_text();
    if (c.stage) {
      EXPECT_EQ(result.error().stage, *c.stage) << result.error().display_text();
    }
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message, c.message);
    }
  }
}

TEST(Transport, RedirectKeepsItsStatusAsTheCode) {
  Answer moved = answer(302, "moved", "text/plain");
  // Following a 307 would post the body, token and all, to wherever it points.
  Answer elsewhere = answer(307, "");
  // The target is on the same service, so following the redirect would show up as a second
  // recorded request.
  elsewhere.location = service().origin() + "/api/redirected";
  for (const auto& [redirect, code] : {std::pair{moved, 302}, std::pair{elsewhere, 307}}) {
    SCOPED_TRACE(code);
    service().script("/api/chat/conversations/delete", redirect);
    const std::size_t before = service().requests().size();
    const auto result =
        await<void>([](auto done) { chat_delete_conversation("t", "c-1", std::move(done)); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ServiceCallErrorKind::ServerError);
    EXPECT_EQ(result.error().code, code);
    const auto requests = service().requests();
    // Exactly one request more, and to the original path, shows that the redirect was not
    // followed.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/api/chat/conversations/delete");
  }
}

// Sends the body a byte at a time without declaring its length. An interval of zero adds no delay
// but still takes this way, which the cap test uses to make the transport count bytes as they come
// in.
Answer dripped(std::string body, std::chrono::milliseconds interval) {
  Answer a = answer(200, std::move(body));
  a.drip = interval;
  return a;
}

TEST(Transport, AnswerLargerThanTheCapEndsTheCall) {
  // The cap applies to this transport only; the shared one keeps its own settings.
  auto transport = Transport::create({.origin = service().origin(), .max_response_bytes = 1000});
  ASSERT_TRUE(transport) << transport.error();
  // Capturing by reference is fine here, because `await` returns only after the completion has
  // delivered its result.
  auto post = [&] {
    return await<HttpAnswer>(
        [&](auto done) { (*transport)->post("/api/capped", "{}", std::move(done)); });
  };
  // 998 letters and two quotes make exactly 1000 bytes, the largest body that fits. One blank more
  // makes 1001 and ends the call.
  const std::string fits = "\"" + std::string(998, 'a') + "\"";
  const struct {
    Answer answer;
    bool fits;
  } cases[] = {
      {answer(200, fits), true},
      {answer(200, fits + " "), false},  // the declared length is over the cap
      {dripped(fits, std::chrono::milliseconds(0)), true},
      {dripped(fits + " ", std::chrono::milliseconds(0)), false},  // no length: counted as read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body.size());
    service().script("/api/capped", c.answer);
    const auto result = post();
    if (c.fits) {
      ASSERT_TRUE(result) << result.error().display_text();
      EXPECT_EQ(result->body, fits);
    } else {
      ASSERT_FALSE(result);
      // A body over the cap is a failure; the caller does not get a shortened one.
      EXPECT_EQ(result.error().stage, RequestStage::Body);
      EXPECT_EQ(result.error().message, "the answer is larger than the limit of 1000 bytes");
    }
  }
}

TEST(Transport, DrippingAnswerEndsAtTheCallLimit) {
  // A byte every 50 ms never stalls, but the whole answer would take 100 s.
  auto transport = Transport::create({.origin = service().origin(),
                                      .stall_timeout = std::chrono::seconds(30),
                                      .call_timeout = std::chrono::milliseconds(500)});
  ASSERT_TRUE(transport) << transport.error();
  service().script("/api/dripping", dripped(std::string(2000, ' '), std::chrono::milliseconds(50)));
  const auto result = await<HttpAnswer>(
      [&](auto done) { (*transport)->post("/api/dripping", "{}", std::move(done)); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().stage, RequestStage::Timeout);
  // A stall is reported with the Timeout stage too, so the message is what ties this failure to
  // the call limit. The stall limit of 30 s could not have ended the call this early.
  EXPECT_EQ(result.error().message, "the call did not finish within 500 ms");
}

TEST(Transport, AnAnswerThatKeepsMovingIsNeverCutByTheStallLimit) {
  // A byte every 50 ms for a second: three times the stall limit, well within the call's.
  auto transport = Transport::create({.origin = service().origin(),
                                      .stall_timeout = std::chrono::milliseconds(300),
                                      .call_timeout = std::chrono::seconds(30)});
  ASSERT_TRUE(transport) << transport.error();
  // 20 bytes at 50 ms take about 1000 ms in all, but each gap is well under 300 ms. The stall
  // limit measures the silence between bytes, not the length of the answer.
  const std::string body(20, ' ');
  service().script("/api/moving", dripped(body, std::chrono::milliseconds(50)));
  const auto result = await<HttpAnswer>(
      [&](auto done) { (*transport)->post("/api/moving", "{}", std::move(done)); });
  ASSERT_TRUE(result) << result.error().display_text();
  EXPECT_EQ(result->body, body);
}

TEST(Transport, RefusedConnectionIsARequestFailure) {
  // Declared outside the block so that the address outlives the service it came from.
  std::string origin;
  {
    // Starting a service and letting it go yields an address whose port was free a moment ago, so
    // a connection to it is refused and not left waiting.
    auto closed = test_service::Service::start();
    ASSERT_TRUE(closed);
    origin = (*closed)->origin();
  }  // nothing listens there any more
  auto transport = Transport::create({.origin = origin});
  ASSERT_TRUE(transport) << transport.error();
  const auto result =
      await<HttpAnswer>([&](auto done) { (*transport)->post("/api/x", "{}", std::move(done)); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ServiceCallErrorKind::Request);
  // A refused connection is reported with the Request stage, not with Connect, whose display text
  // speaks of upgrading a connection.
  EXPECT_EQ(result.error().stage, RequestStage::Request);
}

TEST(Transport, StalledCallDoesNotHoldUpOthers) {
  service().script("/api/chat/conversations/cleanup", stalled());
  // From here on this name hides the helper `stalled()`, so the answer has to be scripted before
  // it. The completion refers to the promise, which stays alive because the test waits for its
  // result further down.
  std::promise<CallResult<void>> stalled;
  chat_cleanup_conversation("t", "c-1",
                            [&](CallResult<void> r) { stalled.set_value(std::move(r)); });
  // Started while the first call is still open; it has to complete without waiting for that one to
  // time out.
  const auto url = await<std::string>([](auto done) { realtime_ws_url(std::move(done)); });
  EXPECT_TRUE(url.has_value());
  const auto timed_out = stalled.get_future().get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().stage, RequestStage::Timeout);
}

TEST(Transport, CancellingStopsACallInFlight) {
  service().script("/api/chat/conversations/delete", stalled());
  const std::size_t before = service().requests().size();
  // The cancel check holds its own reference to the flag, so the flag lives as long as the check
  // does. It is atomic because it can be read while this thread sets it.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::promise<CallResult<void>> result;
  chat_delete_conversation(
      "t", "c-9", [&](CallResult<void> r) { result.set_value(std::move(r)); },
      CallCancel([flag] { return flag->load(); }));
  // Cancelled once the service has the request, so the cancel meets the exchange itself.
  while (service().requests().size() == before)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  flag->store(true);
  const auto cancelled = result.get_future().get();
  ASSERT_FALSE(cancelled);
  // A refused connection has the same stage, so the message is what identifies a cancelled call.
  EXPECT_EQ(cancelled.error().stage, RequestStage::Request);
  EXPECT_EQ(cancelled.error().message, kCancelledText);
}

TEST(Transport, ACallCancelledBeforeItStartsIsNeverSent) {
  const std::size_t before = service().requests().size();
  const auto r = await<void>([](auto done) {
    chat_delete_conversation("t", "c-10", std::move(done), CallCancel([] { return true; }));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kCancelledText);
  // Waiting for an ordinary call gives a wrongly sent request time to be recorded, so the count
  // that follows says more than an immediate look would.
  const auto url = await<std::string>([](auto done) { realtime_ws_url(std::move(done)); });
  EXPECT_TRUE(url.has_value());
  EXPECT_EQ(service().requests().size(), before + 1);  // only the second call
}

TEST(Transport, CookiesGoBackWithLaterCalls) {
  service();
  // Two rounds make the test independent of those before it: the first answer can set the cookie,
  // and the second request has to send it back.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(await<std::string>([](auto done) { realtime_ws_url(std::move(done)); }));
  // Kept in a variable because the header pointer is still used after this statement.
  const auto requests = service().requests();
  const auto* cookie = requests.back().header("cookie");
  ASSERT_NE(cookie, nullptr);
  EXPECT_TRUE(cookie->starts_with("tarno_visit=v")) << *cookie;
}

}  // namespace
}  // namespace tarno::api
