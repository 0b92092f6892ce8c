/*
 * Loads the feature flags, the selectable Skills and the recommendations, gathers them with the
 * props and the cells into one ComposerView, and hands that view to composer_dock to draw. Sending
 * runs the other way: the dock calls submit, submit passes the view with a fresh clock to
 * review_gate, and the gate is given send_chat, which appends the user's turn and sends it through
 * the ChatSender. Two effects steer the intent: one takes over a pending Task intent, the other
 * falls back to Chat when Passages are not usable. The hooks all run before the component can
 * suspend, so their order is the same on each render.
 */
#include "ui/chat/composer/composer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "api/records/account.hpp"
#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/script.hpp"
#include "ui/chat/availability.hpp"
#include "ui/chat/availability_copy.hpp"
#include "ui/chat/chat_copy.hpp"
#include "ui/chat/composer/composer_calls.hpp"
#include "ui/chat/composer/composer_copy.hpp"
#include "ui/chat/composer/composer_dock.hpp"
#include "ui/chat/composer/composer_state.hpp"
#include "ui/chat/composer/input_scripts.hpp"
#include "ui/chat/composer/local_model_choice.hpp"
#include "ui/chat/composer/review_gate.hpp"
#include "ui/chat/composer/task_checks.hpp"
#include "ui/chat/model_picker/model_picker.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/realtime.hpp"
#include "ui/console/console_link.hpp"
#include "ui/i18n/lang.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

// Reading and removing go together, so a later mount in the same tab does not switch to Task
// again. The key is spelled out here and must stay equal to kPendingComposerIntentKey. If getItem
// throws, v stays '' and no intent is taken over.
constexpr std::string_view kPendingIntentScript =
    "var k='tarno.pending-composer-intent',v='';"
    "try{v=sessionStorage.getItem(k)||'';sessionStorage.removeItem(k);}catch(_){}"
    "return v;";
// Where matchMedia throws, the answer stays false and Enter submits, as with a mouse.
constexpr std::string_view kCoarsePointerScript =
    "var c=false;try{c=window.matchMedia('(pointer: coarse)').matches;}catch(_){}return c;";

// The script's value as JSON, when it ran and gave valid JSON.
std::optional<nlohmann::json> script_value(const ScriptResult& result) {
  if (!result) return std::nullopt;
  // The last argument turns exceptions off: a parse error comes back as a discarded value, which
  // the next line maps to nullopt.
  auto value = nlohmann::json::parse(*result, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Null both while the call is pending and after it failed; a caller that must tell the two apart
// tests the optional first. The pointer aims into `answer`, so it must not outlive it.
template <class T>
const T* loaded_value(const std::optional<api::CallResult<T>>& answer) {
  return answer && *answer ? &**answer : nullptr;
}

// Without an answer the list stays as constructed. Success and failure both clear `loading`;
// success copies the items, failure fills only the error text.
template <class T>
LoadedList<T> loaded_list(const std::optional<api::CallResult<std::vector<T>>>& answer) {
  LoadedList<T> list;
  if (!answer) return list;
  list.loading = false;
  if (*answer)
    list.items = **answer;
  else
    list.error = error_text(answer->error());
  return list;
}

Node read_only_notice(const ComposerView& view) {
  if (!view.props.read_only) return Node();
  return h("div")
      .cls("chat-readonly")
      .child(std::string(i18n::copy_for(view.lang, chat_copy::TABLE)[chat_copy::read_only]));
}

// Shown whenever Tasks are unavailable, whatever the intent; the Task mode
// button points at it.
Node tasks_unavailable_notice(const ComposerView& view) {
  if (view.tasks_available) return Node();
  const auto& copy = i18n::copy_for(view.lang, availability::TABLE);
  // The Task button's aria-describedby in the dock names this id, so the two strings must change
  // together.
  auto note =
      h("div").id("chat-task-unavailable-help").cls("chat-task-unavailable").attr("role", "note");
  // A failed flags call ends here: nothing is known about the settings then, so none is named as
  // missing.
  if (!view.flags_loaded) {
    return note.children({h("strong").child(std::string(copy[availability::unchecked_title])),
                          h("span").child(std::string(copy[availability::unchecked_text]))});
  }
  const auto missing = availability::missing_feature_keys(view.flags, "passages");
  // One missing setting takes the singular label, two take the plural and are joined by a comma,
  // as in "label: A, B".
  std::vector<Node> settings{
      text(fmt::format("{}: ", missing.size() < 2 ? copy[availability::required_setting]
                                                  : copy[availability::required_settings]))};
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) settings.push_back(text(", "));
    settings.push_back(
        h("b").child(availability::feature_requirement(view.lang, missing[i]).label));
  }
  // The link needs an account known to be an org admin; a user whose account has not loaded gets
  // the member hint.
  return note.children({
      h("strong").child(std::string(copy[availability::tasks_off_title])),
      h("span").child(std::string(copy[availability::tasks_off_text])),
      h("small").children(std::move(settings)),
      view.is_admin ? console::ConsoleLink("/console/chat", "chat-task-unavailable-link",
                                           std::string(copy[availability::open_chat_settings]))
                    : Node(h("small").child(std::string(copy[availability::member_hint]))),
  });
}

}  // namespace

Node composer(Scope& cx, const ComposerProps& p) {
  const auto lang = i18n::use_lang(cx);
  const ComposerCalls calls = use_composer_calls(cx);
  const auto* sender_in_context = use_context<realtime::ChatSender>(cx);
  // With no sender in context a default-constructed one stands in, so the component can still
  // render.
  const realtime::ChatSender sender =
      sender_in_context ? *sender_in_context : realtime::ChatSender{};
  const auto* shell_data = use_context<ShellData>(cx);
  const ComposerCells cells = use_composer_cells(cx);
  // A Task step belongs to the composer that started it and is dropped with it (a New action
  // that reopens this conversation starts the composer afresh): its lock goes with it.
  on_cleanup(cx, [task_busy = p.task_busy] { task_busy.set(false); });

  auto flags = use_resource(cx, [calls] { return calls.feature_flags(); });
  auto skills = use_resource(cx, [calls] { return calls.selectable_skills(); });
  // Reads the Skills, the prepared Passage and the flags, so it asks again
  // when any of them changes; nothing is asked while reliability routing is
  // off.
  auto recommendations = use_resource(cx, [calls, flags, cells] {
    // The Skills, the Passage and the flags are all read before the early return below. A read
    // moved after it would not be tracked while routing is off.
    RecommendationQuery query{required_task_capabilities(cells.selected_skills.read(), ""),
                              std::nullopt};
    if (const auto& prepared = cells.prepared_passage.read())
      query.passage_id = prepared->passage_id;
    const auto* list = loaded_value(flags.read());
    // Pending or failed flags count as routing off. The ready future carries a successful empty
    // list, so the view shows neither loading nor an error.
    if (!list || !availability::feature_usable(*list, "reliability_routing"))
      return ready_future(api::CallResult<std::vector<api::ReliabilityRecommendationView>>(
          std::vector<api::ReliabilityRecommendationView>{}));
    return calls.recommendations(std::move(query));
  });

  // Once each: the New Task hand-over (the key goes whether or not it is
  // used) and whether the pointer is coarse.
  use_effect(cx, deps(0), [&cx, intent = cells.intent, coarse = cells.coarse_pointer] {
    spawn(cx, eval_script(cx, std::string(kPendingIntentScript)), [intent](ScriptResult r) {
      const auto value = script_value(r);
      // Only the exact string "task" changes the intent; the '' of an absent key leaves it alone.
      if (value && value->is_string() && value->get<std::string>() == "task")
        intent.set(ChatIntent::Task);
    });
    spawn(cx, eval_script(cx, std::string(kCoarsePointerScript)), [coarse](ScriptResult r) {
      const auto value = script_value(r);
      if (value && value->is_boolean()) coarse.set(value->get<bool>());
    });
  });
  // Back to Chat while Tasks are unavailable. It waits for the flags: before
  // they answer nothing is known, and a pending Task intent must survive.
  use_effect(cx, [flags, intent = cells.intent, review_open = cells.review_open] {
    const auto& answer = flags.read();
    if (!answer) return;
    const auto* list = loaded_value(answer);
    // A failed flags call gives no list and falls through, so it counts as unavailable, unlike a
    // pending one.
    if (list && availability::feature_usable(*list, "passages")) return;
    // Reading the intent subscribes the effect to it: if the hand-over script answers after the
    // flags and sets Task, the effect runs again and puts Chat back.
    if (intent.read() == ChatIntent::Task) {
      intent.set(ChatIntent::Chat);
      review_open.set(false);
    }
  });

  ComposerView view;
  view.props = p;
  view.cells = cells;
  view.lang = lang;
  view.now_ms = wall_clock_ms();
  // Until a list has loaded, the flags and the availabilities keep the values ComposerView starts
  // with.
  if (const auto* list = loaded_value(flags.read())) {
    view.flags_loaded = true;
    view.flags = *list;
    view.tasks_available = availability::feature_usable(*list, "passages");
    view.scheduling_available = availability::feature_usable(*list, "scheduled_passages");
    view.reliability_available = availability::feature_usable(*list, "reliability_routing");
  }
  const auto* account = shell_data ? loaded_account(shell_data->account.read()) : nullptr;
  view.is_admin = account && api::is_org_admin(*account);
  view.skills = loaded_list(skills.read());
  view.recommendations = loaded_list(recommendations.read());
  view.composer_disabled = p.read_only || p.busy.read();
  // A running Task step locks more than the composer: with busy false and task_busy true,
  // composer_disabled is false while task_locked is true.
  view.task_locked = view.composer_disabled || p.task_busy.read();

  auto send_chat = use_callback<ChatIntent>(cx, [&cx, p, cells, sender](ChatIntent intent) {
    // Checked again at the time of the call, because the button or key that led here was drawn
    // from an earlier state. peek() reads without subscribing.
    if (p.read_only || p.busy.peek() || p.task_busy.peek()) return;
    // "  hi \n" is sent as "hi", and a message of nothing but white space is not sent.
    const std::string content(json::trim_unicode_white_space(cells.message_text.peek()));
    if (content.empty()) return;
    // The turn shows before anything is written to the socket.
    auto turn = realtime::append_turn(p.turns, realtime::ChatTurn::user(content));
    // Set before the send, so a second submit stops at the first check above. Nothing in this
    // callback clears it again.
    p.busy.set(true);
    // An empty selection travels as nullopt, not as a model with an empty name.
    const std::string& model = p.selected_model.peek();
    sender.send(realtime::UserMessage{content, model.empty() ? std::nullopt : std::optional(model),
                                      std::string(wire_mode(intent))},
                std::move(turn));
    cells.message_text.set({});
    cells.review_open.set(false);
    run_script(cx, after_send_script(false));
  });

  // The captured view carries the clock of its render, which may be long past by the click, so the
  // copy gets the current time before the gate judges it. The inner lambda captures by reference
  // and must be called before review_gate returns.
  auto submit = use_callback<>(cx, [view, send_chat] {
    ComposerView now = view;
    now.now_ms = wall_clock_ms();
    review_gate(now, [&](ChatIntent intent) { send_chat(intent); });
  });
  auto on_select = use_callback<std::string>(
      cx, [selected = p.selected_model](std::string id) { selected.set(std::move(id)); });

  // The recommendations are not waited for: their list carries its own loading state.
  if (!flags.ready() || !skills.ready()) return suspend(cx);

  const auto& copy = i18n::copy_for(lang, composer_copy::TABLE);
  // The Station-local model is offered for the Task intent alone; in Chat the picker gets nullopt.
  Node picker = ChatModelPicker(ChatModelPickerProps{
      .value = p.selected_model.read(),
      .models = p.models,
      .policy = p.policy,
      .on_select = on_select,
      .compact = true,
      .aria_label = std::string(copy.model),
      .local_model = cells.intent.read() == ChatIntent::Task
                         ? local_model_choice(p.environments, cells.environment_key.read(), lang)
                         : std::nullopt,
  });
  return composer_dock(cx, view,
                       DockParts{.submit = submit,
                                 .read_only_notice = read_only_notice(view),
                                 .unavailable_notice = tasks_unavailable_notice(view),
                                 .model_picker = std::move(picker)});
}

}  // namespace tarno::ui::chat
