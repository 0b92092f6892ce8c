// The Gate page: what it reads from a Gate, how it shows it, and the
// decision footer with its request.

#include "ui/chat/gates/gate_page.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <span>

#include "json/read.hpp"
#include "json/write.hpp"
#include "reactive/test_app.hpp"
#include "scripted_service.hpp"
#include "ui/chat/gates/gate_calls.hpp"
#include "ui/chat/gates/gate_copy.hpp"

namespace tarno::ui::chat {
namespace gate_page_test {

using namespace tarno::reactive;
using testing::ScriptedService;

// Malformed text is reported with its source, then replaced by a JSON null, so the test goes on
// without reading an empty result.
api::GateView gate_of(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return api::GateView{value ? *value : json::Value{}};
}

// A full Gate with stray entries on purpose: the 3, 5, 1 and null inside the lists have the wrong
// type and must be dropped on display without hiding their neighbours.
constexpr std::string_view kPending = R"({
  "id": "g1", "status": "pending", "expires_at_ms": 1765000000000,
  "allowed_scopes": ["once", "passage"],
  "binding": {"action_hash": "sha256:feed", "capability": "filesystem.write",
              "station_id": "st1", "chamber_id": "c1",
              "passage_id": "0123456789abcdef0123456789abcdef0123"},
  "disclosure": {"title": "Write the quarterly report", "action_summary": "Saves one file.",
                 "tool": "write_file", "arguments_summary": "report.md",
                 "required_capabilities": ["filesystem.write", 3],
                 "requester": {"id": "u2"},
                 "pinned_skill": {"semantic_version": "1.2.0", "content_hash": "abcdefabcdef99"},
                 "reversibility": "partially_reversible", "risk": "high_impact",
                 "approver_reason": "Writes outside the draft folder",
                 "expected_egress": [{"category": "documents", "destination": "st1"}, 5],
                 "expected_changes": [1, "report.md", null]}
})";

// Plays the Gate service on top of the scripted base, whose `answer` writes the log and can refuse
// or hold a call.
struct FakeGates : ScriptedService {
  api::GateView gate = gate_of(kPending);
  std::optional<api::GateView> after_decision;  // what the Gate reads once decided
  // Filled before the answer is made, so refused and held decisions are counted too.
  std::vector<api::GateDecisionInput> decisions;

  // The callbacks hold `this`, so the fake must stay at its address while a page is mounted.
  // Resetting it by assignment keeps that true.
  GateCalls calls() {
    return GateCalls{
        .get_gate = [this](std::string id) { return answer("get " + id, gate); },
        .decide_gate =
            [this](std::string id, api::GateDecisionInput input) {
              decisions.push_back(input);
              // The Gate is swapped before answering, so both the decision's answer and the page's
              // next read show the decided state.
              if (after_decision) gate = *after_decision;
              return answer("decide " + id + " " + input.decision + " " + input.scope, gate);
            },
    };
  }
};

struct HostProps {
  FakeGates* service;
  Signal<i18n::Lang> lang;
  Node child;
  bool operator==(const HostProps&) const = default;
};

// Both contexts are set above the suspense boundary, so the page finds them whether it is waiting
// or loaded.
Node host(Scope& cx, const HostProps& p) {
  provide_context(cx, p.service->calls());
  provide_context(cx, p.lang);
  return suspense(h("p").child("suspended"), p.child);
}

// ---- reading ----

TEST(GateReading, DefaultsForMissingAndMistypedMembers) {
  // Every member here is missing or has the wrong type. None is an error: status falls back to
  // "unknown", capability to "action", texts to empty and the expiry to zero.
  const auto g = read_gate(gate_of(R"({"status": 4, "binding": {"passage_id": 7},
                                       "expires_at_ms": 1.5, "allowed_scopes": 7})"));
  EXPECT_EQ(g.status, "unknown");
  EXPECT_EQ(g.capability, "action");
  EXPECT_EQ(g.passage_id, "");
  EXPECT_EQ(g.action_hash, "");
  // 1.5 is a number but not a whole one, so it is not rounded; it counts as absent.
  EXPECT_EQ(g.expires_at_ms, 0);
  EXPECT_FALSE(g.passage_scope_allowed);
  EXPECT_FALSE(g.has_disclosure);
  // With no disclosure to name a tool, the exact action is the capability, itself a default here.
  EXPECT_EQ(exact_action(g), "action");
  EXPECT_EQ(read_gate(api::GateView{}).status, "unknown");  // a JSON null Gate
  EXPECT_EQ(read_gate(gate_of(R"({"expires_at_ms": -5})")).expires_at_ms, -5);
  // The largest unsigned 64-bit value does not fit a signed one. It gives 0 rather than wrapping
  // to -1.
  EXPECT_EQ(read_gate(gate_of(R"({"expires_at_ms": 18446744073709551615})")).expires_at_ms, 0);
}

TEST(GateReading, ExactActionRiskAndScopes) {
  struct Case {
    std::string disclosure;
    std::string action;
    std::string_view risk_class;
  };
  // Tool and arguments are joined by one space, with none left over when the arguments are empty.
  // An empty summary without a tool is still used, giving "" and not the capability. The risk test
  // looks for "irreversible" inside the text with exact case, so "partly_irreversible" is danger
  // and "Irreversible" is quiet.
  for (const auto& c : {
           Case{R"({"tool": "rm", "arguments_summary": "-r out"})", "rm -r out", "quiet"},
           Case{R"({"tool": "rm", "arguments_summary": ""})", "rm", "quiet"},
           Case{R"({"tool": "rm"})", "rm", "quiet"},
           Case{R"({"arguments_summary": ""})", "", "quiet"},
           Case{R"({"arguments_summary": "x.md"})", "x.md", "quiet"},
           Case{R"({"reversibility": "irreversible"})", "cap", "danger"},
           Case{R"({"reversibility": "partly_irreversible"})", "cap", "danger"},
           Case{R"({"reversibility": "Irreversible"})", "cap", "quiet"},
           Case{R"("not an object")", "cap", "quiet"},
       }) {
    const auto g = read_gate(
        gate_of(R"({"binding": {"capability": "cap"}, "disclosure": )" + c.disclosure + "}"));
    EXPECT_EQ(exact_action(g), c.action) << c.disclosure;
    EXPECT_EQ(risk_tag_class(g), c.risk_class) << c.disclosure;
  }
  // Only the scope "passage" in a real list unlocks the wider approval; the number 7 is read as no
  // scopes.
  for (const auto& [scopes, allowed] : std::vector<std::pair<std::string, bool>>{
           {R"(["once"])", false}, {"7", false}, {R"(["once", "passage"])", true}})
    EXPECT_EQ(read_gate(gate_of(R"({"allowed_scopes": )" + scopes + "}")).passage_scope_allowed,
              allowed)
        << scopes;
}

TEST(GateReading, LinkCheckAndDecisionInput) {
  const auto g = read_gate(gate_of(kPending));
  const std::string passage = "0123456789abcdef0123456789abcdef0123";
  // A page opened without a link binding has nothing to compare and passes.
  EXPECT_TRUE(link_matches(g, std::nullopt));
  EXPECT_TRUE(link_matches(g, GateRouteBinding{passage, "sha256:feed"}));
  // Passage and action hash must both agree; each of these two lines breaks just one of them.
  EXPECT_FALSE(link_matches(g, GateRouteBinding{passage, "sha256:beef"}));
  EXPECT_FALSE(link_matches(g, GateRouteBinding{"other", "sha256:feed"}));

  using std::chrono::system_clock;
  // The extra 999 microseconds must be cut off: the key ends in 1765000000123 and not in 124.
  const auto at = system_clock::time_point{std::chrono::milliseconds{1765000000123} +
                                           std::chrono::microseconds{999}};
  const auto input = gate_decision_input("allow", "passage", "sha256:feed", "g1", at);
  // Compares the whole text, which fixes the member order and shows that an absent reason is sent
  // as null instead of being left out.
  EXPECT_EQ(json::to_text(input).value_or(""),
            R"({"decision":"allow","scope":"passage","expected_action_hash":"sha256:feed",)"
            R"("idempotency_key":"gate:g1:1765000000123","reason":null})");
  // A clock one hour before 1970 would give a negative number; the key uses 0 instead.
  EXPECT_EQ(gate_idempotency_key("g1", system_clock::time_point{std::chrono::hours{-1}}),
            "gate:g1:0");
}

// ---- the page ----

struct GatePage : ::testing::Test {
  // Declared before `app`, so it outlives the page whose calls point back at it.
  FakeGates service;
  Signal<i18n::Lang> lang{i18n::Lang::En};
  std::unique_ptr<TestApp> app;

  // Without an argument the page opens as if reached from inside the app; with one, as if from an
  // approval link.
  void mount(std::optional<GateRouteBinding> binding = std::nullopt) {
    app = std::make_unique<TestApp>(
        component(host, HostProps{&service, lang, GateWorkbenchPage("g1", std::move(binding))}));
  }
  const DomNode* button(std::string_view name) { return app->by_role("button", name); }
  const DomNode* footer() { return find_all_by_tag(app->dom().body(), "footer").at(0); }
  // Folds the label and the disabled state into one string, so a single comparison covers which
  // buttons exist, their order and whether they can be pressed.
  std::vector<std::string> footer_buttons() {
    std::vector<std::string> out;
    for (const auto* b : find_all_by_tag(*footer(), "button"))
      out.push_back(b->text_content() + (b->has_attr("disabled") ? " (disabled)" : ""));
    return out;
  }
  // Flattens every dl on the page into "label=value" rows, so the expected lists also prove that
  // no other row appears.
  std::vector<std::string> meta() {
    std::vector<std::string> out;
    for (const auto* dl : find_all_by_tag(app->dom().body(), "dl"))
      for (const auto* row : dl->children)
        out.push_back(row->children.at(0)->text_content() + "=" +
                      row->children.at(1)->text_content());
    return out;
  }
};

TEST_F(GatePage, ShowsTheWholeDisclosure) {
  mount();
  EXPECT_EQ(service.log, std::vector<std::string>{"get g1"});
  EXPECT_EQ(app->by_role("link", "← Back")->attr("href"), "/chat/app/activity");
  EXPECT_NE(app->by_role("heading", "Write the quarterly report"), nullptr);
  EXPECT_NE(app->by_text("Gate · Owner controlled"), nullptr);
  EXPECT_EQ(app->by_text("Partially reversible")->attr("class"), "gate-risk-tag quiet");
  EXPECT_EQ(app->by_text("Pending")->attr("class"), "workbench-state quiet");
  EXPECT_NE(app->by_text("Saves one file."), nullptr);
  EXPECT_NE(app->by_text("write_file report.md"), nullptr);
  // The requester has only an id, so that is shown. The skill joins its version and the first 12
  // characters of its hash, and the numeric capability is gone from the list.
  EXPECT_EQ(meta(), (std::vector<std::string>{
                        "Requester=u2", "Station · Chamber=st1 / c1", "Skill=1.2.0#abcdefabcdef",
                        "Passage=#0123456789ab", "Capabilities=filesystem.write",
                        "Capability=filesystem.write", "Action hash=sha256:feed"}));
  // The link text is shortened but its target keeps the full Passage id, without which it would
  // lead nowhere.
  EXPECT_EQ(app->by_role("link", "#0123456789ab")->attr("href"),
            "/chat/app/passages/0123456789abcdef0123456789abcdef0123");
  const auto* changes = find_all_by_class(app->dom().body(), "gate-change-preview").at(0);
  EXPECT_EQ(changes->text_content(), "Expected changesreport.md");
  const auto* policy = find_all_by_class(app->dom().body(), "gate-policy-grid").at(0);
  // The label, entries and reason run together because `text_content` adds no separators. The
  // second arrow stands although the entry names only a category and a destination.
  EXPECT_EQ(policy->text_content(),
            "Data leaving the environmentdocuments → st1 → Why approval is required"
            "Writes outside the draft folderRisk: High impact");
  EXPECT_EQ(find_all_by_class(app->dom().body(), "gate-expiry-line").at(0)->text_content(),
            "Expires: 1765000000000");
  const auto* technical = find_all_by_class(app->dom().body(), "gate-technical").at(0);
  EXPECT_FALSE(technical->has_attr("open"));
  const auto* pre = find_all_by_tag(*technical, "pre").at(0);
  // The raw Gate is printed with two-space indents and starts with "allowed_scopes", though the
  // source text starts with "id".
  EXPECT_TRUE(pre->text_content().starts_with("{\n  \"allowed_scopes\": [\n    \"once\","));
  EXPECT_EQ(footer_buttons(),
            (std::vector<std::string>{"Deny", "Allow for this Passage", "Allow Once"}));
}

// The least a Gate can have and still be decided: a status, one scope and an action hash.
TEST_F(GatePage, AGateWithoutDisclosure) {
  service.gate = gate_of(R"({"status": "pending", "allowed_scopes": ["once"],
                             "binding": {"action_hash": "h"}})");
  mount();
  EXPECT_NE(app->by_role("heading", "Approval Needed"), nullptr);
  EXPECT_EQ(find_all_by_class(app->dom().body(), "gate-action-summary").size(), 0u);
  EXPECT_EQ(find_all_by_class(app->dom().body(), "gate-change-preview").size(), 0u);
  EXPECT_EQ(find_all_by_class(app->dom().body(), "gate-risk-tag").size(), 0u);
  // The list of outgoing data shows a count of 0, and the reason falls back to the capability,
  // here the default "action".
  EXPECT_EQ(find_all_by_class(app->dom().body(), "gate-policy-grid").at(0)->text_content(),
            "Data leaving the environment0Why approval is requiredaction");
  // Rows for requester, skill and required capabilities vanish without a disclosure, while the
  // binding rows stay, even with empty values.
  EXPECT_EQ(meta(), (std::vector<std::string>{"Station · Chamber= / ", "Passage=#",
                                              "Capability=action", "Action hash=h"}));
  EXPECT_EQ(footer_buttons(), (std::vector<std::string>{"Deny", "Allow Once"}));
}

TEST_F(GatePage, EachDecisionSendsItsRequestAndShowsTheDecidedGate) {
  struct Case {
    std::string button;
    std::string decision, scope;
  };
  for (const auto& c :
       {Case{"Allow Once", "allow", "once"}, Case{"Allow for this Passage", "allow", "passage"},
        Case{"Deny", "deny", "once"}}) {
    // Clears the log and the recorded decisions, so each case counts from zero.
    service = FakeGates{};
    service.after_decision =
        gate_of(c.decision == "deny" ? R"({"status": "denied"})" : R"({"status": "approved"})");
    mount();
    app->click(button(c.button));
    app->settle();
    // The next line reads the first decision, so a missing one has to end the test.
    ASSERT_EQ(service.decisions.size(), 1u) << c.button;
    const auto& sent = service.decisions[0];
    EXPECT_EQ(sent.decision, c.decision);
    // A denial goes out with the narrow scope "once", even though this Gate would allow "passage".
    EXPECT_EQ(sent.scope, c.scope);
    // The hash comes from the Gate that was displayed, which binds the decision to the action the
    // user read.
    EXPECT_EQ(sent.expected_action_hash, "sha256:feed");
    EXPECT_EQ(sent.reason, std::nullopt);
    // The key ends in the real time of the click, so only its form can be checked: a positive
    // number without leading zeros.
    EXPECT_TRUE(std::regex_match(sent.idempotency_key, std::regex("gate:g1:[1-9][0-9]*")))
        << sent.idempotency_key;
    // The last read shows that the page loads the Gate again after a decision.
    EXPECT_EQ(service.log, (std::vector<std::string>{
                               "get g1", "decide g1 " + c.decision + " " + c.scope, "get g1"}));
    EXPECT_EQ(footer()->attr("class"), "gate-decision-bar gate-decision-resolved");
    EXPECT_EQ(footer()->text_content(), c.decision == "deny" ? "Denied" : "Approved");
    EXPECT_EQ(find_all_by_class(app->dom().body(), "good").size(), c.decision == "deny" ? 0u : 2u);
  }
}

TEST_F(GatePage, ASecondPressWhileInFlightIsDropped) {
  mount();
  // Set only after mounting, so the first load is answered and just the decision hangs.
  service.hold = true;
  app->click(button("Allow Once"));
  app->settle();
  // All three are disabled, not only the one pressed, so a different decision can't be sent over
  // the first.
  EXPECT_EQ(footer_buttons(),
            (std::vector<std::string>{"Deny (disabled)", "Allow for this Passage (disabled)",
                                      "Allow Once (disabled)"}));
  app->click(button("Deny"));
  app->settle();
  EXPECT_EQ(service.decisions.size(), 1u);
  // Switched off before the release, because the reload that follows must be answered at once.
  service.hold = false;
  service.release();
  app->settle();
  // Still pending at the service: the bar is offered again.
  EXPECT_EQ(service.log, (std::vector<std::string>{"get g1", "decide g1 allow once", "get g1"}));
  EXPECT_EQ(footer_buttons(),
            (std::vector<std::string>{"Deny", "Allow for this Passage", "Allow Once"}));
}

TEST_F(GatePage, AFailedDecisionShowsTheErrorAndOffersTheBarAgain) {
  // Refuses only the decisions; loading the Gate keeps working.
  service.failing = {"decide"};
  mount();
  app->click(button("Deny"));
  app->settle();
  const auto* notice = app->by_role("alert");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->attr("class"), "workbench-notice error");
  EXPECT_EQ(notice->text_content(), "refused: decide");
  // A refused decision is not followed by another read, unlike a successful one.
  EXPECT_EQ(service.log, (std::vector<std::string>{"get g1", "decide g1 deny once"}));
  EXPECT_EQ(footer_buttons(),
            (std::vector<std::string>{"Deny", "Allow for this Passage", "Allow Once"}));
  // The next attempt clears the error and carries its own key.
  service.failing.clear();
  app->click(button("Allow Once"));
  app->settle();
  EXPECT_EQ(app->by_role("alert"), nullptr);
  // Two entries, as the fake records a refused decision as well.
  ASSERT_EQ(service.decisions.size(), 2u);
}

// Holds the signal itself, so changing the id renders the same page again instead of mounting a
// new one.
struct SwitchingGateProps {
  Signal<std::string> id;
  bool operator==(const SwitchingGateProps&) const = default;
};

// A page whose Gate id changes in place, as a deep link to another Gate does.
Node switching_gate(Scope&, const SwitchingGateProps& p) { return GateWorkbenchPage(p.id.read()); }

TEST_F(GatePage, ADecisionThatFailedOnOneGateIsNotShownOnTheNext) {
  service.failing = {"decide"};
  Signal<std::string> id{std::string("g1")};
  app = std::make_unique<TestApp>(
      component(host, HostProps{&service, lang, component(switching_gate, SwitchingGateProps{id})}));
  app->click(button("Deny"));
  app->settle();
  ASSERT_NE(app->by_role("alert"), nullptr);
  // Moves to another Gate in place. An error kept in the page without regard to the id would still
  // be visible afterwards.
  id.set("g2");
  app->settle();
  EXPECT_EQ(service.log.back(), "get g2");
  EXPECT_EQ(app->by_role("alert"), nullptr);
  // The fake returns the same pending Gate for any id, so a full bar shows that the failure on g1
  // does not block g2.
  EXPECT_EQ(footer_buttons(),
            (std::vector<std::string>{"Deny", "Allow for this Passage", "Allow Once"}));
}

// Without the action hash a decision would approve no exact action.
TEST_F(GatePage, AGateWithoutActionHashCannotBeDecided) {
  // Two languages, so the blocked text is shown to come from the copy table and not from a fixed
  // string.
  for (const auto lang_now : {i18n::Lang::En, i18n::Lang::De}) {
    // Pending and with a scope allowed: only the missing hash can be what removes the buttons.
    service.gate = gate_of(R"({"status": "pending", "allowed_scopes": ["passage"],
                               "binding": {"passage_id": "p1"}})");
    lang.set(lang_now);
    mount();
    EXPECT_EQ(footer()->attr("class"), "gate-decision-bar gate-decision-blocked");
    EXPECT_EQ(footer()->text_content(),
              i18n::copy_for(lang_now, gate_copy::TABLE)[gate_copy::cannot_decide]);
    EXPECT_TRUE(footer_buttons().empty());
    EXPECT_TRUE(service.decisions.empty());
  }
}

TEST_F(GatePage, ALinkThatNoLongerMatchesRefusesDecisions) {
  const std::string passage = "0123456789abcdef0123456789abcdef0123";
  // The Passage is right and only the hash is outdated, which is enough to refuse.
  mount(GateRouteBinding{passage, "sha256:old"});
  const auto* notice = find_all_by_class(app->dom().body(), "gate-link-mismatch").at(0);
  EXPECT_EQ(notice->attr("role"), "alert");
  EXPECT_EQ(notice->text_content(),
            "This approval link is no longer validThe Gate no longer matches the exact Passage and "
            "action hash in the link. No decision can be made from this link; return to Activity "
            "and open the current Gate.");
  EXPECT_EQ(footer()->attr("class"), "gate-decision-bar gate-decision-blocked");
  EXPECT_EQ(footer()->text_content(), "This approval link is no longer valid");
  EXPECT_TRUE(footer_buttons().empty());

  // The same Passage with the current hash brings all three buttons back, so the refusal came from
  // the mismatch alone.
  mount(GateRouteBinding{passage, "sha256:feed"});
  EXPECT_EQ(find_all_by_class(app->dom().body(), "gate-link-mismatch").size(), 0u);
  EXPECT_EQ(footer_buttons().size(), 3u);

  // A decided Gate shows its status whatever the link says.
  service.gate = gate_of(R"({"status": "Pending", "binding": {"action_hash": "x"}})");
  // Status is compared with exact case, so "Pending" with a capital is not the open state
  // "pending". The bar counts it as settled and prints it, and the outdated hash no longer
  // matters.
  mount(GateRouteBinding{passage, "sha256:old"});
  EXPECT_EQ(footer()->attr("class"), "gate-decision-bar gate-decision-resolved");
  EXPECT_EQ(footer()->text_content(), "Pending");
}

TEST_F(GatePage, AFailedLoadOffersTryAgain) {
  service.failing = {"get"};
  mount();
  // The error text and the button label are joined without a space.
  EXPECT_EQ(app->by_role("alert")->text_content(), "refused: getTry again");
  EXPECT_EQ(find_all_by_class(app->dom().body(), "gate-approval-card").size(), 0u);
  // Has to be lifted before the click, or the retry would be refused as well.
  service.failing.clear();
  app->click(button("Try again"));
  app->settle();
  EXPECT_EQ(service.log, (std::vector<std::string>{"get g1", "get g1"}));
  EXPECT_NE(app->by_role("heading", "Write the quarterly report"), nullptr);
}

TEST(GateCopy, EveryLanguageHasEveryText) {
  const auto& english = i18n::copy_for(i18n::Lang::En, gate_copy::TABLE);
  for (const auto lang : i18n::all_langs) {
    const auto& own = i18n::copy_for(lang, gate_copy::TABLE);
    // Counts texts identical to the English ones, so a language filled in by copying is caught
    // even though nothing is empty.
    std::size_t same = 0;
    for (std::size_t i = 0; i < own.text.size(); ++i) {
      EXPECT_FALSE(own[i].empty()) << i18n::lang_code(lang) << " #" << i;
      if (lang != i18n::Lang::En && own[i] == english[i]) ++same;
    }
    EXPECT_LE(same, 2u) << i18n::lang_code(lang);  // "Skill", and "Action" in French
  }
}

}  // namespace gate_page_test
}  // namespace tarno::ui::chat
