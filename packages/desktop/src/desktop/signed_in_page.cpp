/*
 * Shows the email of the signed-in account, fetched with the session's token, and a button that
 * signs out; without a session in the context it still renders, and the button does nothing.
 */
#include "desktop/signed_in_page.hpp"

#include "api/endpoints.hpp"
#include "reactive/hooks.hpp"
#include "reactive/query.hpp"
#include "ui/api_call.hpp"
#include "ui/console/auth.hpp"

namespace tarno::desktop {

using namespace tarno::reactive;

Node signed_in_page(Scope& cx) {
  auto* session = use_context<ui::console::ConsoleSession>(cx);
  auto account = use_query(cx, deps(), [session] {
    return ui::fetch(api::account, session ? session->api().token() : api::SecretText());
  });
  // The error is looked at last, so it replaces an email when both are present.
  std::string who = "…";
  if (account.data()) who = account.data()->email;
  if (account.error()) who = ui::console::cleaned_error(*account.error());
  return h("main").cls("demo").children({
      head_title("Tarno Chat"),
      h("h1").child("Signed in"),
      h("p").attr("data-testid", "signed-in-account").child("Account: " + who),
      h("button")
          .attr("type", "button")
          .on_click([session](const Event&) {
            if (session) session->sign_out();
          })
          .child("Sign out"),
  });
}

}  // namespace tarno::desktop
