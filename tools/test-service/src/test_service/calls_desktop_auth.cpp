// The desktop sign-in page of browser sign-in: a plain form in the system browser. Signing in
// there redirects the browser to the app's loopback listener with the state and the token, as
// the hosted service's page does once every factor is satisfied (second factors are taken as
// given here).

#include <cctype>
#include <map>
#include <string>

#include "test_service/calls.hpp"
#include "test_service/generated.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

// Shows a sign-in form and processes it: desktop_auth_page renders it from the query of the
// target, and submit, registered under kDesktopAuthPath, takes the posted fields. Port and state
// travel from the query into hidden inputs and back in the post, and both functions validate them
// before writing them anywhere. Wrong credentials lead back through desktop_auth_page with a
// problem text, while a match stamps last_login_at and redirects to the loopback address with the
// member's token.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Form encoding writes a space as a plus, so a literal plus has to arrive as %2B.
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // The isxdigit tests keep std::stoi from throwing: %41 becomes 'A' and i skips both digits,
      // while %zz or a cut-off %4 falls through and is kept as written.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at & and = before decoding, so %26 or %3D inside a value does not split it. A piece
// without = is dropped, and a repeated name keeps its last value: a=1&a=2 gives 2.
std::map<std::string, std::string> form_fields(std::string_view text) {
  std::map<std::string, std::string> fields;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const auto piece = text.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos)
      fields[percent_decoded(piece.substr(0, eq))] = percent_decoded(piece.substr(eq + 1));
    // The last piece ends here. Without the break, npos + 1 would wrap to 0, nothing would be
    // removed and the loop would not end.
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return fields;
}

// Covers element text and attributes in double quotes, the two places where the form uses it;
// single quotes pass through unchanged.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A loopback port in decimal, and a state of plain letters and digits: nothing else is put
// into the page or the redirect.
bool plain_port(std::string_view port) {
  // The length and digit tests come first because std::stoul throws on text without digits. 65535
  // passes; 65536 and 123456 do not.
  return !port.empty() && port.size() <= 5 &&
         port.find_first_not_of("0123456789") == std::string_view::npos &&
         std::stoul(std::string(port)) <= 65535;
}
bool plain_state(std::string_view state) {
  if (state.empty() || state.size() > 128) return false;
  // The cast is needed because std::isalnum is undefined for a negative char.
  for (const char c : state)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

Answer page(unsigned status, std::string body) {
  return Answer{
      .status = status, .body = std::move(body), .content_type = "text/html; charset=utf-8"};
}

Answer submit(CallContext& call) {
  // Indexing adds an empty string for a missing field, which the checks below then refuse.
  // std::map keeps references to its values good when keys are added, so port and state survive
  // the look-ups of email and password.
  auto fields = form_fields(call.body);
  const auto& port = fields["port"];
  const auto& state = fields["state"];
  if (!plain_port(port) || !plain_state(state))
    return page(400,
                "<!doctype html><p>This sign-in link is not valid. Start again from the app.</p>");
  auto* member = member_by_email(call.state, fields["email"]);
  // An unknown email and a wrong password get the same message, and the form is shown again with
  // the same port and state.
  if (!member || member->password != fields["password"]) {
    auto again =
        desktop_auth_page(std::string(kDesktopAuthPath) + "?port=" + port + "&state=" + state,
                          "Invalid email or password.");
    // desktop_auth_page answers 200 for a form it can show, so the status is replaced afterwards.
    again.status = 401;
    return again;
  }
  member->last_login_at = now_text();
  call.changed = true;
  // After a 303 the browser follows with a GET, so the posted form is not sent on to the listener.
  Answer redirect{.status = 303, .body = {}, .content_type = {}};
  // Port and state need no encoding here, since the checks above let through only digits, and
  // letters and digits.
  redirect.location = "http://127.0.0.1:" + port + "/?state=" + state + "&token=" + member->token;
  return redirect;
}

}  // namespace

// A target without a question mark yields no fields and so ends at the 400 page. An empty problem
// means a first visit and adds no alert.
Answer desktop_auth_page(std::string_view target, std::string_view problem) {
  const auto question = target.find('?');
  auto fields = form_fields(question == std::string_view::npos ? std::string_view()
                                                               : target.substr(question + 1));
  const auto& port = fields["port"];
  const auto& state = fields["state"];
  if (!plain_port(port) || !plain_state(state))
    return page(400,
                "<!doctype html><p>This sign-in link is not valid. Start again from the app.</p>");
  std::string body =
      "<!doctype html><meta charset=utf-8><title>Sign in · Tarno (local service)</title>"
      "<body style=\"font-family:system-ui;max-width:24rem;margin:4rem auto\">"
      "<h1>Sign in to Tarno</h1><p>Local service: you return to the app once signed in.</p>";
  if (!problem.empty()) body += "<p role=alert>" + escaped(problem) + "</p>";
  body += "<form method=post action=\"" + std::string(kDesktopAuthPath) +
          "\"><input type=hidden name=port value=\"" + escaped(port) +
          "\"><input type=hidden name=state value=\"" + escaped(state) +
          "\"><label>Email <input name=email type=email required></label><br>"
          "<label>Password <input name=password type=password required></label><br>"
          "<button type=submit>Sign in</button></form>";
  return page(200, std::move(body));
}

void add_desktop_auth_calls(CallTable& table) {
  table.emplace(std::string(kDesktopAuthPath), &submit);
}

}  // namespace tarno::test_service
