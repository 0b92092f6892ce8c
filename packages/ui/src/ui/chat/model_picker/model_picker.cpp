/*
 * Draws the model picker and handles its interaction. Open state, search text and provider filter
 * live in signals; the chosen model does not, as it arrives in the props and leaves through
 * on_select. On each render the models pass the provider filter, then the search, then the policy
 * check that decides between a clickable card and a blocked one. Choosing a card reports the id,
 * closes the popover and returns focus to the trigger. The element ids in the markup are shared
 * with the focus scripts and aria-controls, so they must change together and allow one picker per
 * page.
 */
#include "ui/chat/model_picker/model_picker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/model_picker/model_card.hpp"
#include "ui/chat/model_picker/model_picker_copy.hpp"
#include "ui/chat/model_picker/model_policy.hpp"
#include "ui/console/models.hpp"
#include "ui/console/text_case.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// The ?. makes this do nothing when the trigger is not in the document.
constexpr std::string_view kFocusTriggerScript =
    "document.getElementById('chat-model-trigger')?.focus();";
// The search field exists only while the popover is open, so focusing waits for the next animation
// frame to give the new markup time to arrive.
constexpr std::string_view kFocusSearchScript =
    "requestAnimationFrame(function(){document.getElementById('chat-model-search')?.focus();});";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kDescriptions{{
    {"openai/gpt-5.1",
     "Frontier OpenAI model. Requires US jurisdiction opt-in on your residency policy."},
    {"scaleway/mistral-small-latest",
     "Scaleway-hosted Mistral Small: EU-sovereign, priced for high-volume chat."},
    {"mistral/mistral-medium-latest",
     "Balanced Mistral tier: capable tools and lower cost than Large."},
    {"mistral/mistral-large-latest",
     "Flagship Mistral model with strong reasoning and tool support under EU residency."},
    {"mistral/mistral-small-latest",
     "Fast EU model for everyday chat and tool use. Reliable default for agentic turns."},
}};

bool name_contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Expects a search that is already trimmed and lower-cased; only the model's own fields are
// lowered here. The search is matched as one piece, not word by word: "mistral-large" is found in
// the id "mistral/mistral-large-latest", but "mistral large" is not. The provider is tried both as
// its raw key and as its displayed label.
bool matches_search(const api::ModelView& m, const std::string& id, const std::string& search) {
  using console::to_lower_full;
  return search.empty() || name_contains(to_lower_full(id), search) ||
         name_contains(to_lower_full(m.model), search) ||
         name_contains(to_lower_full(m.provider), search) ||
         name_contains(to_lower_full(console::provider_label(m.provider)), search);
}

// Sorting comes first because unique removes only neighbouring duplicates: b, a, b becomes a, b, b
// and then a, b. It also gives the chips an order that does not depend on the catalogue's.
std::vector<std::string> sorted_providers(const std::vector<api::ModelView>& models) {
  std::vector<std::string> providers;
  for (const auto& m : models) providers.push_back(m.provider);
  std::ranges::sort(providers);
  const auto [first, last] = std::ranges::unique(providers);
  providers.erase(first, last);
  return providers;
}

// ARIA states need the words "true" and "false"; used for aria-expanded as well as aria-pressed.
const char* pressed(bool on) {
  return on ? "true" : "false";
}

}  // namespace

// The returned view points at string literals, so it stays valid after the call.
std::optional<std::string_view> model_description(std::string_view id) {
  for (const auto& [key, text] : kDescriptions)
    if (key == id) return text;
  return std::nullopt;
}

Node chat_model_picker(Scope& cx, const ChatModelPickerProps& p) {
  const auto lang = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(lang, model_picker_copy::TABLE);
  // The hooks are all called before the early return for a closed picker, so each render calls
  // them in the same order whether it is open or not. Keep new hooks above that return.
  auto open = use_signal(cx, false);
  auto query = use_signal(cx, std::string());
  auto provider_filter = use_signal(cx, std::string("all"));
  const bool is_open = open();

  // Depends on is_open alone, so typing or changing the filter does not run the focus script
  // again.
  use_effect(cx, deps(is_open), [&cx, is_open] {
    if (is_open) run_script(cx, std::string(kFocusSearchScript));
  });

  // Used by the ways out that should hand focus back: dismiss button, Escape and choosing a model.
  // Without it, focus would be lost along with the removed popover.
  const auto close_to_trigger = [&cx, open] {
    open.set(false);
    run_script(cx, std::string(kFocusTriggerScript));
  };

  // Only this copy is normalised; the signal keeps the text as typed, which the input shows again.
  // "  Mistral " searches for "mistral", and a query of blanks alone becomes empty and matches
  // everything.
  const std::string search = console::to_lower_full(json::trim_unicode_white_space(query()));
  const std::string filter = provider_filter();
  const auto& local = p.local_model;

  // The local model's id holds a hash, so its label is shown instead; a catalogue model shows its
  // full id.
  const std::string display = local && p.value == local->id ? local->label : p.value;
  const ModelPolicyState chosen = policy_state_of_id(p.models, p.policy, p.value);
  const std::string trigger_label = p.aria_label.empty() ? std::string(copy.model) : p.aria_label;
  const std::string_view chosen_text = policy_state_text(chosen, lang);
  // An aria-label replaces the button's content for assistive technology, so the value and the
  // badge text have to be repeated in it, as in "Model: mistral/mistral-small-latest. Eligible
  // under your policy".
  const std::string trigger_name =
      chosen_text.empty() ? fmt::format("{}: {}", trigger_label, display)
                          : fmt::format("{}: {}. {}", trigger_label, display, chosen_text);

  // The click handler reads the signal when clicked instead of capturing is_open, so it toggles
  // the current state and not the one from the render that built it.
  Node trigger = h("button")
                     .id("chat-model-trigger")
                     .cls("chat-mp-trigger")
                     .attr("type", "button")
                     .attr("aria-haspopup", "dialog")
                     .attr("aria-controls", "chat-model-picker")
                     .attr("aria-expanded", pressed(is_open))
                     .attr("aria-label", trigger_name)
                     .on_click([open](const Event&) { open.set(!open.peek()); })
                     .children({
                         h("span").cls("chat-mp-trigger-label").child(display),
                         policy_state_badge(chosen, lang),
                         svg("svg")
                             .cls("chat-mp-chev")
                             .attr("viewBox", "0 0 24 24")
                             .attr("fill", "none")
                             .attr("stroke", "currentColor")
                             .attr("stroke-width", "2")
                             .attr("aria-hidden", "true")
                             .child(svg("path")
                                        .attr("d", "M6 9l6 6 6-6")
                                        .attr("stroke-linecap", "round")
                                        .attr("stroke-linejoin", "round")),
                     });

  El root = h("div").cls(p.compact ? "chat-mp compact" : "chat-mp");
  root.child(std::move(trigger));
  if (!is_open) return root;

  // Left out of the tab order by tabindex -1; keyboard users close the popover with Escape.
  root.child(h("button")
                 .cls("chat-mp-dismiss")
                 .attr("type", "button")
                 .attr("tabindex", "-1")
                 .attr("aria-label", std::string(copy.close))
                 .on_click([close_to_trigger](const Event&) { close_to_trigger(); }));

  // With one provider or none there is nothing to filter, so the row stays an empty node.
  Node provider_row;
  const auto providers = sorted_providers(p.models);
  if (providers.size() > 1) {
    // The key is captured by value because the handler outlives this loop and render.
    const auto chip = [provider_filter](std::string key, std::string label, bool on) {
      return Node(h("button")
                      .cls(on ? "chat-mp-prov on" : "chat-mp-prov")
                      .attr("type", "button")
                      .attr("aria-pressed", pressed(on))
                      .on_click([provider_filter, key](const Event&) { provider_filter.set(key); })
                      .child(std::move(label)));
    };
    // "all" is a reserved filter value next to the raw provider keys; labels are only displayed
    // and never compared with the filter.
    std::vector<Node> chips{chip("all", std::string(copy.all), filter == "all")};
    for (const auto& key : providers)
      chips.push_back(chip(key, console::provider_label(key), filter == key));
    provider_row = h("div").cls("chat-mp-provs").children(std::move(chips));
  }

  // The local model belongs to no provider chip, so it appears only under "all". Its search covers
  // label, description and detail joined by spaces, not its id.
  const bool local_shown =
      local && filter == "all" &&
      (search.empty() ||
       name_contains(console::to_lower_full(
                         fmt::format("{} {} {}", local->label, local->description, local->detail)),
                     search));

  std::vector<Node> cards;
  for (const auto& m : p.models) {
    if (filter != "all" && filter != m.provider) continue;
    const std::string id = model_id(m);
    if (!matches_search(m, id, search)) continue;
    const bool active = id == p.value;
    const ModelPolicyState state = policy_state_of_id(p.models, p.policy, id);
    const auto description = model_description(id);
    const auto badge = console::sovereignty_badge(m.owner_is_eu, m.jurisdiction, false);
    Node body =
        ModelCardBody({m, id, description ? std::optional<std::string>(*description) : std::nullopt,
                       badge.tone, badge.text, state});
    // Only a selectable model becomes a button. The handler copies the callback and id, as the
    // props and loop variables may be gone by the time of the click.
    if (is_selectable(state)) {
      cards.push_back(h("button")
                          .cls(active ? "chat-mp-card active" : "chat-mp-card")
                          .attr("type", "button")
                          .attr("aria-pressed", pressed(active))
                          .on_click([on_select = p.on_select, id, close_to_trigger](const Event&) {
                            on_select(id);
                            close_to_trigger();
                          })
                          .child(std::move(body)));
    } else {
      // A blocked model gets no click handler, so it cannot reach on_select. It can still be
      // marked active, when the current value is a model the policy blocks.
      cards.push_back(
          h("div")
              .attr("role", "group")
              .cls(active ? "chat-mp-card blocked active" : "chat-mp-card blocked")
              .attr("aria-label", fmt::format("{}: {}", id, policy_state_text(state, lang)))
              .child(std::move(body)));
    }
  }

  // The message depends on both sources: a matching local model alone is enough to suppress it.
  Node empty;
  if (cards.empty() && !local_shown)
    empty = h("div").cls("chat-mp-empty").child(std::string(copy.no_match));

  Node local_card;
  if (local_shown) {
    const bool active = p.value == local->id;
    local_card =
        h("button")
            .cls(active ? "chat-mp-card active local" : "chat-mp-card local")
            .attr("type", "button")
            .attr("aria-pressed", pressed(active))
            .on_click([on_select = p.on_select, id = local->id, close_to_trigger](const Event&) {
              on_select(id);
              close_to_trigger();
            })
            .children({
                h("div")
                    .cls("chat-mp-card-h")
                    .children({
                        h("span").cls("chat-mp-card-id").child(local->label),
                        h("span").cls("tag t-canal").child(std::string(copy.station)),
                    }),
                h("p").cls("chat-mp-card-desc").child(local->description),
                h("div")
                    .cls("chat-mp-card-meta")
                    .child(h("span").cls("chat-mp-ctx").child(local->detail)),
            });
  }

  // The local card comes before the catalogue cards, which keep the order of p.models. Unused
  // entries are empty nodes.
  std::vector<Node> listing{std::move(empty), std::move(local_card)};
  for (auto& card : cards) listing.push_back(std::move(card));

  // The dialog is marked non-modal, so the rest of the page stays available to assistive
  // technology. Escape is handled on the container, which also covers key presses in the search
  // field and on the cards inside it.
  root.child(h("div")
                 .id("chat-model-picker")
                 .cls("chat-mp-pop")
                 .attr("role", "dialog")
                 .attr("aria-modal", "false")
                 .attr("aria-label", std::string(copy.model))
                 .on_keydown(
                     [close_to_trigger](const Event& e) {
                       if (e.key == "Escape") close_to_trigger();
                     },
                     prevent::keys({"Escape"}))
                 .children({
                     h("div")
                         .cls("chat-mp-pop-h")
                         .child(h("input")
                                    .id("chat-model-search")
                                    .cls("cinput chat-mp-search")
                                    .attr("type", "search")
                                    .attr("role", "searchbox")
                                    .attr("name", "model_search")
                                    .attr("autocomplete", "off")
                                    .attr("aria-label", std::string(copy.search))
                                    .attr("placeholder", std::string(copy.search))
                                    .value(query())
                                    .on_input([query](const Event& e) { query.set(e.value); })),
                     provider_row,
                     h("div").cls("chat-mp-cards").children(std::move(listing)),
                 }));
  return root;
}

}  // namespace tarno::ui::chat
