/*
 * Shows a button that opens a modal form, where the user picks a Skill and a version and proposes
 * a Passage to it. The outer component first loads the Skills this account may target, and shows a
 * loading text, an error or a link while there is nothing to pick. It owns the signals for the
 * choice, the busy flag, the error and the created proposal, and lends them to the dialog. The
 * dialog writes the choice; the submit callback reads it, sends it and stores the answer, which
 * turns the form into a success notice.
 */
#include "ui/chat/passage_page/skill_proposal.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "api/records/skill.hpp"
#include "api/records/skill_proposal.hpp"
#include "json/white_space.hpp"
#include "reactive/hooks.hpp"
#include "reactive/resource.hpp"
#include "reactive/script.hpp"
#include "reactive/sequence.hpp"
#include "ui/chat/dialog_focus.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/passage_page/passage_page_calls.hpp"
#include "ui/chat/passage_text.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/search_select.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

namespace {

// Three dot-separated numbers, then an optional suffix after "-" or "+": 1.4.0 and 1.4.0-rc.1 fit,
// 1.4 does not.
constexpr std::string_view kVersionPattern = "[0-9]+[.][0-9]+[.][0-9]+(?:[-+][0-9A-Za-z.-]+)?";

using Skills = std::vector<api::SkillView>;

// Members may propose only to their own private Skills; other roles also to
// every shared one.
bool offered(const api::SkillView& skill, const api::AccountView& account) {
  // The owner test holds for every role, so a role other than member gets no access to another
  // account's private Skill. A scope other than "private" counts as shared.
  if (skill.scope == "private") return skill.owner_id == account.user_id;
  return account.role != "member";
}

// State carried through the load steps. The account has to be stored before the Skills arrive,
// because offered() needs it to filter them.
struct TargetsLoad {
  PassagePageCalls calls;
  Promise<api::CallResult<Skills>> promise;
  api::AccountView account;
  Skills targets;

  // Ends the load with an error. It settles the same promise as the final run step, so a step must
  // return this result directly to keep the sequence from going on to that one.
  Flow fail(api::ServiceCallError error) {
    promise.resolve(std::unexpected(std::move(error)));
    return Flow::stop;
  }
};

// The account first, then the Skills: never both at once.
CallFuture<Skills> load_target_skills(PassagePageCalls calls) {
  auto [promise, future] = make_promise<api::CallResult<Skills>>();
  // Taken before the promise is moved into TargetsLoad on the next line; afterwards the local
  // promise is moved-from and must not be asked for a token.
  const CancelToken waiting = promise.cancel_token();
  Sequence(TargetsLoad{std::move(calls), std::move(promise), {}, {}}, waiting)
      .call([](TargetsLoad& l) { return l.calls.account(); },
            [](TargetsLoad& l, api::CallResult<api::AccountView> account) {
              if (!account) return l.fail(std::move(account.error()));
              l.account = std::move(*account);
              return Flow::next;
            })
      .call([](TargetsLoad& l) { return l.calls.list_skills(); },
            [](TargetsLoad& l, api::CallResult<Skills> skills) {
              if (!skills) return l.fail(std::move(skills.error()));
              // Keeps the order of the answer. That order matters later: the first Skill left here
              // becomes the dialog's default target.
              for (auto& skill : *skills)
                if (offered(skill, l.account)) l.targets.push_back(std::move(skill));
              return Flow::next;
            })
      .run([](TargetsLoad& l) { l.promise.resolve(std::move(l.targets)); });
  // A structured binding is not moved implicitly on return, so the move has to be written out.
  return std::move(future);
}

// Shared by the dialog's submit button and the submit callback, so both agree on what counts as an
// empty version: a field holding only spaces disables the button and is also refused on submit.
std::string trimmed_text(std::string_view text) {
  return std::string(json::trim_unicode_white_space(text));
}

// The signals belong to passage_skill_proposal_action, not to the dialog, so the chosen Skill and
// typed version outlive a closed dialog, and an answer that arrives after closing still has
// somewhere to go.
struct ProposalDialogProps {
  Skills skills;
  Signal<std::string> target_skill_id;
  Signal<std::string> candidate_version;
  Signal<bool> busy;
  Signal<std::optional<std::string>> error;
  Signal<std::optional<api::PassageSkillProposalView>> proposal;
  Callback<> close;
  Callback<> submit;
  bool operator==(const ProposalDialogProps&) const = default;
};

// Its own instance, so the focus trap runs each time the dialog opens.
Node proposal_dialog(Scope& cx, const ProposalDialogProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  use_page_script(cx, std::string(kDialogFocusTrapScript));
  const bool busy = p.busy();
  const std::string& target = p.target_skill_id();
  const std::string& version = p.candidate_version();
  const auto& proposal = p.proposal();
  const std::string cancel_text(copy[field::cancel]);
  const std::string title(copy[field::propose_as_skill]);

  std::vector<Node> body{
      h("h2").id("passage-skill-proposal-title").child(title),
      h("p").child(std::string(copy[field::proposal_explained])),
  };
  // The dialog has two phases, told apart by whether a proposal exists. Before it, the body holds
  // the Skill and version fields and an error if there is one; after it, a notice with the content
  // hash and a link to the Skill.
  if (!proposal) {
    std::vector<console::SearchOption> options;
    for (const auto& skill : p.skills)
      options.push_back(console::SearchOption::make(skill.id, skill.name));
    console::SearchSelectProps select;
    select.name = "passage_target_skill";
    select.value = target;
    select.options = std::move(options);
    select.placeholder = std::string(copy[field::target_skill]);
    select.aria_label = std::string(copy[field::target_skill]);
    select.disabled = busy;
    // Captures the signal itself rather than p, which is only a reference parameter of this render
    // and may be gone when the user selects.
    select.on_select = [target_skill_id = p.target_skill_id](std::string id) {
      target_skill_id.set(std::move(id));
    };
    body.push_back(h("div")
                       .cls("workbench-field")
                       .children({
                           h("span").child(std::string(copy[field::target_skill])),
                           console::SearchSelect(std::move(select)),
                       }));
    body.push_back(h("label")
                       .cls("workbench-field")
                       .children({
                           h("span").child(std::string(copy[field::candidate_version])),
                           h("input")
                               .attr("type", "text")
                               .attr("name", "passage_skill_version")
                               .attr("autocomplete", "off")
                               .attr("maxlength", "64")
                               .attr("pattern", std::string(kVersionPattern))
                               .flag("disabled", busy)
                               .value(version)
                               .on_input([candidate_version = p.candidate_version](const Event& e) {
                                 candidate_version.set(e.value);
                               }),
                       }));
    if (const auto& error = p.error())
      body.push_back(h("p").cls("workbench-form-error").attr("role", "alert").child(*error));
  } else {
    body.push_back(
        h("div")
            .cls("workbench-notice")
            .attr("role", "status")
            .attr("aria-live", "polite")
            .children({
                h("strong").child(std::string(copy[field::proposal_created])),
                short_code(proposal->content_hash),
                console::ConsoleLink(fmt::format("/chat/app/skills/{}", proposal->skill_id),
                                     "btn-c", text(std::string(copy[field::open_skill]))),
            }));
  }
  std::vector<Node> actions{
      h("button")
          .cls("btn-c")
          .attr("type", "button")
          .flag("disabled", busy)
          .on_click([close = p.close](const Event&) { close(); })
          .child(cancel_text),
  };
  // Gone once a proposal exists, so the same open dialog offers no second send. The button has no
  // click handler: it submits the form, whose on_submit calls submit, so pressing Enter in the
  // version field takes the same path.
  if (!proposal)
    actions.push_back(h("button")
                          .cls("btn-c pri")
                          .attr("type", "submit")
                          .flag("disabled", busy || target.empty() || trimmed_text(version).empty())
                          .child(title));
  body.push_back(h("div").cls("workbench-dialog-actions").children(std::move(actions)));

  // The backdrop is a real button but has tabindex -1, which keeps it out of the Tab order. The
  // form prevents the default submit, which would otherwise make the browser navigate away from
  // the page.
  return fragment({
      h("button")
          .cls("workbench-dialog-backdrop")
          .attr("type", "button")
          .attr("tabindex", "-1")
          .attr("aria-label", cancel_text)
          .on_click([close = p.close](const Event&) { close(); }),
      h("form")
          .cls("workbench-dialog passage-skill-proposal-sheet")
          .attr("role", "dialog")
          .attr("aria-modal", "true")
          .attr("aria-labelledby", "passage-skill-proposal-title")
          .on_submit([submit = p.submit](const Event&) { submit(); }, prevent::always())
          .on_keydown(
              [close = p.close](const Event& e) {
                if (e.key == "Escape") close();
              },
              prevent::keys({"Escape"}))
          .children(std::move(body)),
  });
}

}  // namespace

// Every hook runs before the first early return below, so the loading, error, empty and ready
// renders all call them in the same order. Keep new hooks above those returns.
Node passage_skill_proposal_action(Scope& cx, const PassageSkillProposalActionProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const PassagePageCalls calls = use_passage_page_calls(cx);
  auto open = use_signal(cx, false);
  auto target_skill_id = use_signal(cx, std::string());
  auto candidate_version = use_signal(cx, std::string());
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  auto proposal = use_signal(cx, std::optional<api::PassageSkillProposalView>{});
  // Loaded with the action and not on opening the dialog, because the result decides whether there
  // is a button at all.
  const auto target_skills = use_resource(cx, [calls] { return load_target_skills(calls); });

  // Backdrop, Cancel and Escape; an outstanding request keeps running.
  const auto close = use_callback<>(cx, [&cx, open, error] {
    // The target and version are left alone, so reopening shows the earlier choice. The created
    // proposal is not cleared here but in open_dialog.
    open.set(false);
    error.set(std::nullopt);
    run_script(cx, std::string(kDialogReturnFocusScript));
  });
  const auto submit = use_callback<>(cx, [&cx, calls, passage_id = p.passage_id, target_skill_id,
                                          candidate_version, busy, error, proposal] {
    // Reads the signals when the form is submitted, not when the callback was made, so the latest
    // choice is sent.
    const std::string target = target_skill_id.peek();
    const std::string version = trimmed_text(candidate_version.peek());
    // The disabled button takes effect only with a new render; this test also stops a second
    // submit that comes before it.
    if (busy.peek() || version.empty() || target.empty()) return;
    busy.set(true);
    error.set(std::nullopt);
    // The last string is built from the input alone, so repeating the same choice yields the same
    // text: Passage p1, Skill s2 and version 1.2.0 give passage-skill-proposal:p1:s2:1.2.0. The
    // version is the trimmed one in both places.
    api::NewPassageSkillProposalView input{
        target, version,
        fmt::format("passage-skill-proposal:{}:{}:{}", passage_id, target, version)};
    // Captures only signals, so nothing here depends on the dialog still being open. Busy is
    // cleared after success and failure alike; on failure the target and version stay in place for
    // another try.
    spawn(cx, calls.propose_skill(passage_id, std::move(input)),
          [busy, error, proposal](api::CallResult<api::PassageSkillProposalView> answer) {
            if (answer)
              proposal.set(std::move(*answer));
            else
              error.set(error_text(answer.error()));
            busy.set(false);
          });
  });

  // Three outcomes in order: a null pointer means the load is still running, an unexpected value
  // means it failed, and only after both tests may the list be dereferenced.
  const auto* loaded = target_skills.get();
  if (!loaded)
    return h("span")
        .cls("workbench-inline-status")
        .attr("role", "status")
        .attr("aria-live", "polite")
        .child(std::string(copy[field::loading]));
  if (!*loaded)
    return h("span")
        .cls("workbench-form-error")
        .attr("role", "alert")
        .child(error_text(loaded->error()));
  const Skills& skills = **loaded;
  // With no Skill to target, a link to the Skills page takes the place of the dialog button. This
  // return also makes front() below valid.
  if (skills.empty())
    return console::ConsoleLink("/chat/app/skills", "btn-c",
                                text(std::string(copy[field::new_skill])));

  // Fills in the first Skill only when none was chosen before, and drops the last proposal so that
  // the dialog starts with the form and not with the old notice. The id is copied, so the handler
  // holds no reference into the loaded list.
  const auto open_dialog = [open, target_skill_id, proposal,
                            first = skills.front().id](const Event&) {
    if (target_skill_id.peek().empty()) target_skill_id.set(first);
    proposal.set(std::nullopt);
    open.set(true);
  };
  return fragment({
      h("button")
          .cls("btn-c")
          .attr("type", "button")
          .id(fmt::format("passage-skill-proposal-{}", p.passage_id))
          .on_click(open_dialog)
          .child(std::string(copy[field::propose_as_skill])),
      when(open(), component(proposal_dialog,
                             ProposalDialogProps{skills, target_skill_id, candidate_version, busy,
                                                 error, proposal, close, submit})),
  });
}

}  // namespace tarno::ui::chat
