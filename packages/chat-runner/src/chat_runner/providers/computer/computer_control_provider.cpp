/*
 * Turns a computer.click, computer.press or computer.fill call into one request to the signed
 * accessibility helper, and the helper's accepted receipt into the tool's output. Execution goes
 * from cheap checks to costly ones: arguments, allowed target, action identity, then the helper's
 * file and a live probe. Only then is the action id reserved and the input sent, since a
 * reservation is not taken back. The reserved ids are shared state behind a mutex. The readiness
 * probe uses the same helper checks but sends no input.
 */
#include "chat_runner/providers/computer/computer_control_provider.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "chat_runner/providers/computer/computer_observe_provider.hpp"
#include "chat_runner/providers/computer/x11_windows.hpp"
#include "chat_runner/providers/provider_failure.hpp"
#include "runtime/blocking.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;

namespace {

// Matching is exact, so "enter" and "a" are both refused. Keep the array size equal to the number
// of names: spare places would be empty views, and an empty key would then pass.
constexpr std::array<std::string_view, 14> kKeys = {
    "Tab",    "End",     "Home",     "Enter",     "Space",     "Escape",    "PageUp",
    "Delete", "ArrowUp", "PageDown", "Backspace", "ArrowLeft", "ArrowDown", "ArrowRight"};
constexpr std::array<std::string_view, 4> kModifiers = {"shift", "option", "command", "control"};

// Gives a pointer into the arguments' own tree, so it must not outlive them. Null means the key is
// absent; a key present with a JSON null gives a non-null pointer, and the callers then refuse it
// or treat it by its type.
const nlohmann::json* argument_member(const json::Value& arguments, std::string_view key) {
  const auto& tree = arguments.tree();
  const auto found = tree.find(key);
  return found == tree.end() ? nullptr : &*found;
}

std::expected<std::uint32_t, ProviderError> required_u32(const json::Value& arguments,
                                                         std::string_view key,
                                                         std::string_view tool) {
  const auto* value = argument_member(arguments, key);
  std::uint64_t number = 0;
  // The JSON library keeps unsigned and signed integers apart, so a non-negative number held as
  // signed needs the second branch. 5 passes in either form, while -1, 5.0 and "5" end in the
  // error.
  if (value != nullptr && value->is_number_unsigned()) {
    number = value->get<std::uint64_t>();
  } else if (value != nullptr && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value->get<std::int64_t>());
  } else {
    return invalid(std::string(tool) + " requires integer '" + std::string(key) + "'");
  }
  // Without this bound the cast below would wrap: 4294967296 would become 0 and aim at a different
  // point.
  if (number > 4'294'967'295ULL)
    return invalid(std::string(tool) + " requires integer '" + std::string(key) + "'");
  return static_cast<std::uint32_t>(number);
}

std::expected<std::string, ProviderError> required_argument(const json::Value& arguments,
                                                            std::string_view key,
                                                            std::string_view tool) {
  const auto* value = argument_member(arguments, key);
  // An empty string passes here; limits on the content are left to the caller.
  if (value == nullptr || !value->is_string()) return std::unexpected(missing_argument(tool, key));
  return value->get<std::string>();
}

std::expected<std::vector<std::string>, ProviderError> parse_modifiers(const json::Value& arguments,
                                                                       std::string_view tool) {
  const auto* value = argument_member(arguments, "modifiers");
  // A missing list means no modifiers, whereas an explicit JSON null goes on to the array check
  // and is refused.
  if (value == nullptr) return std::vector<std::string>{};
  if (!value->is_array()) return invalid(std::string(tool) + " modifiers must be an array");
  // The length is checked before any item is copied, so an oversized list costs nothing more.
  if (value->size() > kMaxModifiers) return invalid("computer.press has too many modifiers");
  std::vector<std::string> modifiers;
  for (const auto& item : *value) {
    if (!item.is_string()) return invalid("computer.press modifier must be text");
    auto text = item.get<std::string>();
    if (std::find(kModifiers.begin(), kModifiers.end(), text) == kModifiers.end())
      return invalid("computer.press modifier is not allowed");
    // Order and repeats are kept as given; the list is neither sorted nor thinned out.
    modifiers.push_back(std::move(text));
  }
  return modifiers;
}

}  // namespace

bool allowed_computer_key(std::string_view key) {
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

const ProviderDescriptor& ComputerControlProvider::constant_descriptor() {
  // Built once on first use and kept for the rest of the program, so the returned reference stays
  // valid.
  static const ProviderDescriptor descriptor{
      "macos-window-control",
      "macOS target-window input control",
      {{"computer.click", ProviderCapability::ComputerControl, core::EffectExpectation::MayMutate},
       {"computer.press", ProviderCapability::ComputerControl, core::EffectExpectation::MayMutate},
       {"computer.fill", ProviderCapability::ComputerControl, core::EffectExpectation::MayMutate}},
      ExecutionBoundary::HostProcess,
      ProviderRisk::High,
  };
  return descriptor;
}

asio::awaitable<ProviderProbe> ComputerControlProvider::probe(
    runtime::CancellationToken cancellation) const {
  // The accessibility trust question of the macOS form: on X11, whether a display is reachable.
  const bool trusted = co_await x11_display_answers(std::move(cancellation));
  // The permission follows the display check alone, so it can read Granted while the provider is
  // still reported as unavailable below.
  ProviderProbe probe{
      .provider_id = "macos-window-control",
      .permissions = {{"Focus and control only the exact named target window", true,
                       trusted ? PermissionProbeState::Granted : PermissionProbeState::Denied,
                       PermissionKind::Accessibility}}};
  // Starts out as success. The order of the branches decides which problem is reported: no pinned
  // helper comes before a helper that fails verification, and that before an unreachable display.
  // The helper is started only when all three are ruled out.
  std::expected<void, ProviderError> outcome;
  if (!policy_.accessibility_broker) {
    outcome = std::unexpected(ProviderError::Unavailable{
        "Install the signed Tarno Accessibility Boundary; permission alone is not an "
        "immutable-window guarantee"});
  } else if (auto broker = verify_accessibility_broker(*policy_.accessibility_broker); !broker) {
    outcome = std::unexpected(std::move(broker.error()));
  } else if (!trusted) {
    outcome = std::unexpected(ProviderError::Unavailable{std::string(kNoX11Display)});
  } else {
    outcome = co_await probe_accessibility_broker(*broker, runtime::CancellationToken());
  }
  if (outcome) {
    probe.message = "Accessibility input control is ready";
  } else {
    probe.availability = ProviderAvailability::Unavailable;
    probe.message = outcome.error().message();
  }
  co_return probe;
}

// Only fill and click are tested by name; whatever else is passed is read as a press. The caller
// therefore has to check the tool name first, as execute does.
std::expected<std::pair<TargetRequest, AccessibilityAction>, ProviderError> parse_control_action(
    std::string_view tool, const json::Value& arguments) {
  if (auto object = require_object(arguments, tool); !object)
    return std::unexpected(std::move(object.error()));
  // Checks the field names against the tool's own list before reading the target, so a name
  // problem is reported ahead of a bad target or value.
  const auto target_of = [&](std::initializer_list<std::string_view> keys)
      -> std::expected<TargetRequest, ProviderError> {
    if (auto exact = exact_fields(arguments, keys, tool); !exact)
      return std::unexpected(std::move(exact.error()));
    return TargetRequest::from_object(arguments, tool);
  };
  if (tool == "computer.fill") {
    auto target = target_of({"bundle_id", "window_title", "window_index", "value"});
    if (!target) return std::unexpected(std::move(target.error()));
    auto value = required_argument(arguments, "value", tool);
    if (!value) return std::unexpected(std::move(value.error()));
    // size() counts bytes, not characters, so "é" in UTF-8 uses two of the limit. A NUL byte is
    // refused with the same message.
    if (value->size() > kMaxFillBytes || value->find('\0') != std::string::npos)
      return invalid("computer.fill value exceeds its local limit");
    return std::pair{std::move(*target), AccessibilityAction(AccessibilityFill{std::move(*value)})};
  }
  if (tool == "computer.click") {
    auto target = target_of({"bundle_id", "window_title", "window_index", "x", "y", "button"});
    if (!target) return std::unexpected(std::move(target.error()));
    const auto x = required_u32(arguments, "x", tool);
    if (!x) return std::unexpected(x.error());
    const auto y = required_u32(arguments, "y", tool);
    if (!y) return std::unexpected(y.error());
    // The limit itself is still allowed. This is a fixed ceiling, not the size of the actual
    // window, which is not known here.
    if (*x > kMaxClickCoordinate || *y > kMaxClickCoordinate)
      return invalid("computer.click coordinates exceed the local window limit");
    // A call without a button is a left click; a given name must match exactly, so "Left" is
    // refused.
    std::string button = "left";
    if (const auto* given = argument_member(arguments, "button");
        given != nullptr && given->is_string()) {
      button = given->get<std::string>();
      if (button != "left" && button != "right")
        return invalid("computer.click button must be left or right");
    }
    return std::pair{std::move(*target),
                     AccessibilityAction(AccessibilityClick{*x, *y, std::move(button)})};
  }
  auto target = target_of({"bundle_id", "window_title", "window_index", "key", "modifiers"});
  if (!target) return std::unexpected(std::move(target.error()));
  auto key = required_argument(arguments, "key", tool);
  if (!key) return std::unexpected(std::move(key.error()));
  auto modifiers = parse_modifiers(arguments, tool);
  if (!modifiers) return std::unexpected(std::move(modifiers.error()));
  // Checked after the modifiers, so a call that has both a bad modifier and a bad key reports the
  // modifier.
  if (!allowed_computer_key(*key)) return invalid("computer.press key is not allowed");
  return std::pair{std::move(*target),
                   AccessibilityAction(AccessibilityPress{std::move(*key), std::move(*modifiers)})};
}

asio::awaitable<ProviderResult> ComputerControlProvider::execute(
    std::string tool, json::Value arguments, ToolExecutionContext context,
    runtime::CancellationToken cancellation) const {
  if (cancellation.is_cancelled()) co_return std::unexpected(ProviderError::Cancelled{});
  // This gate is what makes the fall-through to press in parse_control_action sound.
  if (tool != "computer.fill" && tool != "computer.click" && tool != "computer.press")
    co_return std::unexpected(ProviderError::UnknownTool{tool});
  auto parsed = parse_control_action(tool, arguments);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  // These are references into parsed, and both are moved into the request further down; neither
  // may be read after that.
  auto& [target, action] = *parsed;
  // Refuses a target outside the policy before the helper is touched at all.
  if (auto allowed = policy_.authorize_target(target.bundle_id); !allowed)
    co_return std::unexpected(std::move(allowed.error()));
  // All three are dereferenced when the request is built, and the receipt carries them back, so
  // none may be missing.
  if (!context.passage_id || !context.action_id || !context.action_hash)
    co_return std::unexpected(
        ProviderError::Unavailable{"computer input requires an exact signed Station action hash"});
  if (!policy_.accessibility_broker)
    co_return std::unexpected(ProviderError::Unavailable{
        "Install the signed Tarno Accessibility Boundary for macOS; Accessibility permission "
        "alone cannot safely target input"});
  auto broker = verify_accessibility_broker(*policy_.accessibility_broker);
  if (!broker) co_return std::unexpected(std::move(broker.error()));
  // The token is copied here because the action run below still needs it. A probe that fails
  // leaves the action id unreserved, so the same action can be tried again.
  if (auto proven = co_await probe_accessibility_broker(*broker, cancellation); !proven)
    co_return std::unexpected(std::move(proven.error()));
  // Made before the reservation, so that a failure here would not use up the action id.
  auto nonce = new_helper_nonce();
  {
    // The inner block releases the lock before the next co_await; a mutex held across a suspension
    // could block other calls, or be unlocked on another thread.
    const std::lock_guard lock(reserved_->mutex);
    // The insert tests and marks in one step: of two calls racing with the same id, one gets true
    // and goes on, the other gets false and stops. The id stays even if the run fails, because the
    // input may have been delivered although its receipt was lost.
    if (!reserved_->ids.insert(*context.action_id).second)
      co_return std::unexpected(ProviderError::Unavailable{
          "computer action was already reserved and will not be replayed"});
  }
  // From here the reservation stays, whatever happens.
  const AccessibilityActionRequest request{1,
                                           *context.passage_id,
                                           *context.action_id,
                                           *context.action_hash,
                                           std::move(nonce),
                                           std::move(target),
                                           std::move(action),
                                           broker->helper_hash,
                                           broker->provenance_hash};
  auto receipt = co_await run_accessibility_action(*broker, request, std::move(cancellation));
  if (!receipt) co_return std::unexpected(std::move(receipt.error()));
  // The receipt's content is used only after this check against the very request that was sent.
  if (auto accepted = accept_action_receipt(*broker, request, *receipt); !accepted)
    co_return std::unexpected(std::move(accepted.error()));
  const char* done = tool == "computer.click"   ? "clicked"
                     : tool == "computer.press" ? "pressed"
                                                : "filled";
  // A list of pairs that each start with a string becomes a JSON object, so a click yields
  // "clicked": true beside the action id and the identity of the element that was acted on.
  nlohmann::json value = {{done, true},
                          {"action_id", context.action_id->to_string()},
                          {"target_binding", receipt->body.retained_ax_element_identity.to_hex()}};
  co_return ProviderOutput{json::Value(std::move(value))};
}

}  // namespace tarno::chat_runner::providers
