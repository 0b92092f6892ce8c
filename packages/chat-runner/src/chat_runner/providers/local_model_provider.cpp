/*
 * Serves one tool call by checking it against the owner's policy, asking the model server what it
 * has installed, and only then sending the completion. execute() parses the arguments into a
 * CompletionInput, recomputes the binding hash from the policy and the call's Station and Chamber,
 * and hands both to complete(). complete() runs verify_installed_model() before it builds the
 * request, and passes the answer through sanitize_completion(), which copies a fixed set of
 * fields. probe() uses the same verification without a completion. The provider's own state is its
 * policy, which these const methods only read.
 */
#include "chat_runner/providers/local_model_provider.hpp"

#include <cmath>

#include "chat_runner/providers/loopback_http.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;

namespace {

using Tree = nlohmann::json;

ProviderError model_invalid(std::string text) {
  return ProviderError::InvalidArguments{std::move(text)};
}
ProviderError model_unavailable(std::string text) {
  return ProviderError::Unavailable{std::move(text)};
}
ProviderError model_failure(std::string text) {
  return ProviderError::Execution{std::move(text)};
}

// Gives a null Value a real JSON null to refer to, so callers can test is_object() without a
// special case. For other values the reference leads into the argument, which must outlive it.
const Tree& tree_of(const json::Value& value) {
  static const Tree null;
  return value.is_null() ? null : value.tree();
}

// A JSON integer that is not negative (a fraction or an exponent form is a float).
std::optional<std::uint64_t> non_negative_integer(const Tree& value) {
  // Parsed text such as 5 is stored as unsigned, but a value built from a signed int is not, hence
  // the second test. Both -1 and 5.0 give nullopt.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// The limit counts bytes, not characters, and a text of exactly that size passes. An embedded NUL
// is refused as well.
bool plain_text(const Tree& value, std::size_t limit) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() <= limit && text.find('\0') == std::string::npos;
}

std::optional<json::Value> parse_json(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The relative path must come without a leading slash, since the endpoint already ends in one. The
// connect timeout keeps its default; only the whole-request timeout comes from the policy.
HttpRequest request_to(const LocalModelPolicy& policy, std::string_view relative) {
  HttpRequest request;
  request.url = policy.endpoint + std::string(relative);  // the endpoint's path is always "/"
  request.timeout = policy.request_timeout;
  request.body_limit = kLocalModelResponseLimitBytes;
  return request;
}

}  // namespace

// Builds a new object from the two checked members instead of editing the input, so the result has
// one fixed shape. An unknown key is an error rather than dropped, so a field is never silently
// ignored.
std::expected<json::Value, ProviderError> sanitize_input_message(const json::Value& message) {
  const Tree& tree = tree_of(message);
  if (!tree.is_object())
    return std::unexpected(model_invalid("local model message must be an object"));
  for (const auto& [key, value] : tree.items()) {
    if (key != "role" && key != "content")
      return std::unexpected(
          model_invalid("local model arguments contain unsupported field " + key));
  }
  const auto role = tree.find("role");
  if (role == tree.end() || !role->is_string())
    return std::unexpected(model_invalid("local model message role is missing"));
  const auto& role_text = role->get_ref<const std::string&>();
  if (role_text != "user" && role_text != "assistant" && role_text != "system")
    return std::unexpected(model_invalid("local model message role is unsupported"));
  const auto content = tree.find("content");
  // Missing, non-string, oversized and NUL-bearing content share this one error; an empty string
  // passes.
  if (content == tree.end() || !plain_text(*content, kLocalModelMaxMessageBytes))
    return std::unexpected(model_invalid("local model message content exceeds " +
                                         std::to_string(kLocalModelMaxMessageBytes) + " bytes"));
  Tree clean = Tree::object();
  clean["content"] = *content;
  clean["role"] = role_text;
  return json::Value(std::move(clean));
}

// Stops at the first failure, in this order: unknown keys, model, digest, binding hash, messages,
// output tokens, temperature. The binding hash is only decoded here; execute() compares it with
// the one it computes.
std::expected<CompletionInput, ProviderError> CompletionInput::parse(
    const json::Value& arguments, const LocalModelPolicy& policy) {
  const Tree& tree = tree_of(arguments);
  if (!tree.is_object())
    return std::unexpected(model_invalid("local model arguments must be an object"));
  for (const auto& [key, value] : tree.items()) {  // byte order
    if (key != "model" && key != "messages" && key != "temperature" && key != "model_digest" &&
        key != "max_output_tokens" && key != "model_binding_hash")
      return std::unexpected(
          model_invalid("local model arguments contain unsupported field " + key));
  }
  // Gives nullptr for an absent key, which the checks below treat like a wrong type, except for
  // temperature, which may be absent.
  const auto member = [&](const char* key) -> const Tree* {
    const auto found = tree.find(key);
    return found == tree.end() ? nullptr : &*found;
  };
  const Tree* model = member("model");
  if (!model || !model->is_string() || model->get_ref<const std::string&>() != policy.model_id)
    return std::unexpected(
        model_invalid("local model action does not match the owner-pinned model"));
  const Tree* digest = member("model_digest");
  // The comparison is on text, so the digest must be spelled exactly as to_hex() writes it. The
  // "sha256:" prefix that is tolerated in the server's inventory fails here.
  if (!digest || !digest->is_string() ||
      digest->get_ref<const std::string&>() != policy.model_digest.to_hex())
    return std::unexpected(
        model_invalid("local model action does not match the owner-pinned digest"));
  const Tree* binding = member("model_binding_hash");
  if (!binding || !binding->is_string())
    return std::unexpected(model_invalid("local model binding commitment is missing"));
  auto binding_hash = core::ContentHash::from_hex(binding->get_ref<const std::string&>());
  if (!binding_hash)
    return std::unexpected(model_invalid("local model binding commitment is invalid"));

  const Tree* messages = member("messages");
  if (!messages || !messages->is_array() || messages->empty() ||
      messages->size() > kLocalModelMaxMessages)
    return std::unexpected(model_invalid("local model messages must contain 1 to " +
                                         std::to_string(kLocalModelMaxMessages) + " entries"));
  Tree clean = Tree::array();
  for (const auto& entry : *messages) {
    // Each entry is copied into a Value of its own, and the cleaned tree is then moved into the
    // array. One bad message refuses the whole call.
    auto message = sanitize_input_message(json::Value(entry));
    if (!message) return std::unexpected(std::move(message.error()));
    clean.push_back(std::move(message->tree()));
  }

  const Tree* tokens = member("max_output_tokens");
  // An absent count and one of the wrong type both become nullopt and are refused, so there is no
  // default. With a policy limit of 1024, a count of 1024 passes and 1025 does not.
  const auto count = tokens ? non_negative_integer(*tokens) : std::nullopt;
  if (!count || *count < 1 || *count > policy.max_output_tokens)
    return std::unexpected(model_invalid("local model max_output_tokens must be 1 to " +
                                         std::to_string(policy.max_output_tokens)));

  // Zero stands when the key is absent, and complete() sends it explicitly, so the server's own
  // default does not apply.
  double temperature = 0;
  if (const Tree* given = member("temperature")) {
    // Both ends of the range pass, and integers count as numbers: 0, 1 and 2 are accepted, 2.1 is
    // not.
    if (!given->is_number() || !std::isfinite(given->get<double>()) || given->get<double>() < 0 ||
        given->get<double>() > 2)
      return std::unexpected(model_invalid("local model temperature must be between 0 and 2"));
    temperature = given->get<double>();
  }
  return CompletionInput{json::Value(std::move(clean)), static_cast<std::uint32_t>(*count),
                         temperature, *binding_hash};
}

// Takes the content and finish reason of the first choice and two token counts. The model id and
// digest come from the policy, not from the answer, so a different model name sent by the server
// does not reach the output.
std::expected<json::Value, ProviderError> sanitize_completion(
    const json::Value& response, const LocalModelPolicy& policy,
    const core::ContentHash& binding_hash) {
  const Tree& tree = tree_of(response);
  // The contains() tests must come first, because operator[] on a const tree requires the key to
  // exist. A non-null choices also proves that tree is an object, which the usage lookup below
  // relies on.
  const Tree* choices = tree.is_object() && tree.contains("choices") ? &tree["choices"] : nullptr;
  if (!choices || !choices->is_array() || choices->empty())
    return std::unexpected(model_failure("the local model returned no completion"));
  const Tree& choice = choices->front();
  const Tree* message =
      choice.is_object() && choice.contains("message") ? &choice["message"] : nullptr;
  const Tree* content = message && message->is_object() && message->contains("content")
                            ? &(*message)["content"]
                            : nullptr;
  if (!content || !plain_text(*content, kLocalModelResponseLimitBytes))
    return std::unexpected(model_failure("the local model returned invalid content"));
  // A finish reason that is missing, not a string, or longer than 64 bytes becomes "unknown"
  // instead of failing an otherwise usable answer.
  std::string finish_reason = "unknown";
  if (choice.is_object() && choice.contains("finish_reason") &&
      plain_text(choice["finish_reason"], 64))
    finish_reason = choice["finish_reason"].get<std::string>();

  // Both counts start as null so that the keys are present in every output. A count of -1 or 12.5
  // from the server leaves its null in place.
  Tree usage = Tree::object();
  usage["completion_tokens"] = nullptr;
  usage["prompt_tokens"] = nullptr;
  if (tree.contains("usage") && tree["usage"].is_object()) {
    for (const char* key : {"completion_tokens", "prompt_tokens"}) {
      if (!tree["usage"].contains(key)) continue;
      if (const auto value = non_negative_integer(tree["usage"][key])) usage[key] = *value;
    }
  }
  Tree output = Tree::object();
  output["content"] = *content;
  output["finish_reason"] = std::move(finish_reason);
  output["model"] = policy.model_id;
  output["model_binding_hash"] = binding_hash.to_hex();
  output["model_digest"] = policy.model_digest.to_hex();
  output["usage"] = std::move(usage);
  return json::Value(std::move(output));
}

// Instances should be built through here: the public constructor, which make_shared needs, does no
// checks. The limits are tested again because the policy's fields are public and can be set
// without the ollama factory.
std::expected<std::shared_ptr<LocalModelProvider>, ProviderError> LocalModelProvider::create(
    LocalModelPolicy policy) {
  const auto refuse = [](std::string text) {
    return std::unexpected(ProviderError::InvalidConfiguration{std::move(text)});
  };
  if (policy.max_output_tokens < 1 || policy.max_output_tokens > kMaxOutputTokens)
    return refuse("local model output limit must be 1 to " + std::to_string(kMaxOutputTokens) +
                  " tokens");
  if (policy.max_context_tokens == 0 || policy.max_context_tokens < policy.max_output_tokens)
    return refuse("local model context limit must contain the output limit");
  // The lower bound matters because libcurl reads a timeout of 0 as no timeout at all.
  if (policy.request_timeout < std::chrono::milliseconds(1) ||
      policy.request_timeout > std::chrono::minutes(10))
    return refuse("local model timeout must be between 1 ms and 10 minutes");
  if (!http_client_available()) return refuse("local model HTTP client could not be created");
  return std::make_shared<LocalModelProvider>(std::move(policy));
}

const ProviderDescriptor& LocalModelProvider::constant_descriptor() {
  static const ProviderDescriptor descriptor{
      "station-local-model",
      "Owner-pinned Station-local model",
      {{"model.local.complete", ProviderCapability::LocalModel, core::EffectExpectation::ReadOnly}},
      ExecutionBoundary::ExternalService,
      ProviderRisk::Elevated,
  };
  return descriptor;
}

// Fetches the server's model list, finds the policy's model by name and compares its digest.
// Success describes only the moment of the answer, so complete() repeats the check for each call.
asio::awaitable<std::expected<void, ProviderError>> LocalModelProvider::verify_installed_model(
    runtime::CancellationToken cancellation) const {
  auto request = request_to(policy_, "api/tags");
  const auto answer = co_await exchange_http(std::move(request), std::move(cancellation));
  using Outcome = HttpExchange::Outcome;
  switch (answer.outcome) {
    case Outcome::Cancelled:
      co_return std::unexpected(ProviderError::Cancelled{});
    case Outcome::SendFailed:
      co_return std::unexpected(
          model_unavailable("the Station-local model runtime is unavailable"));
    // Reported as unavailable, since without an inventory nothing can be verified; complete()
    // reports the same outcome as an execution failure.
    case Outcome::Refused:
      co_return std::unexpected(model_unavailable(
          "the local model runtime did not return its installed model inventory"));
    case Outcome::TooLarge:
      co_return std::unexpected(
          model_failure("the local model response exceeds its Station limit"));
    case Outcome::Interrupted:
      co_return std::unexpected(model_failure("the local model response was interrupted"));
    case Outcome::Complete:
      break;
  }
  const auto parsed = parse_json(answer.body);
  if (!parsed)
    co_return std::unexpected(
        model_unavailable("the local model runtime returned an invalid model inventory"));
  const Tree& inventory = tree_of(*parsed);
  if (!inventory.is_object() || !inventory.contains("models") || !inventory["models"].is_array())
    co_return std::unexpected(
        model_unavailable("the local model runtime omitted its model inventory"));

  const Tree* match = nullptr;
  for (const auto& entry : inventory["models"]) {
    if (!entry.is_object()) continue;
    // The "model" key is read only when "name" is absent; a name of the wrong type is not replaced
    // by it. The conditional yields a temporary copy, which the const reference keeps alive for
    // this iteration.
    const Tree& name = entry.contains("name") ? entry["name"] : entry.value("model", Tree());
    // The match is exact and the first one ends the search: a pinned id "a" does not match an
    // entry named "a:latest".
    if (name.is_string() && name.get_ref<const std::string&>() == policy_.model_id) {
      match = &entry;
      break;
    }
  }
  if (!match || !match->contains("digest") || !(*match)["digest"].is_string())
    co_return std::unexpected(
        model_unavailable("the exact owner-pinned local model is not installed"));
  std::string_view digest = (*match)["digest"].get_ref<const std::string&>();
  // The prefix is optional: "sha256:" is 7 characters, and removing them leaves the hex text for
  // from_hex(). The view points into parsed, which must stay alive while it is used.
  if (digest.size() > 6 && digest.starts_with("sha256:")) digest.remove_prefix(7);
  const auto installed = core::ContentHash::from_hex(digest);
  if (!installed)
    co_return std::unexpected(
        model_unavailable("the local model runtime returned an invalid model digest"));
  if (*installed != policy_.model_digest)
    co_return std::unexpected(
        model_unavailable("the installed local model does not match the owner-pinned digest"));
  co_return std::expected<void, ProviderError>();
}

// The given binding_hash is only echoed into the output, and the one inside input is not looked
// at, so a direct caller must already have compared the two as execute() does.
asio::awaitable<ProviderResult> LocalModelProvider::complete(
    CompletionInput input, core::ContentHash binding_hash,
    runtime::CancellationToken cancellation) const {
  // The token is copied here because the second exchange below still needs it; that last use moves
  // it.
  if (auto verified = co_await verify_installed_model(cancellation); !verified)
    co_return std::unexpected(std::move(verified.error()));

  std::string body;
  // dump() throws on a string that is not valid UTF-8, which plain_text() does not test; the catch
  // turns that into an argument error.
  try {
    Tree request = Tree::object();
    request["max_tokens"] = input.max_output_tokens;
    request["messages"] = input.messages.tree();
    request["model"] = policy_.model_id;
    // With streaming off the server answers with a single JSON document, which parse_json() needs.
    request["stream"] = false;
    request["temperature"] = input.temperature;
    body = request.dump();
  } catch (...) {
    co_return std::unexpected(model_invalid("local model request could not be encoded"));
  }
  // The per-message limit does not bound the sum. Eight messages of the full 65,536 bytes already
  // total 524,288 before any JSON syntax, so they fail here although each one passed parse().
  if (body.size() > kLocalModelRequestLimitBytes)
    co_return std::unexpected(model_invalid("local model request exceeds its Station limit"));

  auto request = request_to(policy_, "v1/chat/completions");
  request.json_body = std::move(body);
  auto answer = co_await exchange_http(std::move(request), std::move(cancellation));
  using Outcome = HttpExchange::Outcome;
  switch (answer.outcome) {
    case Outcome::Cancelled:
      co_return std::unexpected(ProviderError::Cancelled{});
    case Outcome::SendFailed:
      co_return std::unexpected(
          model_unavailable("the Station-local model runtime is unavailable"));
    case Outcome::Refused:
      co_return std::unexpected(model_failure("the local model refused the completion"));
    case Outcome::TooLarge:
      co_return std::unexpected(
          model_failure("the local model response exceeds its Station limit"));
    case Outcome::Interrupted:
      co_return std::unexpected(model_failure("the local model response was interrupted"));
    case Outcome::Complete:
      break;
  }
  const auto parsed = parse_json(answer.body);
  if (!parsed) co_return std::unexpected(model_failure("the local model returned invalid JSON"));
  auto output = sanitize_completion(*parsed, policy_, binding_hash);
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return ProviderOutput{std::move(*output)};
}

// Runs the same check as a real call and turns any error, cancellation included, into Denied and
// Unavailable with one general message. The particular error is not passed on.
asio::awaitable<ProviderProbe> LocalModelProvider::probe(
    runtime::CancellationToken cancellation) const {
  const auto verified = co_await verify_installed_model(std::move(cancellation));
  ProviderProbe probe;
  probe.provider_id = "station-local-model";
  probe.permissions.push_back(
      PermissionProbe{"Literal loopback endpoint with per-call digest verification", true,
                      verified ? PermissionProbeState::Granted : PermissionProbeState::Denied,
                      PermissionKind::LocalModel});
  probe.availability =
      verified ? ProviderAvailability::Available : ProviderAvailability::Unavailable;
  probe.message = verified ? "Local model " + policy_.model_id + " matches the owner-pinned digest"
                           : "Start the loopback model runtime and install the exact "
                             "owner-pinned model";
  co_return probe;
}

// Everything up to the call of complete() is local, so a call with a wrong tool, identity,
// argument or binding is refused before any request goes to the model server.
asio::awaitable<ProviderResult> LocalModelProvider::execute(
    std::string tool, json::Value arguments, ToolExecutionContext context,
    runtime::CancellationToken cancellation) const {
  if (tool != "model.local.complete") co_return std::unexpected(ProviderError::UnknownTool{tool});
  if (!context.has_full_identity())
    co_return std::unexpected(
        model_unavailable("local model execution requires an exact signed Station action"));
  if (cancellation.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  if (!tree_of(arguments).is_object())
    co_return std::unexpected(model_invalid("local model arguments must be an object"));
  auto input = CompletionInput::parse(arguments, policy_);
  if (!input) co_return std::unexpected(std::move(input.error()));
  // Dereferencing the two ids relies on the has_full_identity() check above.
  const auto binding = policy_.binding(*context.station_id, *context.chamber_id);
  if (!binding) co_return std::unexpected(ProviderError::StationDescriptor{binding.error()});
  const auto hash = binding->binding_hash();
  if (!hash) co_return std::unexpected(ProviderError::StationDescriptor{hash.error()});
  // The expected hash is derived from the policy and the call's context, not taken from the
  // arguments, so an action made for another Chamber fails here.
  if (*hash != input->model_binding_hash)
    co_return std::unexpected(
        model_invalid("local model action does not match the Station and Chamber binding"));
  co_return co_await complete(std::move(*input), *hash, std::move(cancellation));
}

}  // namespace tarno::chat_runner::providers
