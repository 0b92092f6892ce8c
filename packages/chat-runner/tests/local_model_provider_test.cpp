/*
 * Exercises a provider that sends chat completions to a model runtime on the loopback interface,
 * with an in-process HTTP server playing the runtime. A call passes its argument and context
 * checks, then fetches the installed-model inventory, then posts the completion, and the tests pin
 * the exact result or error text at each stage. The pure steps (limits, argument parsing, response
 * cleaning) are tested first without a server. The fixture tests then swap the server's inventory
 * or completion reply between calls and read back the requests it received. Helpers derive
 * arguments from the policy in use, so a default call is accepted and each case breaks one thing.
 */
#include "chat_runner/providers/local_model_provider.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chat_runner/providers/provider_registry.hpp"
#include "fake_model_server.hpp"
#include "fixture_values.hpp"
#include "json/value_tree.hpp"
#include "provider_test_support.hpp"

namespace tarno::chat_runner::providers {
namespace {

using core::fixture_values::hash_of;
using core::fixture_values::id_of;
using testing::arguments_of;
using testing::FakeModelServer;
using testing::outcome;
using Reply = FakeModelServer::Reply;
using namespace std::chrono_literals;

const std::string kModel = "llama3:8b";
// A digest of fixed text, so the inventory can be served with this value for a match or with the
// hash of some other text for a mismatch.
const core::ContentHash kModelDigest = hash_of("model weights");

// The default output limit of 64 is the bound the argument cases below probe: 64 is accepted and
// 65 refused. The policy is returned by value, so a test can lengthen its time-out without
// touching another provider.
LocalModelPolicy model_policy_at(const std::string& origin, std::uint32_t max_output = 64) {
  auto policy = LocalModelPolicy::ollama(origin, kModel, kModelDigest, 4096, max_output);
  EXPECT_TRUE(policy.has_value());
  policy->request_timeout = 2s;  // the stalls below end within it
  return *policy;
}

// Only the Chamber varies. A context built for Chamber 2 no longer fits arguments whose binding
// hash was computed for Chamber 1, which is how the binding mismatch is provoked.
ToolExecutionContext context(std::uint8_t chamber = 1) {
  return ToolExecutionContext{id_of<core::StationId>(1, 1), id_of<core::ChamberId>(2, chamber),
                              id_of<core::PassageId>(3, 1), id_of<core::StepId>(4, 1),
                              id_of<core::ActionId>(5, 1),  hash_of("action")};
}

// Computes the commitment from the same Station and Chamber that `context` hands to the call.
// Deriving it from the policy, rather than storing a constant, keeps it right when the server's
// origin differs from run to run.
std::string binding_hex(const LocalModelPolicy& policy, std::uint8_t chamber = 1) {
  const auto ctx = context(chamber);
  return policy.binding(*ctx.station_id, *ctx.chamber_id)->binding_hash()->to_hex();
}

// Arguments with every member right, and one member replaced (or removed when `value` is empty).
std::string arguments_with(const LocalModelPolicy& policy, const std::string& key = "",
                           const std::string& value = "") {
  nlohmann::json tree = {
      {"model", kModel},
      {"model_digest", kModelDigest.to_hex()},
      {"model_binding_hash", binding_hex(policy)},
      {"messages", nlohmann::json::array({{{"role", "user"}, {"content", "hi"}}})},
      {"max_output_tokens", 16},
  };
  // An empty key leaves the valid arguments untouched. A key that is not in the tree, such as
  // "stream" or "temperature", is added rather than replaced.
  if (!key.empty()) {
    // `value` is JSON text, not a plain string: a string member needs its own quotes, as in
    // "\"abc\"", while 7 stays a number. Empty text is not valid JSON, which leaves it free to
    // mean removal.
    if (value.empty())
      tree.erase(key);
    else
      tree[key] = nlohmann::json::parse(value);
  }
  return tree.dump();
}

// The content is pasted in without escaping, so callers must pass text free of quotes, backslashes
// and control characters. With empty content the length is the fixed overhead, which the
// size-limit test subtracts from its target.
std::string completion_json(const std::string& content = "hello") {
  return R"({"choices":[{"finish_reason":"stop","message":{"content":")" + content +
         R"(","role":"assistant"}}],"usage":{"completion_tokens":3,"prompt_tokens":5}})";
}

class LocalModelTest : public ::testing::Test {
 protected:
  // Each test starts with a matching inventory and a valid completion, so it need only replace the
  // reply it is about. The provider is created here because its policy needs the origin of the
  // running server.
  void SetUp() override {
    server.set_inventory(Reply{.body = testing::inventory_json(kModel, kModelDigest.to_hex())});
    server.set_completion(Reply{.body = completion_json()});
    provider = *LocalModelProvider::create(model_policy_at(server.origin()));
  }
  // The default token is never cancelled. Tests that need another tool name or another provider
  // call `testing::execute` themselves.
  ProviderResult complete(const std::string& arguments, ToolExecutionContext ctx = context(),
                          runtime::CancellationToken token = {}) {
    return testing::execute(*provider, "model.local.complete", arguments, ctx, token);
  }

  // Declared before the provider, so it is destroyed after it and the endpoint outlives the
  // fixture's reference to its client.
  FakeModelServer server;
  std::shared_ptr<LocalModelProvider> provider;
};

// Walks the edges of each range without any request being made, so nothing needs to listen on the
// port named in the origin.
TEST(LocalModelProvider, ConstructionChecksTheLimitsAndTheTimeout) {
  const auto base = model_policy_at("http://127.0.0.1:11434/");
  struct Case {
    std::uint32_t context, output;
    std::chrono::milliseconds timeout;
    std::string expected;
  };
  // The row 8192/8193 breaks two rules, since the output exceeds both its own cap and the context;
  // the expected text shows that the output cap is checked first. Context 15 with output 16 is the
  // closest failure of the containment rule, and 8192/8192 shows that equality is enough. The
  // time-out range includes both ends, 1 ms and 600 s.
  const Case cases[] = {
      {8192, 8192, 120s, "ok"},
      {8192, 8193, 120s,
       R"(InvalidConfiguration("local model output limit must be 1 to 8192 tokens"))"},
      {8192, 0, 120s,
       R"(InvalidConfiguration("local model output limit must be 1 to 8192 tokens"))"},
      {0, 16, 120s,
       R"(InvalidConfiguration("local model context limit must contain the output limit"))"},
      {15, 16, 120s,
       R"(InvalidConfiguration("local model context limit must contain the output limit"))"},
      {4096, 16, 0ms,
       R"(InvalidConfiguration("local model timeout must be between 1 ms and 10 minutes"))"},
      {4096, 16, 1ms, "ok"},
      {4096, 16, 600s, "ok"},
      {4096, 16, 601s,
       R"(InvalidConfiguration("local model timeout must be between 1 ms and 10 minutes"))"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so values set by one case cannot leak into the next.
    auto policy = base;
    policy.max_context_tokens = c.context;
    policy.max_output_tokens = c.output;
    policy.request_timeout = c.timeout;
    const auto created = LocalModelProvider::create(policy);
    EXPECT_EQ(created ? std::string("ok") : created.error().debug(), c.expected)
        << c.context << "/" << c.output << "/" << c.timeout.count();
  }
  EXPECT_FALSE(validate_loopback_origin("http://[::ffff:127.0.0.1]/").has_value());
  EXPECT_TRUE(validate_loopback_origin("http://127.1.2.3/").has_value());
}

// Each case changes a single member of otherwise valid arguments, so the expected message belongs
// to the one rule that was broken.
TEST(CompletionInput, ArgumentRulesInOrder) {
  const auto policy = model_policy_at("http://127.0.0.1:11434/");
  // The binding hash is accepted in upper case, unlike the model digest below, where the same
  // change counts as a mismatch. The cast to unsigned char is needed because `toupper` is
  // undefined for negative values other than EOF.
  const std::string upper_binding = [&] {
    std::string text = binding_hex(policy);
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }();
  std::string upper_digest = kModelDigest.to_hex();
  for (auto& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto message = [](const std::string& text) { return "[" + text + "]"; };
  // 129 entries is one more than allowed. Each entry is valid by itself, so only the count can
  // cause the refusal.
  nlohmann::json many = nlohmann::json::array();
  for (int i = 0; i < 129; ++i) many.push_back({{"role", "user"}, {"content", "x"}});
  // One byte over the content limit; the next string sits exactly on it and must pass. The two
  // together fix the limit at 65536 inclusive.
  const std::string too_long_content =
      R"({"role":"user","content":")" + std::string(65'537, 'a') + R"("})";
  const std::string longest_content =
      R"({"role":"user","content":")" + std::string(65'536, 'a') + R"("})";
  struct Case {
    std::string key, value, expected;
  };
  // The upper bound in this text is the policy's own output limit, 64 by default in
  // `model_policy_at`, not the 8192 that caps the policy itself.
  const std::string tokens_text =
      R"(InvalidArguments("local model max_output_tokens must be 1 to 64"))";
  const std::string temperature_text =
      R"(InvalidArguments("local model temperature must be between 0 and 2"))";
  const std::string content_text =
      R"(InvalidArguments("local model message content exceeds 65536 bytes"))";
  // Several different faults share one message: absent content and content with an embedded NUL
  // both report the size text, while empty content is allowed. For the token limit, 5.0 is refused
  // although its value is whole, so the JSON number must be an integer. Temperature accepts the
  // integer 2 but not the string "0.5".
  const Case cases[] = {
      {"", "", "ok"},
      {"stream", "false",
       R"(InvalidArguments("local model arguments contain unsupported field stream"))"},
      {"model", "",
       R"(InvalidArguments("local model action does not match the owner-pinned model"))"},
      {"model", R"("llama3")",
       R"(InvalidArguments("local model action does not match the owner-pinned model"))"},
      {"model_digest", "\"" + upper_digest + "\"",
       R"(InvalidArguments("local model action does not match the owner-pinned digest"))"},
      {"model_binding_hash", "\"" + upper_binding + "\"", "ok"},
      {"model_binding_hash", "",
       R"(InvalidArguments("local model binding commitment is missing"))"},
      {"model_binding_hash", "7",
       R"(InvalidArguments("local model binding commitment is missing"))"},
      {"model_binding_hash", R"("abc")",
       R"(InvalidArguments("local model binding commitment is invalid"))"},
      {"messages", "[]",
       R"(InvalidArguments("local model messages must contain 1 to 128 entries"))"},
      {"messages", many.dump(),
       R"(InvalidArguments("local model messages must contain 1 to 128 entries"))"},
      {"messages", message(R"("hi")"),
       R"(InvalidArguments("local model message must be an object"))"},
      {"messages", message(R"({"role":"tool","content":"x"})"),
       R"(InvalidArguments("local model message role is unsupported"))"},
      {"messages", message(R"({"content":"x"})"),
       R"(InvalidArguments("local model message role is missing"))"},
      {"messages", message(R"({"role":"user","content":"x","name":"n"})"),
       R"(InvalidArguments("local model arguments contain unsupported field name"))"},
      {"messages", message(R"({"role":"user"})"), content_text},
      {"messages", message(R"({"role":"user","content":"a\u0000b"})"), content_text},
      {"messages", message(too_long_content), content_text},
      {"messages", message(longest_content), "ok"},
      {"messages", message(R"({"role":"system","content":""})"), "ok"},
      {"max_output_tokens", "", tokens_text},
      {"max_output_tokens", "0", tokens_text},
      {"max_output_tokens", "65", tokens_text},
      {"max_output_tokens", "-1", tokens_text},
      {"max_output_tokens", "5.0", tokens_text},
      {"max_output_tokens", "64", "ok"},
      {"temperature", "2", "ok"},
      {"temperature", "2.0001", temperature_text},
      {"temperature", "-0.1", temperature_text},
      {"temperature", R"("0.5")", temperature_text},
  };
  for (const auto& c : cases) {
    const auto parsed =
        CompletionInput::parse(arguments_of(arguments_with(policy, c.key, c.value)), policy);
    // The success value is folded into the text "ok" so that one comparison covers both outcomes.
    // The failure label is cut to 80 characters because some values are over 64 KB long.
    EXPECT_EQ(parsed ? std::string("ok") : parsed.error().debug(), c.expected)
        << c.key << " = " << c.value.substr(0, 80);
  }
}

TEST(SanitizeCompletion, KeepsOnlyTheCheckedFields) {
  const auto policy = model_policy_at("http://127.0.0.1:11434/");
  // An arbitrary hash will do here: it is passed in and must simply reappear in the output, so no
  // Station or Chamber is involved.
  const auto hash = hash_of("binding");
  struct Case {
    std::string response, expected;
  };
  // The part common to both successful results, between the finish reason and the usage. Members
  // appear in alphabetical order because the dump is compared byte for byte.
  const std::string tail = R"(,"model":"llama3:8b","model_binding_hash":")" + hash.to_hex() +
                           R"(","model_digest":")" + kModelDigest.to_hex() + R"(",)";
  // A bad optional field is neutralised instead of failing the call. A missing finish reason or
  // one of 65 characters becomes "unknown", and a count of -2 becomes null while its neighbour 4
  // is kept. Missing usage still yields both members as null. Of several choices only the first is
  // used, whereas a missing or non-string content is an error.
  const Case cases[] = {
      {R"({"choices":[]})", R"(Execution("the local model returned no completion"))"},
      {R"({"choices":{}})", R"(Execution("the local model returned no completion"))"},
      {R"({"choices":[{"finish_reason":"stop"}]})",
       R"(Execution("the local model returned invalid content"))"},
      {R"({"choices":[{"message":{"content":7}}]})",
       R"(Execution("the local model returned invalid content"))"},
      {R"({"choices":[{"message":{"content":"hi"}}],"usage":{"prompt_tokens":-2,"completion_tokens":4}})",
       R"({"content":"hi","finish_reason":"unknown")" + tail +
           R"("usage":{"completion_tokens":4,"prompt_tokens":null}})"},
      {R"({"choices":[{"message":{"content":"hi"},"finish_reason":")" + std::string(65, 'x') +
           R"("},{"message":{"content":"second"}}]})",
       R"({"content":"hi","finish_reason":"unknown")" + tail +
           R"("usage":{"completion_tokens":null,"prompt_tokens":null}})"},
  };
  for (const auto& c : cases) {
    const auto sanitized = sanitize_completion(arguments_of(c.response), policy, hash);
    EXPECT_EQ(sanitized ? sanitized->dump() : sanitized.error().debug(), c.expected) << c.response;
  }
}

TEST_F(LocalModelTest, ACompletionChecksTheInventoryThenSendsTheSanitisedRequest) {
  const auto result = complete(arguments_with(provider->policy(), "temperature", "2"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(
      result->output.dump(),
      R"({"content":"hello","finish_reason":"stop","model":"llama3:8b","model_binding_hash":")" +
          binding_hex(provider->policy()) + R"(","model_digest":")" + kModelDigest.to_hex() +
          R"(","usage":{"completion_tokens":3,"prompt_tokens":5}})");
  const auto requests = server.requests();
  // One request for the inventory and one for the completion. This must hold before the entries
  // are indexed, hence the fatal assertion.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/tags");
  EXPECT_EQ(requests[1].path, "/v1/chat/completions");
  // The digest and the binding hash stay on this side; the runtime sees neither.
  // `max_output_tokens` goes out as `max_tokens`, streaming is switched off explicitly, and the
  // temperature 2 is written as 2.0, which shows it was turned into a floating-point number.
  EXPECT_EQ(
      requests[1].body,
      R"({"max_tokens":16,"messages":[{"content":"hi","role":"user"}],"model":"llama3:8b","stream":false,"temperature":2.0})");

  // Through the registry the probe asks for the inventory too.
  ProviderRegistry registry({"model.local.complete"}, {ProviderCapability::LocalModel});
  ASSERT_TRUE(registry.register_provider(provider).has_value());
  // The lambda captures nothing and takes its inputs as parameters, because parameters live in the
  // coroutine frame while captures would live in the temporary lambda. The registry is held by
  // reference and outlives the blocking run.
  const auto dispatched = testing::run_async(
      [](const ProviderRegistry& r, std::string args) -> boost::asio::awaitable<ProviderResult> {
        json::Value arguments = arguments_of(args);
        runtime::CancellationToken token;
        // A named local stays in the coroutine frame until the dispatch completes, as do the token
        // and the arguments above.
        const std::string tool = "model.local.complete";
        co_return co_await r.dispatch_with_context(tool, std::move(arguments), token, context());
      }(registry, arguments_with(provider->policy())));
  ASSERT_TRUE(dispatched.has_value()) << dispatched.error();
  // Two requests came from the direct call; the dispatch adds the probe's inventory, the call's
  // own inventory and the completion, making five. Index 4 is therefore the last completion.
  EXPECT_EQ(server.requests().size(), 5u);
  // These arguments carry no temperature, so the request must state 0.0 instead of leaving the
  // choice to the runtime.
  EXPECT_NE(server.requests()[4].body.find(R"("temperature":0.0)"), std::string::npos);
}

// Each call here must fail on local grounds alone. The final check on the request list proves that
// not even the inventory was fetched.
TEST_F(LocalModelTest, CallChecksBeforeTheServerIsAsked) {
  const auto& policy = provider->policy();
  auto partial = context();
  // The Station, Chamber and the other ids remain set, so the missing action hash by itself is
  // enough to refuse the call.
  partial.action_hash.reset();
  runtime::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(outcome(testing::execute(*provider, "model.local.chat", arguments_with(policy))),
            R"(UnknownTool("model.local.chat"))");
  EXPECT_EQ(outcome(complete(arguments_with(policy), partial)),
            R"(Unavailable("local model execution requires an exact signed Station action"))");
  EXPECT_EQ(outcome(complete(arguments_with(policy), context(), cancelled)), "Cancelled");
  EXPECT_EQ(outcome(complete("[1]")),
            R"(InvalidArguments("local model arguments must be an object"))");
  EXPECT_EQ(
      outcome(complete(arguments_with(policy), context(2))),
      R"(InvalidArguments("local model action does not match the Station and Chamber binding"))");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LocalModelTest, TheInventoryMustHoldThePinnedModelWithThePinnedDigest) {
  const std::string hex = kModelDigest.to_hex();
  const std::string wrong = hash_of("other weights").to_hex();
  struct Case {
    Reply inventory;
    std::string expected;
  };
  // When an entry has both names, "name" decides: "other" does not match even though its "model"
  // does. With no "name", "model" is used, and a bare string in the list is skipped. A lower-case
  // "sha256:" prefix is accepted and an upper-case one is not. A matching entry without a digest
  // leads to a refusal even if a complete duplicate follows. The redirect is not followed; it
  // counts as a missing inventory.
  const Case cases[] = {
      {{.body = testing::inventory_json(kModel, wrong)},
       R"(Unavailable("the installed local model does not match the owner-pinned digest"))"},
      {{.body = R"({"models":[{"name":"other","model":"llama3:8b","digest":")" + hex + R"("}]})"},
       R"(Unavailable("the exact owner-pinned local model is not installed"))"},
      {{.body =
            R"({"models":["llama3:8b",{"model":"llama3:8b","digest":"sha256:)" + hex + R"("}]})"},
       "ok"},
      {{.body = R"({"models":[{"name":"llama3:8b","digest":"SHA256:)" + hex + R"("}]})"},
       R"(Unavailable("the local model runtime returned an invalid model digest"))"},
      {{.body =
            R"({"models":[{"name":"llama3:8b"},{"name":"llama3:8b","digest":")" + hex + R"("}]})"},
       R"(Unavailable("the exact owner-pinned local model is not installed"))"},
      {{.body = R"({"tags":[]})"},
       R"(Unavailable("the local model runtime omitted its model inventory"))"},
      {{.body = "not json"},
       R"(Unavailable("the local model runtime returned an invalid model inventory"))"},
      {{.status = 500, .body = "{}"},
       R"(Unavailable("the local model runtime did not return its installed model inventory"))"},
      {{.status = 302, .body = "", .extra_headers = "Location: /elsewhere\r\n"},
       R"(Unavailable("the local model runtime did not return its installed model inventory"))"},
  };
  for (const auto& c : cases) {
    // The same provider serves every row, and refusals both precede and follow an "ok". That
    // passes only if the inventory is read again on each call rather than remembered.
    server.set_inventory(c.inventory);
    EXPECT_EQ(outcome(complete(arguments_with(provider->policy()))), c.expected)
        << c.inventory.body;
    // The probe must reach the same verdict as the call for each inventory, so a provider reported
    // as usable is one whose digest check would succeed.
    const auto probe = testing::probe(*provider);
    EXPECT_EQ(probe.permits_execution(), c.expected == "ok");
  }
  for (const auto& request : server.requests())  // no completion was asked for unverified
    if (request.method == "POST") {
      EXPECT_EQ(request.body.find("other"), std::string::npos);
    }
}

TEST_F(LocalModelTest, CompletionAnswersThatAreRefusedOversizedOrMalformed) {
  // Padding that brings the whole body, JSON wrapper included, to exactly 2,097,152 bytes. That is
  // the largest response accepted; one more "a" makes it too large.
  const std::string exact_padding(2'097'152 - completion_json("").size(), 'a');
  struct Case {
    Reply completion;
    std::string expected;
    bool large = false;  // two megabytes to move: more than the stalls' time-out on a busy machine
  };
  // The inventory from `SetUp` stays valid, so every row gets as far as the completion. The
  // oversized body without a length can only be caught by counting bytes while reading. The two
  // stalls differ in kind: silence before the reply means the runtime is unavailable, while
  // silence after the head, with 2 of 100 declared bytes sent, is an interrupted execution.
  const Case cases[] = {
      {{.status = 302, .body = "", .extra_headers = "Location: /v2\r\n"},
       R"(Execution("the local model refused the completion"))"},
      {{.status = 500, .body = completion_json()},
       R"(Execution("the local model refused the completion"))"},
      {{.body = "{\"choices\":"}, R"(Execution("the local model returned invalid JSON"))"},
      {{.body = R"({"choices":[]})"}, R"(Execution("the local model returned no completion"))"},
      // Declared above the limit: refused from the head, without waiting for a body.
      {{.body = "", .declared_length = 2'097'153, .stall = Reply::Stall::AfterHead},
       R"(Execution("the local model response exceeds its Station limit"))"},
      {{.body = completion_json(exact_padding)}, "ok", true},
      {{.body = completion_json(exact_padding + "a"), .omit_length = true},
       R"(Execution("the local model response exceeds its Station limit"))",
       true},
      {{.body = "{}", .declared_length = 100, .stall = Reply::Stall::AfterHead},
       R"(Execution("the local model response was interrupted"))"},
      {{.stall = Reply::Stall::BeforeReply},
       R"(Unavailable("the Station-local model runtime is unavailable"))"},
  };
  // Only the rows marked `large` use this provider. The stalling rows keep the two-second one,
  // since each of them lasts until its time-out.
  auto patient_policy = model_policy_at(server.origin());
  patient_policy.request_timeout = 60s;
  const auto patient = *LocalModelProvider::create(patient_policy);
  for (const auto& c : cases) {
    server.set_completion(c.completion);
    const auto& used = c.large ? *patient : *provider;
    EXPECT_EQ(outcome(testing::execute(used, "model.local.complete", arguments_with(used.policy()),
                                       context())),
              c.expected)
        << c.completion.body.substr(0, 60);
  }
}

TEST_F(LocalModelTest, CancellingWhileTheServerComputesEndsPromptly) {
  auto slow = model_policy_at(server.origin());
  // The time-out is far above the 30 s bound checked at the end, so a call that ignored the token
  // could not pass by timing out.
  slow.request_timeout = 60s;
  const auto patient = *LocalModelProvider::create(slow);
  server.set_completion(Reply{.stall = Reply::Stall::BeforeReply});
  runtime::CancellationToken token;
  // The thread holds its own copy of the token. Cancelling that copy must reach the call, so
  // copies share one cancellation state. The 300 ms pause gives the call time to get past its
  // early checks and wait on the server.
  std::thread canceller([token] {
    std::this_thread::sleep_for(300ms);
    token.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  const auto result =
      testing::execute(*patient, "model.local.complete", arguments_with(slow), context(), token);
  // Joined before the expectations: destroying a thread that is still joinable would terminate the
  // test program.
  canceller.join();
  EXPECT_EQ(outcome(result), "Cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // well before the time-out
}

TEST_F(LocalModelTest, ProbeReportsTheDigestCheck) {
  const auto ready = testing::probe(*provider);
  EXPECT_EQ(ready.provider_id, "station-local-model");
  EXPECT_EQ(ready.availability, ProviderAvailability::Available);
  EXPECT_EQ(ready.message, "Local model llama3:8b matches the owner-pinned digest");
  ASSERT_EQ(ready.permissions.size(), 1u);
  EXPECT_EQ(ready.permissions[0],
            (PermissionProbe{"Literal loopback endpoint with per-call digest verification", true,
                             PermissionProbeState::Granted, PermissionKind::LocalModel}));

  // Nothing listens on the port of a closed server.
  std::string closed_origin;
  {
    // Opening and closing a server yields an origin whose port was usable a moment ago. The origin
    // is copied out because the server is gone at the end of the block.
    FakeModelServer gone;
    closed_origin = gone.origin();
  }
  const auto down = *LocalModelProvider::create(model_policy_at(closed_origin));
  const auto probe = testing::probe(*down);
  EXPECT_EQ(probe.availability, ProviderAvailability::Unavailable);
  EXPECT_EQ(probe.permissions.at(0).state, PermissionProbeState::Denied);
  EXPECT_EQ(probe.message,
            "Start the loopback model runtime and install the exact owner-pinned model");
  // A refused connection gives the same error as a server that never replies, so callers see one
  // "unavailable" outcome for both.
  EXPECT_EQ(outcome(testing::execute(*down, "model.local.complete", arguments_with(down->policy()),
                                     context())),
            R"(Unavailable("the Station-local model runtime is unavailable"))");
  const auto& descriptor = LocalModelProvider::constant_descriptor();
  EXPECT_EQ(descriptor.display_name, "Owner-pinned Station-local model");
  EXPECT_EQ(descriptor.boundary, ExecutionBoundary::ExternalService);
}

}  // namespace
}  // namespace tarno::chat_runner::providers
