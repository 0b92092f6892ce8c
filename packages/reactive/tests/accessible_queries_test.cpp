// Accessible names, queries by label, scoped queries and hidden elements.

#include <gtest/gtest.h>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

// Gives the elements different sources for their names, so that one tree covers a label pointing
// by id, a label wrapped around its input, aria-label, aria-labelledby, plain content, alt and
// title. The ids are the handles the test looks them up by.
Node form_view() {
  return h("form").children({
      h("h2").id("title").child("Sign in"),
      h("span").id("hint").child("as a member"),
      h("label").attr("for", "email").child("Email"),
      h("input").id("email").attr("type", "email"),
      h("label").children({text("Password "), h("input").attr("type", "password").id("pw")}),
      h("input").id("code").attr("aria-label", "One-time code"),
      h("section").attr("aria-labelledby", "title hint").id("box"),
      h("button").id("go").attr("aria-label", "Sign in now").child("Go"),
      h("button").id("plain").child(" Cancel "),
      h("img").id("logo").attr("alt", "Tarno"),
      h("input").id("bare").attr("title", "Filter"),
      h("input").id("placeholder-only").attr("placeholder", "Type here"),
  });
}

TEST(AccessibleNames, ComeFromLabelledbyLabelsAriaLabelAndContent) {
  TestApp app(form_view());
  // Three rows show more than a plain lookup. "box" joins the texts of "title" and "hint" with a
  // space, in the order aria-labelledby lists them. "go" takes its aria-label over its content
  // "Go". "plain" loses the spaces around "Cancel". A placeholder alone gives an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"email", "Email"},        {"pw", "Password"},
      {"code", "One-time code"}, {"box", "Sign in as a member"},
      {"go", "Sign in now"},     {"plain", "Cancel"},
      {"logo", "Tarno"},         {"bare", "Filter"},
      {"placeholder-only", ""},
  };
  for (const auto& [id, name] : cases) {
    // Stops at a missing id, since the next line dereferences the result.
    ASSERT_NE(app.by_id(id), nullptr) << id;
    EXPECT_EQ(app.by_id(id)->accessible_name(), name) << id;
  }
  EXPECT_EQ(app.by_label("Email"), app.by_id("email"));
  // The label's text ends in a space before the nested input, yet the query matches the trimmed
  // name and returns the input, not the label.
  EXPECT_EQ(app.by_label("Password"), app.by_id("pw"));
  EXPECT_EQ(app.by_label("One-time code"), app.by_id("code"));
  EXPECT_EQ(app.by_label("Cancel"), nullptr);  // content is not a label
  // An email input answers to the role "textbox".
  EXPECT_EQ(app.by_role("textbox", "Email"), app.by_id("email"));
}

TEST(Queries, ScopedToASubtreeAndBlindToHiddenElements) {
  TestApp app(h("main").children({
      h("div").attr("role", "dialog").id("dlg").child(h("button").child("Close")),
      h("div").id("page").children({h("button").child("Close"), h("button").child("Open")}),
      h("div").flag("hidden", true).id("vault").child(h("button").child("Secret")),
      h("div").attr("aria-hidden", "true").child(h("p").child("Decor")),
      h("p").style("display: none").child("Collapsed"),
      h("input").attr("type", "hidden").attr("aria-label", "token"),
  }));
  const DomNode* dialog = app.by_role("dialog");
  ASSERT_NE(dialog, nullptr);
  // Both containers hold a "Close" button, so the parent is what shows which of the two the scoped
  // query found.
  EXPECT_EQ(within(dialog).by_role("button", "Close")->parent, dialog);
  EXPECT_EQ(within(app.by_id("page")).by_role("button", "Close")->parent, app.by_id("page"));
  EXPECT_EQ(within(dialog).by_role("button", "Open"), nullptr);
  EXPECT_EQ(within(app.by_id("page")).all_by_role("button").size(), 2u);

  EXPECT_EQ(app.by_role("button", "Secret"), nullptr);
  EXPECT_EQ(app.by_text("Decor"), nullptr);
  EXPECT_EQ(app.by_text("Collapsed"), nullptr);
  // The aria-label does not make an input of type "hidden" visible to label queries.
  EXPECT_EQ(app.by_label("token"), nullptr);
  // Two "Close" buttons and one "Open" make 3; "Secret" is left out because its parent is hidden.
  EXPECT_EQ(find_all_by_role(app.dom().body(), "button").size(), 3u);
  // Id queries still find what is hidden: a test may need to look inside.
  EXPECT_NE(app.by_id("vault"), nullptr);
}

}  // namespace
}  // namespace tarno::reactive
