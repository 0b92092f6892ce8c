// The sign-in page: password sign-in and account creation on one form, browser sign-in below
// it, a static product panel beside it.

#include <cctype>

#include "reactive/hooks.hpp"
#include "ui/console/auth.hpp"
#include "ui/console/sign_in_copy.hpp"
#include "ui/console/util.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::console {

using namespace tarno::reactive;
using sign_in_copy::SignInCopy;

bool email_looks_valid(std::string_view email) {
  const auto first = email.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return false;
  email = email.substr(first, email.find_last_not_of(" \t\r\n\f\v") - first + 1);
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const auto domain = email.substr(at + 1);
  return domain.find('.') != std::string_view::npos && !domain.starts_with('.') &&
         !email.ends_with('.');
}

int password_strength(std::string_view password) {
  if (password.size() < 8) return 0;
  const bool long_one = password.size() >= 12;
  bool digit = false, letter = false, other = false;
  for (const unsigned char c : password) {
    if (std::isdigit(c))
      digit = true;
    else if (std::isalpha(c) || c >= 0x80)  // any non-ASCII character counts as a letter
      letter = true;
    else
      other = true;
  }
  int score = long_one ? 2 : 1;
  if (digit && letter) score = long_one ? 3 : 2;
  return score + (other ? 1 : 0);
}

namespace {

Node eye_icon(bool visible) {
  std::vector<Node> parts{
      svg("path").attr("d", "M1 12s4-7 11-7 11 7 11 7-4 7-11 7S1 12 1 12z"),
      svg("circle").attr("cx", "12").attr("cy", "12").attr("r", "3"),
  };
  if (visible)
    parts.push_back(svg("line").attr("x1", "3").attr("y1", "3").attr("x2", "21").attr("y2", "21"));
  return svg("svg")
      .attr("viewBox", "0 0 24 24")
      .attr("width", "18")
      .attr("height", "18")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", "2")
      .attr("aria-hidden", "true")
      .children(std::move(parts));
}

Node check_icon() {
  return svg("svg")
      .attr("viewBox", "0 0 24 24")
      .attr("width", "16")
      .attr("height", "16")
      .attr("fill", "none")
      .attr("stroke", "currentColor")
      .attr("stroke-width", "2.4")
      .attr("stroke-linecap", "round")
      .attr("stroke-linejoin", "round")
      .child(svg("path").attr("d", "M5 12.5l4.5 4.5L19 7.5"));
}

Node product_panel(const SignInCopy& copy) {
  std::vector<Node> stages;
  const char* numbers[] = {"01", "02", "03"};
  for (int i = 0; i < 3; ++i)
    stages.push_back(h("div")
                         .cls("auth-stage")
                         .children({
                             h("div").cls("n").child(numbers[i]),
                             h("div").children({h("div").cls("st").child(copy.stages[i][0]),
                                                h("div").cls("sd").child(copy.stages[i][1])}),
                         }));
  std::vector<Node> trace{
      h("div").cls("th").children({h("span").cls("dotg"), text(std::string(copy.trace_title))})};
  for (auto& s : stages) trace.push_back(std::move(s));
  std::vector<Node> points;
  for (const auto point : copy.points)
    points.push_back(h("li").children({check_icon(), text(std::string(point))}));
  return h("div")
      .cls("auth-visual")
      .attr("aria-hidden", "true")
      .children({
          h("h2")
              .cls("auth-claim")
              .children({text(std::string(copy.claim)), h("em").child(std::string(copy.claim_em))}),
          h("div").cls("auth-trace").children(std::move(trace)),
          h("ul").cls("auth-points").children(std::move(points)),
      });
}

}  // namespace

Node login(Scope& cx, const LoginProps& props) {
  const SignInCopy& copy = i18n::use_copy(cx, sign_in_copy::TABLE);
  auto* session = use_context<ConsoleSession>(cx);
  auto email = use_signal(cx, std::string());
  auto password = use_signal(cx, std::string());
  auto confirmation = use_signal(cx, std::string());
  auto error = use_signal(cx, std::optional<std::string>());
  auto busy = use_signal(cx, false);
  auto create = use_signal(cx, false);
  auto visible = use_signal(cx, false);
  // Each field is named by its caption alone, not by the hints inside its label.
  const auto email_id = use_id(cx, "auth-email");
  const auto password_id = use_id(cx, "auth-password");
  const auto confirm_id = use_id(cx, "auth-confirm");

  const auto signed_in = [session](api::SecretText token) {
    if (session) session->sign_in(std::move(token));
  };

  const auto submit = [&cx, props, email, password, confirmation, error, busy, create, signed_in,
                       copy = &copy](const Event&) {
    if (busy.peek()) return;
    error.set(std::nullopt);
    if (create.peek() && password.peek() != confirmation.peek()) {
      error.set(std::string(copy->mismatch));
      return;
    }
    busy.set(true);
    if (create.peek()) {
      spawn(cx, props.services.signup(email.peek(), password.peek()),
            [error, busy, signed_in](api::CallResult<std::string> answer) {
              busy.set(false);
              if (answer)
                signed_in(api::SecretText(std::move(*answer)));
              else
                error.set(clean_error(answer.error()));
            });
    } else {
      spawn(cx, props.services.login(email.peek(), password.peek()),
            [error, busy, signed_in, copy](api::CallResult<api::LoginOutcome> answer) {
              busy.set(false);
              if (!answer) {
                error.set(clean_error(answer.error()));
              } else if (auto* token = std::get_if<api::LoginToken>(&answer->value)) {
                signed_in(api::SecretText(std::move(token->token)));
              } else {
                error.set(std::string(copy->second_factor));
              }
            });
    }
  };

  const auto browser = [&cx, props, error, busy, signed_in](const Event&) {
    if (busy.peek() || !props.services.browser_sign_in) return;
    busy.set(true);
    error.set(std::nullopt);
    spawn(cx, props.services.browser_sign_in(),
          [error, busy, signed_in](browser_auth::BrowserSignInResult result) {
            busy.set(false);
            if (result)
              signed_in(std::move(*result));
            else
              error.set(std::move(result.error()));
          });
  };

  const auto switch_mode = [create, confirmation, error](const Event&) {
    create.set(!create.peek());
    confirmation.set(std::string());
    error.set(std::nullopt);
  };

  const bool creating = create();
  const bool is_busy = busy();
  const std::string pw = password();
  const std::string conf = confirmation();
  const std::string mail = email();
  const bool shown = visible();
  const auto problem = session ? session->sign_out_problem() : std::nullopt;
  const std::optional<std::string> message = error();

  std::vector<Node> pane{
      h("div")
          .cls("auth-brand")
          .children({
              svg("svg")
                  .cls("auth-brand-mark")
                  .attr("viewBox", "0 0 24 24")
                  .attr("width", "28")
                  .attr("height", "28")
                  .attr("aria-hidden", "true")
                  .children({
                      svg("path")
                          .attr("d", "M4 5h16v3h-6.5v11h-3V8H4z")
                          .attr("fill", "currentColor"),
                  }),
              text("Tarno"),
              h("span").cls("env").child("EU"),
          }),
      h("h1")
          .cls("auth-title")
          .child(std::string(creating ? copy.title_create : copy.title_sign_in)),
      h("p").cls("auth-sub").child(std::string(creating ? copy.sub_create : copy.sub_sign_in)),
  };
  if (problem)
    pane.push_back(h("div")
                       .cls("auth-error")
                       .attr("role", "alert")
                       .attr("data-testid", "sign-out-problem")
                       .child(*problem));
  if (message) pane.push_back(h("div").cls("auth-error").attr("role", "alert").child(*message));

  std::vector<Node> email_field{
      h("span").id(email_id).child(std::string(copy.email_label)),
      h("input")
          .cls("cinput")
          .attr("aria-labelledby", email_id)
          .attr("name", "email")
          .attr("type", "email")
          .flag("required", true)
          .attr("autocomplete", "email")
          .attr("spellcheck", "false")
          .attr("placeholder", std::string(copy.email_placeholder))
          .value(mail)
          .on_input([email](const Event& e) { email.set(e.value); }),
  };
  if (!mail.empty() && !email_looks_valid(mail))
    email_field.push_back(h("span").cls("field-error").child(std::string(copy.email_invalid)));

  std::vector<Node> password_field{
      h("span").id(password_id).child(std::string(copy.password_label)),
      h("div").cls("auth-pw").children({
          h("input")
              .cls("cinput")
              .attr("aria-labelledby", password_id)
              .attr("name", "password")
              .attr("type", shown ? "text" : "password")
              .flag("required", true)
              .attr("minlength", creating ? "8" : "")
              .attr("autocomplete", creating ? "new-password" : "current-password")
              .attr("placeholder", std::string(creating ? copy.password_placeholder_create
                                                        : copy.password_placeholder_sign_in))
              .value(pw)
              .on_input([password](const Event& e) { password.set(e.value); }),
          h("button")
              .attr("type", "button")
              .cls("auth-pw-eye")
              .attr("aria-label", std::string(shown ? copy.hide_password : copy.show_password))
              .on_click([visible](const Event&) { visible.set(!visible.peek()); })
              .child(eye_icon(shown)),
      }),
  };
  if (creating && !pw.empty()) {
    const int score = password_strength(pw);
    std::vector<Node> meter;
    for (int i = 1; i <= 4; ++i)
      meter.push_back(
          h("span").cls(i > score ? std::string("seg") : "seg on s" + std::to_string(score)));
    meter.push_back(h("span").cls("lbl").child(std::string(copy.strength[score])));
    password_field.push_back(
        h("div").cls("auth-meter").attr("aria-hidden", "true").children(std::move(meter)));
  }

  std::vector<Node> form{
      h("label").cls("cfield").children(std::move(email_field)),
      h("label").cls("cfield").children(std::move(password_field)),
  };
  if (creating) {
    std::vector<Node> confirm{
        h("span").id(confirm_id).child(std::string(copy.confirm_label)),
        h("input")
            .cls("cinput")
            .attr("aria-labelledby", confirm_id)
            .attr("name", "password-confirmation")
            .attr("type", shown ? "text" : "password")
            .flag("required", true)
            .attr("placeholder", std::string(copy.confirm_placeholder))
            .attr("minlength", "8")
            .attr("autocomplete", "new-password")
            .value(conf)
            .on_input([confirmation](const Event& e) { confirmation.set(e.value); }),
    };
    if (!conf.empty() && conf != pw)
      confirm.push_back(h("span").cls("field-error").child(std::string(copy.mismatch)));
    form.push_back(h("label").cls("cfield").children(std::move(confirm)));
  }
  form.push_back(
      h("button")
          .cls("btn-c pri auth-submit")
          .attr("type", "submit")
          .flag("disabled", is_busy)
          .child(std::string(is_busy ? (creating ? copy.busy_create : copy.busy_sign_in)
                                     : (creating ? copy.submit_create : copy.submit_sign_in))));
  pane.push_back(h("form")
                     .cls("auth-form")
                     .attr("aria-busy", is_busy ? "true" : "false")
                     .on_submit(submit, prevent::always())
                     .children(std::move(form)));
  pane.push_back(h("div")
                     .cls("auth-or")
                     .attr("aria-hidden", "true")
                     .child(h("span").child(std::string(copy.divider))));
  pane.push_back(h("button")
                     .attr("type", "button")
                     .cls("btn-c auth-submit")
                     .flag("disabled", is_busy)
                     .on_click(browser)
                     .child(std::string(copy.browser_button)));
  pane.push_back(h("p").cls("auth-hint").child(std::string(copy.browser_hint)));
  if (creating) pane.push_back(h("p").cls("auth-hint").child(std::string(copy.create_hint)));
  pane.push_back(
      h("div")
          .cls("auth-toggle")
          .children({
              text(std::string(creating ? copy.have_account : copy.new_here)),
              h("button")
                  .attr("type", "button")
                  .on_click(switch_mode)
                  .child(std::string(creating ? copy.switch_to_sign_in : copy.switch_to_create)),
          }));

  return h("section").cls("auth").children({
      h("div").cls("auth-pane").children(std::move(pane)),
      product_panel(copy),
  });
}

}  // namespace tarno::ui::console
