/*
 * Renders the inside of a model card and the policy badge that the picker's trigger also uses. A
 * policy state is turned into text in two ways: a short badge text for any state that has one, and
 * a longer reason shown only when the model cannot be selected. The card body takes everything
 * from its props and the current language and keeps no state, so the same props and language give
 * the same card.
 */
#include "ui/chat/model_picker/model_card.hpp"

#include <vector>

#include "ui/chat/chat_copy.hpp"
#include "ui/chat/model_picker/model_picker_copy.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/models.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Gives the long explanation for a blocked state. Other states yield an empty view, which the card
// never displays because it asks only when the model is not selectable.
std::string_view reason_text(ModelPolicyState state,
                             const model_picker_copy::ModelPickerCopy& copy) {
  switch (state) {
    case ModelPolicyState::BlockedLocation:
      return copy.reason_location;
    case ModelPolicyState::BlockedProvider:
      return copy.reason_provider;
    case ModelPolicyState::BlockedProviderAndLocation:
      return copy.reason_provider_and_location;
    default:
      return {};
  }
}

// Shared frame for the icons: shapes are drawn in a 24 by 24 box, and currentColor makes the
// stroke follow the surrounding text colour.
El model_icon_svg() {
  return std::move(svg("svg")
                       .attr("viewBox", "0 0 24 24")
                       .attr("fill", "none")
                       .attr("stroke", "currentColor")
                       .attr("stroke-width", "1.8"));
}

Node icon_shape(std::string_view icon) {
  if (icon == "vision") {
    return model_icon_svg().children({
        svg("path").attr("d", "M2 12s3.5-6.5 10-6.5S22 12 22 12s-3.5 6.5-10 6.5S2 12 2 12z"),
        svg("circle").attr("cx", "12").attr("cy", "12").attr("r", "2.6"),
    });
  }
  if (icon == "thinking") {
    return model_icon_svg().child(
        svg("path")
            .attr("d", "M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9L12 3z")
            .attr("stroke-linejoin", "round"));
  }
  // Reached for "tools" and also for an unknown name, so a misspelt icon name shows the wrench
  // rather than nothing.
  return model_icon_svg().child(
      svg("path")
          .attr("d",
                "M14.5 6.5a4.5 4.5 0 00-6 6L3 18l3 3 5.5-5.5a4.5 4.5 0 006-6l-3 3-2.5-2.5 3-3z")
          .attr("stroke-linejoin", "round"));
}

}  // namespace

std::string_view policy_state_text(ModelPolicyState state, i18n::Lang lang) {
  const auto& copy = i18n::copy_for(lang, model_picker_copy::TABLE);
  switch (state) {
    case ModelPolicyState::NoPolicy:
      return {};
    case ModelPolicyState::Allowed:
      return copy.allowed;
    case ModelPolicyState::Rerouted:
      return copy.rerouted;
    // The blocked states share one short text from the chat copy; which rule blocked the model is
    // told only by reason_text.
    default:
      return i18n::copy_for(lang, chat_copy::TABLE)[chat_copy::blocked_by_residency];
  }
}

Node policy_state_badge(ModelPolicyState state, i18n::Lang lang) {
  if (state == ModelPolicyState::NoPolicy) return {};
  // Any state other than NoPolicy, Allowed or Rerouted gets the "no" tone, in step with the
  // default case of policy_state_text.
  const char* tone = state == ModelPolicyState::Allowed    ? "chat-mp-gate ok"
                     : state == ModelPolicyState::Rerouted ? "chat-mp-gate reroute"
                                                           : "chat-mp-gate no";
  // The span has no content, so the title and aria-label are the only places where its meaning is
  // available as words.
  const std::string text(policy_state_text(state, lang));
  return h("span").cls(tone).attr("title", text).attr("aria-label", text);
}

Node model_card_body(Scope& cx, const ModelCardBodyProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, model_picker_copy::TABLE);
  const auto& m = p.model;

  // A capability the catalogue leaves unset counts as unsupported and gets no icon.
  std::vector<Node> caps;
  if (m.supports_reasoning.value_or(false))
    caps.push_back(CapIcon("thinking", std::string(copy.reasoning)));
  if (m.supports_vision.value_or(false))
    caps.push_back(CapIcon("vision", std::string(copy.vision)));
  if (m.supports_tools.value_or(false)) caps.push_back(CapIcon("tools", std::string(copy.tools)));

  // Stays an empty node for selectable models, so it can be placed in the fragment without a
  // further check.
  Node note;
  if (!is_selectable(p.policy_state)) {
    note = h("div")
               .cls("chat-mp-policy-note")
               .attr("role", "note")
               .children({
                   h("span").child(std::string(reason_text(p.policy_state, copy))),
                   console::ConsoleLink("/console/policies", "chat-mp-policy-link",
                                        text(std::string(copy.review_policies))),
               });
  }

  return fragment({
      h("div")
          .cls("chat-mp-card-h")
          .children({
              h("span").cls("chat-mp-card-id").child(p.id),
              policy_state_badge(p.policy_state, lang),
          }),
      p.description ? Node(h("p").cls("chat-mp-card-desc").child(*p.description)) : Node(),
      h("div")
          .cls("chat-mp-card-meta")
          .children({
              h("span").cls("chat-mp-ctx").child(console::ctx_label(m.context_tokens)),
              h("div").cls("chat-mp-caps").children(std::move(caps)),
              h("div")
                  .cls("chat-mp-res")
                  .children({
                      console::Flag(m.country, "fi-inline"),
                      h("span").cls("tag " + p.sovereignty_class).child(p.sovereignty_label),
                  }),
          }),
      note,
  });
}

Node cap_icon(Scope&, const CapIconProps& p) {
  return h("span")
      .cls("capi")
      .attr("title", p.title)
      .attr("aria-label", p.title)
      .child(icon_shape(p.icon));
}

}  // namespace tarno::ui::chat
