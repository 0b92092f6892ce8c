#pragma once

// Output that a Station holds encrypted until its owner releases it: the
// preview read from a Passage's events, the safe one-line artifact texts, the
// request's idempotency key and the section the drawer shows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/passage.hpp"
#include "json/fwd.hpp"
#include "reactive/node.hpp"
#include "ui/chat/passage_details/passage_details_copy.hpp"

namespace tarno::ui::chat::passage_drawer {

struct LocalReleasePreview {
  std::string handle;
  std::string action_hash;
  std::string categories;
  std::vector<std::string> artifact_details;
  std::size_t artifact_count = 0;
  std::uint64_t value_count = 0;
  std::uint64_t output_size_bytes = 0;
  bool requested = false;
  std::optional<std::string> decision;
  bool operator==(const LocalReleasePreview&) const = default;
};

enum class ReleaseFeedbackKind : std::uint8_t { Delivered, Queued, Recorded, SendFailed };

struct LocalReleaseFeedback {
  std::string handle;
  ReleaseFeedbackKind kind = ReleaseFeedbackKind::Recorded;
  bool operator==(const LocalReleaseFeedback&) const = default;
};

// Built from the latest "step.local_release_required" event only; none when
// any of its members is missing or ill-typed.
std::optional<LocalReleasePreview> local_release_preview(
    const std::vector<api::PassageEventView>& events);
std::optional<std::string> safe_artifact_detail(const json::Value& entry);
std::string local_release_key(std::string_view passage_id, std::string_view action_hash);
ReleaseFeedbackKind feedback_for_delivery(std::string_view delivery);

struct ReleaseSectionProps {
  const LocalReleasePreview* preview;
  std::optional<LocalReleaseFeedback> feedback;  // counts only for the preview's handle
  bool busy = false;
  std::function<void()> on_request;
};

reactive::Node release_section(const passage_details_copy::PassageDetailsCopy& copy,
                               const ReleaseSectionProps& p);

}  // namespace tarno::ui::chat::passage_drawer
