/*
 * Renders one recommendation as a pressable button whose click writes the card's environment key
 * to a shared signal. ReliabilityCard wraps the props as a keyed component; reliability_card then
 * derives selection, Skill support and band from them at each render. The figures arrive
 * ready-made in the report, and the helpers here only turn them into text, with a fallback for
 * those that are absent.
 */
#include "ui/chat/composer/reliability_card.hpp"

#include <fmt/format.h>

#include "api/records/reliability_display.hpp"
#include "ui/chat/composer/reliability_copy.hpp"
#include "ui/chat/composer/task_checks.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Shown as it stands in every language, since it is not part of the copy records.
constexpr std::string_view kNotAvailable = "N/A";

// Insufficient leaves the switch and shares the final return, so a value that matches no case also
// reads as insufficient evidence.
std::string_view band_label(const reliability_copy::ReliabilityCopy& copy,
                            api::ReliabilityBand band) {
  switch (band) {
    case api::ReliabilityBand::Strong:
      return copy.band_strong;
    case api::ReliabilityBand::Established:
      return copy.band_established;
    case api::ReliabilityBand::NeedsAttention:
      return copy.band_needs_attention;
    case api::ReliabilityBand::Insufficient:
      break;
  }
  return copy.band_insufficient;
}

Node reliability_metric(std::string_view label, std::string value) {
  return h("span").children(
      {h("small").child(std::string(label)), h("strong").child(std::move(value))});
}

}  // namespace

// Only absence gives the fallback: a present 0 still goes to the formatter, because the test asks
// whether there is a value, not whether it is zero.
std::string compact_duration(std::optional<std::uint64_t> ms) {
  return ms ? api::format_duration_ms(*ms) : std::string(kNotAvailable);
}

// Basis points are hundredths of a percent, so 9750 reads "97.50%".
std::string rate_text(std::optional<std::uint16_t> bps) {
  return bps ? api::format_rate_bps(*bps) : std::string(kNotAvailable);
}

Node ReliabilityCard(ReliabilityCardProps props) {
  // Taken before the call below, which moves props away.
  auto key = api::environment_key(props.recommendation.environment);
  return component(reliability_card, std::move(props), "reliability-" + key);
}

Node reliability_card(Scope&, const ReliabilityCardProps& p) {
  const auto& copy = i18n::copy_for(p.lang, reliability_copy::TABLE);
  const auto& environment = p.recommendation.environment;
  const auto& report = p.recommendation.reliability;
  const std::string key = api::environment_key(environment);
  const bool selected = p.environment_key() == key;
  // Worked out apart from `selected`, so a card can be marked as selected and still be disabled.
  const bool supported = selection_supports_environment(p.selected_skills, key);
  const auto band = api::reliability_band(report.band);
  const std::string tone(api::reliability_tone(band));

  Node evidence;
  // With an empty sample both the metrics and the cancellation note are left out, so no row of
  // zeros or "N/A" suggests a measurement.
  if (report.sample_size == 0) {
    evidence = h("span").cls("chat-reliability-empty").child(std::string(copy.empty_window));
  } else {
    evidence = fragment({
        h("span")
            .cls("chat-reliability-metrics")
            .children({
                reliability_metric(copy.terminal_passages, std::to_string(report.sample_size)),
                reliability_metric(copy.verified, std::to_string(report.verified)),
                reliability_metric(copy.pass_rate, rate_text(report.verification_pass_rate_bps)),
                reliability_metric(copy.rollback_rate, rate_text(report.rollback_rate_bps)),
                reliability_metric(copy.median_duration,
                                   compact_duration(report.median_duration_ms)),
                reliability_metric(copy.evidence_age, compact_duration(report.freshness_ms)),
            }),
        when(report.cancelled > 0, h("small")
                                       .cls("chat-reliability-cancelled")
                                       .child(std::string(copy.cancellations_note))),
    });
  }

  // The click comes after this render has returned, so the handler captures copies of the signals
  // and the key, not a reference into p.
  auto environment_key = p.environment_key;
  auto task_error = p.task_error;
  return h("button")
      .attr("type", "button")
      .cls(selected ? fmt::format("chat-reliability-card {} selected", tone)
                    : fmt::format("chat-reliability-card {}", tone))
      .flag("disabled", p.locked || !supported)
      .attr("aria-pressed", selected ? "true" : "false")
      .on_click([environment_key, task_error, key](const Event&) {
        environment_key.set(key);
        // An error shown for the earlier choice may no longer apply, so it is dropped with the
        // change.
        task_error.set(std::nullopt);
      })
      .children({
          h("span")
              .cls("chat-reliability-head")
              .children({
                  h("span").children({h("strong").child(environment.station.name),
                                      h("small").child(environment.chamber.name)}),
                  h("i")
                      .cls(fmt::format("chat-reliability-band {}", tone))
                      .child(std::string(band_label(copy, band))),
              }),
          evidence,
      });
}

}  // namespace tarno::ui::chat
