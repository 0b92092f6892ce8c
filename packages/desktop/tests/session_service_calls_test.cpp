/*
 * Runs the calls made by session_service_calls against a local service and compares the request
 * bodies as exact text, so the order of JSON members counts as well as their values. The fixture
 * gives each of its tests a HOME of its own, and sign_up obtains the token that both the session
 * and the expected bodies use. A test first scripts an answer for a path, then runs the call, then
 * looks the request up with last_body. Two tests are about threads instead: one cancels a call
 * that gets no answer, the other ends a runtime just after an answer arrives from a foreign
 * thread.
 */
#include "desktop/station/session_service_calls.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "api/endpoints.hpp"
#include "api/session.hpp"
#include "desktop/station/awaited_call.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "local_service.hpp"
#include "runtime/runtime.hpp"

namespace tarno::desktop {
namespace session_service_calls_test {

namespace asio = boost::asio;
using station::ServiceCallError;

// Scripting an answer and reading the request log go through separate calls of this function, so
// the tests depend on both reaching the same service.
test_service::Service& service() { return testing::local_service(); }

// Runs one call to its end on a context of its own.
template <class T>
T run(asio::awaitable<T> task) {
  // No second thread is needed: run() works on the calling thread until the coroutine has
  // finished, so get() finds the future ready. An exception thrown in the coroutine comes out of
  // get().
  asio::io_context context;
  auto future = asio::co_spawn(context, std::move(task), asio::use_future);
  context.run();
  return future.get();
}

// A record as the service writes it.
template <class T>
std::string written(const T& record) {
  return json::to_text(record).value();
}

// The table cases that answer with this record check only that it reads, so the other members can
// keep their defaults.
api::StationView station_record() {
  api::StationView station;
  station.id = "s-1";
  station.name = "Desk";
  return station;
}

// The id varies because list_chambers gives back ids alone, and its test needs two that differ.
api::ChamberView chamber_record(std::string id, std::string name) {
  api::ChamberView chamber;
  chamber.id = std::move(id);
  chamber.station_id = "s-1";
  chamber.name = std::move(name);
  return chamber;
}

// Confirming a pairing uses this as it is; the create_pairing test fills in the intended Station
// on its own copy.
api::StationPairingView pairing_record() {
  api::StationPairingView pairing;
  pairing.id = "p-1";
  return pairing;
}

// The body of the last request to `path`.
std::string last_body(std::string_view path) {
  // Searched from the back, because one path can be asked several times in a test, as the rename
  // path is, and the newest request is the one meant.
  const auto requests = service().requests();
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (it->target == path) return it->body;
  // ADD_FAILURE is used since an ASSERT cannot return from a function with a result. Without it a
  // missing request would pass for the realtime address call, whose expected body is also empty.
  ADD_FAILURE() << "no request to " << path;
  return {};
}

// HOME belongs to the whole process, so tests on this fixture cannot run side by side in one
// process, and TearDown has to put the old value back.
class SessionServiceCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reached before HOME changes, so a first use of the service from this fixture still sees the
    // original HOME.
    service();
    // Copied into a string, because the pointer from getenv may no longer hold the old value after
    // setenv.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and home_
    // can take the path only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarno-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);  // the session keeps its token file here
  }
  void TearDown() override {
    // An unset HOME is told apart from an empty one: the first is removed again, the second is set
    // back to the empty string.
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
    // With an error_code remove_all reports a failed deletion instead of throwing, so leftovers in
    // the temporary folder do not fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // A new member of the local service, signed in.
  void sign_up() {
    // Static, because gtest builds a new fixture for each test: a plain member would start again
    // at 1 and sign up the same member twice.
    static int count = 0;
    std::promise<api::CallResult<std::string>> promise;
    api::console_signup("station-calls-" + std::to_string(++count) + "@example.com", "pw",
                        [&](api::CallResult<std::string> r) { promise.set_value(std::move(r)); });
    // Blocks until the callback has delivered, which is why the callback may hold the promise by
    // reference. The callback must not need this thread, or the wait would not end.
    auto token = promise.get_future().get();
    ASSERT_TRUE(token) << token.error().display_text();
    ASSERT_TRUE(session_.sign_in(*token));
    token_ = *token;
  }

  // The whole body of a call without arguments: a token abc gives {"token":"abc"}. The token goes
  // in unescaped, so it must hold no quote or backslash.
  std::string token_member() const { return R"({"token":")" + token_ + R"("})"; }

  std::optional<std::string> saved_home_;
  std::filesystem::path home_;
  // Built before SetUp runs, so HOME changes after the session exists but before sign_in stores a
  // token.
  api::Session session_;
  // Must stay declared after session_, which it is built from. It is made while signed out, yet
  // the tests expect the token of a later sign_up in its requests, so the token has to be read at
  // the time of the call.
  std::shared_ptr<station::StationServiceCalls> calls_ = session_service_calls(session_);
  std::string token_;
};

TEST_F(SessionServiceCalls, CallsTheLocalServiceKnows) {
  // An ASSERT that fails inside sign_up returns only from sign_up; this wrapper makes the test
  // stop as well instead of going on without a token.
  ASSERT_NO_FATAL_FAILURE(sign_up());

  const auto account = run(calls_->account());
  ASSERT_TRUE(account) << account.error().text;
  EXPECT_FALSE(account->user_id.empty());
  EXPECT_FALSE(account->org_id.empty());
  EXPECT_EQ(last_body("/api/admin/account/get"), token_member());

  const auto members = run(calls_->list_members());
  ASSERT_TRUE(members) << members.error().text;
  // Looks for the signed-in account among the members rather than comparing the list, so further
  // members would not matter.
  EXPECT_TRUE(std::ranges::any_of(*members, [&](const station::OrganisationMember& member) {
    return member.user_id == account->user_id && member.activated;
  }));
  EXPECT_EQ(last_body("/api/admin/members/list"), token_member());

  service().script("/api/chat/features/list",
                   {.body = R"([{"key":"browser_control","enabled":true,"requires":[]},)"
                            R"({"key":"computer_control","enabled":false,"requires":["x"]}])"});
  const auto flags = run(calls_->feature_flags());
  ASSERT_TRUE(flags) << flags.error().text;
  ASSERT_EQ(flags->size(), 2u);
  EXPECT_EQ((*flags)[0].key, "browser_control");
  EXPECT_TRUE((*flags)[0].enabled);
  EXPECT_EQ((*flags)[1].key, "computer_control");
  EXPECT_FALSE((*flags)[1].enabled);
  EXPECT_EQ(last_body("/api/chat/features/list"), token_member());
  EXPECT_TRUE(run(calls_->feature_flags()));  // the organisation's own list

  const auto runners = run(calls_->list_runners());
  ASSERT_TRUE(runners) << runners.error().text;
  EXPECT_TRUE(runners->empty());
  EXPECT_EQ(last_body("/api/chat/runners/list"), token_member());

  // The gateway call carries no token at all.
  const auto url = run(calls_->realtime_ws_url());
  ASSERT_TRUE(url) << url.error().text;
  // The expected address is put together from the port the service reports, so no port is fixed
  // here.
  EXPECT_EQ(*url, "ws://127.0.0.1:" + std::to_string(service().port()));
  EXPECT_EQ(last_body("/api/realtime/ws-url"), "");
}

TEST_F(SessionServiceCalls, ErrorsSayWhetherTheServiceAnswered) {
  // Signed out: the service refuses with its own error.
  const auto refused = run(calls_->account());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().from_service);
  EXPECT_EQ(refused.error().text, "error running server function: not signed in (details: None)");
  // A signed-out call still sends the token member, as an empty string, so the refusal is the
  // service's own answer and not a local check.
  EXPECT_EQ(last_body("/api/admin/account/get"), R"({"token":""})");

  ASSERT_NO_FATAL_FAILURE(sign_up());
  struct Case {
    const char* path;
    test_service::Answer answer;
    bool from_service;
    std::string text_start;
  };
  // The cases compare only the start of the text, as what follows, such as a parser's or the
  // transport's message, is not fixed here. In the second case the text under Args replaces the
  // message "bad".
  const std::vector<Case> cases{
      {"/api/chat/runners/rename",
       {.status = 409, .body = R"({"message":"name taken","code":409})"},
       true,
       "error running server function: name taken"},
      // The service's own argument error travels in its details.
      {"/api/chat/runners/rename",
       {.status = 400,
        .body = R"({"message":"bad","code":400,"data":{"Args":"id is not a UUID"}})"},
       true,
       "error deserializing server function arguments: id is not a UUID"},
      // An answer that does not read is not the service's own error, nor is one cut short.
      {"/api/chat/runners/rename", {.body = R"({"unexpected":true})"}, false,
       "error deserializing server function results: "},
      {"/api/chat/runners/rename", {.body = R"(null)", .cut = true}, false,
       "error reaching server to call server function: "},
  };
  for (const auto& c : cases) {
    // All cases share one path, so each answer is scripted just before the call that is to receive
    // it.
    service().script(c.path, c.answer);
    const auto result = run(calls_->rename_runner("r-1", "Desk"));
    ASSERT_FALSE(result) << c.text_start;
    EXPECT_EQ(result.error().from_service, c.from_service) << result.error().text;
    EXPECT_TRUE(result.error().text.starts_with(c.text_start)) << result.error().text;
  }
  EXPECT_EQ(last_body("/api/chat/runners/rename"),
            R"({"token":")" + token_ + R"(","id":"r-1","name":"Desk"})");

  // Cut short on a call without a token, this too must count as no answer from the service. The
  // body also lacks its closing quote.
  service().script("/api/realtime/ws-url", {.body = R"("ws://x)", .cut = true});
  const auto cut = run(calls_->realtime_ws_url());
  ASSERT_FALSE(cut);
  EXPECT_FALSE(cut.error().from_service);
}

// The end of the signed-in session cancels a call in flight: the supervisor's operation goes on
// at once with the cancellation, though the service never answers, rather than wait for the
// transport's stall limit.
TEST_F(SessionServiceCalls, ACancelledCallEndsAtOnceWithoutTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(sign_up());
  service().script("/api/admin/account/get", {.body = "", .stall = true});
  // Counts requests instead of looking for one, since the log may already hold requests to this
  // path; only a rise above asked_before shows that the new call has arrived.
  const auto asked = [] {
    return std::ranges::count_if(
        service().requests(), [](const auto& r) { return r.target == "/api/admin/account/get"; });
  };
  const auto asked_before = asked();
  asio::io_context context;
  // Without the guard run() could return on the new thread before co_spawn has given the context
  // any work, and the call would never start.
  auto guard = asio::make_work_guard(context);
  std::thread runner([&] { context.run(); });
  asio::cancellation_signal session_end;
  auto answered =
      asio::co_spawn(context, calls_->account(),
                     asio::bind_cancellation_slot(session_end.slot(), asio::use_future));
  // Cancelled once the service holds the request, never to answer it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // If the deadline passes first, the cancellation is sent all the same, and the checks below
  // decide the result.
  while (asked() == asked_before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Posted so that the signal fires on the thread that runs the coroutine, as a cancellation
  // signal is not made for use from two threads at once. The type is terminal because an awaitable
  // lets only that type through by default.
  asio::post(context, [&] { session_end.emit(asio::cancellation_type::terminal); });

  const bool ended = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Without the guard run() returns once the call is done; if the call hangs, stop() is needed or
  // join() would wait forever. The join comes before the ASSERT, since leaving the test with a
  // joinable thread would terminate the process.
  guard.reset();
  if (!ended) context.stop();
  runner.join();
  ASSERT_TRUE(ended);
  const auto answer = answered.get();
  ASSERT_FALSE(answer);
  // Not the transport's stall limit, which a call that waits for its answer would meet.
  EXPECT_FALSE(answer.error().from_service);
  // from_service is false for a transport failure too, so the text has to show that it was the
  // cancellation that ended the call.
  EXPECT_NE(answer.error().text.find(api::kCancelledText), std::string::npos)
      << answer.error().text;
}

// The answer comes on the transport's thread, and the runtime may be torn down as soon as the
// task that awaited it has resumed and ended: that thread keeps nothing of the runtime's (a copy
// of the task's strand) past the hand-over. Under the sanitizer a copy left there is read freed.
TEST(AwaitedCall, TheRuntimeMayEndAsSoonAsTheTaskHasItsAnswer) {
  // The hand-over is a race between two threads, so it is repeated many times to meet different
  // timings.
  for (int round = 0; round < 3000; ++round) {
    // Declared outside the inner block, so the thread can still be returning from done(7) while
    // the runtime is being destroyed, which is the moment under test.
    std::thread answering;
    {
      runtime::Runtime runtime(1);
      // Returns as soon as the thread is started, so the answer comes from a thread the runtime
      // does not own. The cancel handle is left unused.
      CallStart<int> start = [&answering](api::Completion<int> done, api::CallCancel) {
        answering = std::thread([done = std::move(done)]() mutable { done(7); });
      };
      // An error becomes 0 here, which cannot be mistaken for the answer 7.
      ASSERT_EQ(runtime.block_on(awaited_call(start)).value_or(0), 7) << "round " << round;
    }
    answering.join();
  }
}

// The Station, Chamber, grant and availability calls through scripted answers: the request
// members in their order, unset members as null, and the answers read back.
TEST_F(SessionServiceCalls, StationChamberAndGrantCalls) {
  ASSERT_NO_FATAL_FAILURE(sign_up());
  // The opening of a body with arguments, ending in a comma: each expected body appends its own
  // members and the closing brace.
  const std::string t = R"({"token":")" + token_ + R"(",)";
  const std::string station_view = written(station_record());
  const std::string chamber_view = written(chamber_record("c-1", "Work"));
  const std::string grant_view =
      written(api::EnvironmentGrantView{"g-1", "user", "u-2", "use", "u", "t"});
  const std::string other_grant =
      written(api::EnvironmentGrantView{"g-2", "organisation", "o-1", "admin", "u", "t"});

  // The answer is served as it stands, and body is the complete request expected for it.
  struct Case {
    const char* path;
    std::string answer;
    std::function<bool(station::StationServiceCalls&)> call;  // true when it succeeded
    std::string body;
  };
  // Reduces results of different types to one bool, so all the calls fit in one table.
  const auto ok = [](const auto& result) { return result.has_value(); };
  // Calls that give back no record accept both "null" and an empty body as success; the delete and
  // remove cases cover the two.
  const std::vector<Case> cases{
      {"/api/chat/stations/get", station_view,
       [&](auto& c) { return ok(run(c.get_station("s-1"))); }, t + R"("id":"s-1"})"},
      {"/api/chat/stations/update", station_view,
       [&](auto& c) {
         return ok(run(c.update_station(
             "s-1", {.name = "Desk", .sharing_mode = "only_me", .availability_mode = "app_open",
                     .data_mode = "standard", .capabilities = std::vector<std::string>{"fs.read"}})));
       },
       t + R"("id":"s-1","update":{"name":"Desk","sharing_mode":"only_me","availability_mode":"app_open","data_mode":"standard","capabilities":["fs.read"]}})"},
      {"/api/chat/stations/update", station_view,
       [&](auto& c) {
         // Only one member is set, against all five in the case before: the other four must still
         // be sent, as null, rather than left out.
         station::StationRecordUpdate publish;
         publish.sharing_mode = "organisation";
         return ok(run(c.update_station("s-1", publish)));
       },
       t + R"("id":"s-1","update":{"name":null,"sharing_mode":"organisation","availability_mode":null,"data_mode":null,"capabilities":null}})"},
      {"/api/chat/stations/lifecycle", station_view,
       [&](auto& c) { return ok(run(c.station_lifecycle("s-1", "activate"))); },
       t + R"("id":"s-1","action":"activate"})"},
      {"/api/chat/stations/availability/put", written(api::StationAvailabilityView{}),
       [&](auto& c) {
         return ok(run(c.put_station_availability("s-1", *json::parse(R"({"mode":"app_open","revision":2})"))));
       },
       t + R"("station_id":"s-1","policy":{"mode":"app_open","revision":2}})"},
      {"/api/chat/stations/pairings/confirm", written(pairing_record()),
       [&](auto& c) {
         // The missing platform is sent as null, and the plain 2 at the end becomes
         // protocol_version.
         return ok(run(c.confirm_pairing("p-1", "ABCD-1234", {"s-9", "Desk", std::nullopt, 2})));
       },
       t + R"("id":"p-1","human_code":"ABCD-1234","intended_station":{"station_id":"s-9","station_name":"Desk","expected_platform":null,"protocol_version":2}})"},
      {"/api/chat/chambers/create", chamber_view,
       [&](auto& c) {
         return ok(run(c.create_chamber(
             "s-1", {"c-1", "Work", "2 folders", {"filesystem.read"}, "protected",
                     *json::parse(R"({"mode":"none"})"), *json::parse(R"({"cpu":1})")})));
       },
       t + R"("station_id":"s-1","input":{"id":"c-1","name":"Work","display_hint":"2 folders","capabilities":["filesystem.read"],"data_mode":"protected","network_policy":{"mode":"none"},"resource_limits":{"cpu":1}}})"},
      {"/api/chat/chambers/update", chamber_view,
       [&](auto& c) {
         // clear_display_hint is sent even when false, and an empty resource_limits stays {}
         // rather than turning into null.
         return ok(run(c.update_chamber(
             "c-1", {"Work", "1 folder", false, "paused", {"filesystem.write"}, "standard",
                     *json::parse(R"({"mode":"none"})"), *json::parse("{}")})));
       },
       t + R"("id":"c-1","update":{"name":"Work","display_hint":"1 folder","clear_display_hint":false,"state":"paused","capabilities":["filesystem.write"],"data_mode":"standard","network_policy":{"mode":"none"},"resource_limits":{}}})"},
      {"/api/chat/chambers/delete", "null",
       [&](auto& c) { return ok(run(c.delete_chamber("c-2"))); }, t + R"("id":"c-2"})"},
      {"/api/chat/stations/grants/put", grant_view,
       [&](auto& c) { return ok(run(c.put_station_grant("s-1", {"user", "u-2", "use"}))); },
       t + R"("station_id":"s-1","input":{"principal_type":"user","principal_id":"u-2","permission":"use"}})"},
      {"/api/chat/stations/grants/remove", "",
       [&](auto& c) { return ok(run(c.remove_station_grant("s-1", "g-1"))); },
       t + R"("station_id":"s-1","grant_id":"g-1"})"},
      {"/api/chat/chambers/grants/put", grant_view,
       [&](auto& c) { return ok(run(c.put_chamber_grant("c-1", {"organisation", "o-1", "use"}))); },
       t + R"("chamber_id":"c-1","input":{"principal_type":"organisation","principal_id":"o-1","permission":"use"}})"},
      {"/api/chat/chambers/grants/remove", "null",
       [&](auto& c) { return ok(run(c.remove_chamber_grant("c-1", "g-1"))); },
       t + R"("chamber_id":"c-1","grant_id":"g-1"})"},
  };
  // Scripted per case and not all at once, because the update path appears twice. EXPECT lets the
  // remaining cases run after one fails.
  for (const auto& c : cases) {
    service().script(c.path, {.body = c.answer});
    EXPECT_TRUE(c.call(*calls_)) << c.path;
    EXPECT_EQ(last_body(c.path), c.body);
  }

  api::IssuedStationPairingView pairing;
  pairing.human_code = "ABCD-1234";
  pairing.pairing = pairing_record();
  // The answer is nested: the id and the intended Station come from the inner pairing, the human
  // code from the outer record, and the call flattens them into one result.
  pairing.pairing.intended_station = {"s-9", "Desk", "linux", 2};
  service().script("/api/chat/stations/pairings/create", {.body = written(pairing)});
  const auto issued = run(calls_->create_pairing("Desk", "linux", 2));
  ASSERT_TRUE(issued) << issued.error().text;
  EXPECT_EQ(issued->pairing_id, "p-1");
  EXPECT_EQ(issued->human_code, "ABCD-1234");
  EXPECT_EQ(issued->intended_station, (station::IntendedStation{"s-9", "Desk", "linux", 2}));
  EXPECT_EQ(last_body("/api/chat/stations/pairings/create"),
            t + R"("station_name":"Desk","expected_platform":"linux","protocol_version":2})");
  // An answer without the needed members fails the call, but the request has gone out by then, so
  // its body can still show the unset platform as null.
  service().script("/api/chat/stations/pairings/create", {.body = "{}"});
  ASSERT_FALSE(run(calls_->create_pairing("Desk", std::nullopt, 2)));
  EXPECT_EQ(last_body("/api/chat/stations/pairings/create"),
            t + R"("station_name":"Desk","expected_platform":null,"protocol_version":2})");

  // Two whole records go in and only their ids come out, in the order of the answer.
  service().script("/api/chat/chambers/list",
                   {.body = "[" + chamber_view + "," +
                            written(chamber_record("c-7", "Old")) + "]"});
  const auto chambers = run(calls_->list_chambers("s-1"));
  ASSERT_TRUE(chambers) << chambers.error().text;
  EXPECT_EQ(*chambers, (std::vector<std::string>{"c-1", "c-7"}));
  EXPECT_EQ(last_body("/api/chat/chambers/list"), t + R"("station_id":"s-1"})");

  // The scripted views end in two further values, "u" and "t", that have no place in a
  // SharingGrant and are dropped. The same pair is expected from both the Station and the Chamber
  // list.
  const std::vector<station::SharingGrant> grants{{"g-1", "user", "u-2", "use"},
                                                  {"g-2", "organisation", "o-1", "admin"}};
  service().script("/api/chat/stations/grants/list", {.body = "[" + grant_view + "," + other_grant + "]"});
  EXPECT_EQ(run(calls_->station_grants("s-1")).value(), grants);
  EXPECT_EQ(last_body("/api/chat/stations/grants/list"), t + R"("station_id":"s-1"})");
  service().script("/api/chat/chambers/grants/list", {.body = "[" + grant_view + "," + other_grant + "]"});
  EXPECT_EQ(run(calls_->chamber_grants("c-1")).value(), grants);
  EXPECT_EQ(last_body("/api/chat/chambers/grants/list"), t + R"("chamber_id":"c-1"})");
}

}  // namespace session_service_calls_test
}  // namespace tarno::desktop
