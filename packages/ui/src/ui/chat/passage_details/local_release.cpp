/*
 * Reads a held output's release state from a Passage's events and renders it as a section with
 * facts and one state line or request button. local_release_preview condenses the event list into
 * a LocalReleasePreview, passing category names, artifact labels and media types through narrow
 * filters so that free text in those places isn't shown. release_section then combines that
 * preview with the feedback of a request made in the drawer. The handle ties the events, the
 * preview and the feedback together.
 */
#include "ui/chat/passage_details/local_release.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "json/pointer.hpp"
#include "json/value.hpp"
#include "json/value_tree.hpp"

namespace tarno::ui::chat::passage_drawer {

using namespace tarno::reactive;
namespace pc = passage_details_copy;
using Tree = nlohmann::json;

namespace {

// Compared as exact text by safe_artifact_detail. A type that isn't listed here, including one
// with parameters such as "text/plain; charset=utf-8", is left out of the line, but the artifact's
// line still appears.
constexpr std::array<std::string_view, 18> kAllowedMediaTypes{
    "text/csv",        "audio/ogg",        "audio/wav",
    "image/gif",       "image/png",        "text/html",
    "video/mp4",       "audio/mpeg",       "image/jpeg",
    "image/webp",      "text/plain",       "video/webm",
    "image/svg+xml",   "text/markdown",    "application/pdf",
    "application/zip", "application/json", "application/octet-stream"};

// A JSON integer from 0 to 2^64-1 (never a fraction).
std::optional<std::uint64_t> unsigned_integer(const Tree* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A non-negative number can also be stored as signed, for example when the tree was built from a
  // C++ int, so both forms are accepted. Negative numbers and floats give none.
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// The result points into `object` and is valid just as long as that tree lives unchanged. A tree
// that isn't an object gives null, which lets callers chain lookups without a type check.
const Tree* member(const Tree& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Tree& object, std::string_view key) {
  const Tree* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Accepts 1 to 64 bytes of a to z and underscore. The key comes from event data and is printed as
// it is, so anything beyond a plain identifier is refused.
bool category_key(std::string_view key) {
  return !key.empty() && key.size() <= 64 &&
         std::ranges::all_of(key, [](char c) { return c == '_' || (c >= 'a' && c <= 'z'); });
}

// Entries with an unfit key or count are dropped one by one instead of failing the whole text.
// {"email": 2, "Name": 1, "phone": 3} gives "email 2, phone 3"; with no usable entry the text is
// empty.
std::string category_text(const Tree& counts) {
  std::vector<std::string> pieces;
  // nlohmann keeps object members sorted by key.
  for (const auto& [key, value] : counts.items()) {
    const auto count = unsigned_integer(&value);
    if (category_key(key) && count) pieces.push_back(fmt::format("{} {}", key, *count));
  }
  return fmt::format("{}", fmt::join(pieces, ", "));
}

bool artifact_label(std::string_view label) {
  constexpr std::string_view kPrefix = "artifact-";
  if (!label.starts_with(kPrefix)) return false;
  const std::string_view digits = label.substr(kPrefix.size());
  if (digits.empty()) return false;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The end check refuses trailing characters and `ec` refuses a number over 64 bits. "artifact-7"
  // passes, while "artifact-0", "artifact-7x" and "artifact--1" fail.
  return ec == std::errc() && end == digits.data() + digits.size() && n >= 1;
}

// Looks for the handle in the event's metadata, whereas the preview takes its own handle from the
// payload of the event that announced the hold.
bool handle_matches(const api::PassageEventView& e, std::string_view type,
                    std::string_view handle) {
  if (e.event_type != type) return false;
  const auto h = string_member(e.metadata.tree(), "handle");
  return h && *h == handle;
}

Node release_fact(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), std::move(value)});
}

Node hold_line(std::string_view text) {
  return h("p")
      .cls("passage-local-release-state hold")
      .attr("role", "status")
      .child(std::string(text));
}

std::string_view decision_text(const pc::PassageDetailsCopy& copy, std::string_view decision) {
  if (decision == "approved") return copy[pc::owner_approved];
  if (decision == "denied") return copy[pc::not_released];
  if (decision == "expired") return copy[pc::review_expired];
  if (decision == "effect_unknown") return copy[pc::effect_unknown];
  // Any other decision reads as a failed release, including the "failed" that
  // local_release_preview puts in when an event names none.
  return copy[pc::release_failed];
}

}  // namespace

// Label and a size above zero are required, the media type is optional. Label "artifact-2", type
// "text/csv" and size 512 give "artifact-2 · text/csv · 512 B"; an unlisted type gives "artifact-2
// · 512 B".
std::optional<std::string> safe_artifact_detail(const tarno::json::Value& entry) {
  const Tree& tree = entry.tree();
  const auto label = string_member(tree, "label");
  if (!label || !artifact_label(*label)) return std::nullopt;
  const auto size = unsigned_integer(member(tree, "size_bytes"));
  if (!size || *size == 0) return std::nullopt;
  const auto media = string_member(tree, "media_type");
  if (media && std::ranges::find(kAllowedMediaTypes, *media) != kAllowedMediaTypes.end())
    return fmt::format("{} · {} · {} B", *label, *media, *size);
  return fmt::format("{} · {} B", *label, *size);
}

std::optional<LocalReleasePreview> local_release_preview(
    const std::vector<api::PassageEventView>& events) {
  // Searches from the back, so the event list must run from oldest to newest. If the match has no
  // payload the result is none; older holds aren't tried instead.
  const auto latest = std::ranges::find_if(events.rbegin(), events.rend(), [](const auto& e) {
    return e.event_type == "step.local_release_required";
  });
  if (latest == events.rend() || !latest->payload) return std::nullopt;
  const Tree* release = tarno::json::find_pointer(latest->payload->tree(), "/local_data/release");
  if (!release) return std::nullopt;
  LocalReleasePreview p;
  auto handle = string_member(*release, "handle");
  auto action_hash = string_member(*release, "action_hash");
  if (!handle || !action_hash) return std::nullopt;
  p.handle = std::move(*handle);
  p.action_hash = std::move(*action_hash);
  const Tree* counts = member(*release, "category_counts");
  if (!counts || !counts->is_object()) return std::nullopt;
  p.categories = category_text(*counts);
  const Tree* artifacts = member(*release, "artifacts");
  // Requests and decisions count just for this handle, so those of an earlier hold in the same
  // Passage don't affect the current one.
  p.requested = std::ranges::any_of(events, [&](const auto& e) {
    return handle_matches(e, "step.local_release_requested", p.handle);
  });
  const auto resolved = std::ranges::find_if(events.rbegin(), events.rend(), [&](const auto& e) {
    return handle_matches(e, "step.local_release_resolved", p.handle);
  });
  // A resolved event without a readable decision must still end the waiting state, hence the
  // "failed" in its place.
  if (resolved != events.rend())
    p.decision = string_member(resolved->metadata.tree(), "decision").value_or("failed");
  const auto values = unsigned_integer(member(*release, "value_count"));
  const auto size = unsigned_integer(member(*release, "output_size_bytes"));
  // Tests whether the numbers are present, not their values: a count or size of 0 is valid.
  if (!values || !size) return std::nullopt;
  p.value_count = *values;
  p.output_size_bytes = *size;
  // A missing or ill-typed artifact list isn't an error and leaves the count at 0. The count
  // covers all entries, so it can exceed the number of detail lines when safe_artifact_detail
  // refuses some.
  if (artifacts && artifacts->is_array()) {
    p.artifact_count = artifacts->size();
    for (const auto& entry : *artifacts)
      if (auto line = safe_artifact_detail(tarno::json::Value(entry)))
        p.artifact_details.push_back(std::move(*line));
  }
  return p;
}

// Built from its two arguments alone, so a repeated request for the same action in the same
// Passage carries the same key.
std::string local_release_key(std::string_view passage_id, std::string_view action_hash) {
  return fmt::format("local-release:{}:{}", passage_id, action_hash);
}

// An unknown delivery word falls back to Recorded, which claims no more than that the request was
// accepted.
ReleaseFeedbackKind feedback_for_delivery(std::string_view delivery) {
  if (delivery == "delivered") return ReleaseFeedbackKind::Delivered;
  if (delivery == "pending_reconnect") return ReleaseFeedbackKind::Queued;
  return ReleaseFeedbackKind::Recorded;
}

// `preview` must not be null; it is read during this call, and the strings shown are copied into
// the nodes.
Node release_section(const pc::PassageDetailsCopy& copy, const ReleaseSectionProps& p) {
  const LocalReleasePreview& r = *p.preview;
  std::optional<ReleaseFeedbackKind> feedback;
  // Feedback left from another handle is ignored, so a newly held output starts with its own
  // request button.
  if (p.feedback && p.feedback->handle == r.handle) feedback = p.feedback->kind;

  std::vector<Node> facts{
      release_fact(copy[pc::categories], h("dd").child(r.categories)),
      release_fact(copy[pc::values], h("dd").cls("num").child(std::to_string(r.value_count))),
      release_fact(copy[pc::output_size],
                   h("dd").cls("num").child(fmt::format("{} B", r.output_size_bytes))),
      release_fact(copy[pc::artifacts], h("dd").cls("num").child(std::to_string(r.artifact_count))),
  };
  if (!r.artifact_details.empty()) {
    std::vector<Node> lines;
    for (std::size_t i = 0; i < r.artifact_details.size(); ++i)
      lines.push_back(h("li")
                          .key(fmt::format("release-artifact-{}", i))
                          .child(h("code").child(r.artifact_details[i])));
    facts.push_back(h("div")
                        .cls("passage-local-release-artifact-row")
                        .children({h("dt").child(std::string(copy[pc::artifact_details])),
                                   h("dd").child(h("ul")
                                                     .cls("passage-local-release-artifact-list")
                                                     .children(std::move(lines)))}));
  }
  facts.push_back(release_fact(copy[pc::action], h("dd").child(h("code").child(r.action_hash))));

  // The order sets which source wins. A decision from the events outranks this drawer's feedback,
  // and the feedback kinds Delivered and Queued outrank the plain "requested" event because they
  // say more. The button appears only when none of these applies.
  Node state;
  if (r.decision) {
    state = h("p")
                .attr("role", "status")
                .cls(*r.decision == "approved" ? "passage-local-release-state pass"
                                               : "passage-local-release-state refuse")
                .child(std::string(decision_text(copy, *r.decision)));
  } else if (feedback == ReleaseFeedbackKind::Delivered) {
    state = hold_line(copy[pc::delivered]);
  } else if (feedback == ReleaseFeedbackKind::Queued) {
    state = hold_line(copy[pc::queued]);
  } else if (r.requested || feedback == ReleaseFeedbackKind::Recorded) {
    // A request event also outranks SendFailed: once the events show the request, neither the
    // error nor the button is offered again.
    state = hold_line(copy[pc::request_recorded]);
  } else {
    Node error;
    if (feedback == ReleaseFeedbackKind::SendFailed)
      error = h("p")
                  .cls("passage-local-release-state refuse")
                  .attr("role", "alert")
                  .child(std::string(copy[pc::send_failed]));
    state = fragment(
        {h("button")
             .cls("passage-local-release-request")
             .attr("type", "button")
             .flag("disabled", p.busy)
             .on_click([on_request = p.on_request](const Event&) { on_request(); })
             .child(std::string(p.busy ? copy[pc::sending_request] : copy[pc::request_release])),
         std::move(error)});
  }

  return h("section")
      .cls("passage-local-release")
      .attr("aria-label", std::string(copy[pc::output_held]))
      .children({
          h("div")
              .cls("passage-local-release-head")
              .children({
                  h("span")
                      .cls("passage-local-release-lock")
                      .attr("aria-hidden", "true")
                      .child(h("i")),
                  h("div").children({h("h3").child(std::string(copy[pc::output_held])),
                                     h("p").child(std::string(copy[pc::output_held_explained]))}),
              }),
          h("dl").cls("passage-local-release-facts").children(std::move(facts)),
          std::move(state),
      });
}

}  // namespace tarno::ui::chat::passage_drawer
