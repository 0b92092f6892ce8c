#pragma once

// "computer.click", "computer.press", "computer.fill" on exactly one approved window. The Station
// never posts input itself: each action goes to the signed accessibility helper, which must prove
// its safety properties first and then return a signed receipt binding the exact window and the
// exact signed action. Each action id reaches the helper at most once.

#include <memory>
#include <mutex>
#include <set>

#include "chat_runner/providers/computer/accessibility_broker.hpp"
#include "chat_runner/providers/computer/computer_policy.hpp"
#include "chat_runner/providers/tool_provider.hpp"

namespace tarno::chat_runner::providers {

inline constexpr std::uint32_t kMaxClickCoordinate = 16'383;
inline constexpr std::size_t kMaxFillBytes = 8'192;
inline constexpr std::size_t kMaxModifiers = 4;

class ComputerControlProvider : public ToolProvider {
 public:
  explicit ComputerControlProvider(ComputerPolicy policy)
      : policy_(std::move(policy)), reserved_(std::make_shared<Reserved>()) {}

  static const ProviderDescriptor& constant_descriptor();

  const ProviderDescriptor& descriptor() const override { return constant_descriptor(); }
  boost::asio::awaitable<ProviderProbe> probe(
      runtime::CancellationToken cancellation) const override;
  boost::asio::awaitable<ProviderResult> execute(
      std::string tool, json::Value arguments, ToolExecutionContext context,
      runtime::CancellationToken cancellation) const override;

 private:
  struct Reserved {
    std::mutex mutex;
    std::set<core::ActionId> ids;  // only grows
  };
  ComputerPolicy policy_;
  std::shared_ptr<Reserved> reserved_;
};

// The 14 key names "computer.press" accepts, exactly.
bool allowed_computer_key(std::string_view key);

// The parsed action of one control tool, or InvalidArguments.
std::expected<std::pair<TargetRequest, AccessibilityAction>, ProviderError> parse_control_action(
    std::string_view tool, const json::Value& arguments);

}  // namespace tarno::chat_runner::providers
