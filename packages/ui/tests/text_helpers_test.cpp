// The text functions the screens share: every case table the labels and the
// safety checks are held to.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/service_call_error.hpp"
#include "json/value_tree.hpp"
#include "ui/chat/custody.hpp"
#include "ui/chat/gate_labels.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/workbench.hpp"
#include "ui/console/console_link.hpp"
#include "ui/console/models.hpp"
#include "ui/console/text_case.hpp"
#include "ui/console/util.hpp"

namespace tarno::ui {
namespace text_helpers_test {

using namespace console;
using namespace chat;

// Holds an input and the exact text expected for it, shared by the two error text tables below.
struct Case {
  std::string in;
  std::string out;
};

TEST(SanitizeUrl, HostileDestinationsBecomeHash) {
  // Every entry must turn into a bare "#". The rows cover letter case, schemes split by a tab, a
  // newline or a character reference, hosts named through // or backslashes, and schemes such as
  // file: that are not accepted. URL parsers drop tabs and newlines inside a URL, so a split
  // scheme still counts as that scheme.
  const std::vector<std::string> hostile{
      "javascript:alert(1)",
      "  JaVaScRiPt:alert(1)",
      "java\tscript:alert(1)",
      "java\nscript:alert(1)",
      "\x01javascript:alert(1)",
      "javascript&#58;alert(1)",
      "javascript&#x3A;alert(1)",
      "javascript&colon;alert(1)",
      "jav&#x09;ascript:alert(1)",
      "DATA:text/html;base64,PHNjcmlwdD4=",
      "data:image/svg+xml,<svg onload=alert(1)>",
      "vbscript:msgbox(1)",
      "//evil.example/x",
      " //evil.example/x",
      "\\\\evil.example/x",
      "file:///etc/passwd",
      "tarno-other:thing",
      // Controls and White_Space in any order before the scheme.
      "\x01\u00a0javascript:alert(1)",
      "\u00a0\x01javascript:alert(1)",
      "\u3000\x7f\u2002\u0080JaVaScRiPt:alert(1)",
  };
  for (const auto& url : hostile) EXPECT_EQ(sanitize_url(url), "#") << url;
}

TEST(SanitizeUrl, SafeDestinationsPassUnchanged) {
  // Leading spaces and controls are skipped for the decision but kept in the result, so the output
  // equals the input byte for byte. In "a/b:c" the colon follows a slash and so ends no scheme,
  // and "javascript" without a colon is a relative path.
  for (const std::string url :
       {"https://example.com/a?b=1#c", "http://example.com", "mailto:a@example.com", "/chat/app",
        "chat/app", "#section", "?q=1", "javascript", "  https://example.com", "a/b:c", "",
        "\x01\u00a0https://example.com", "\u00a0\x01https://example.com",
        "\x1f\u3000\u0080\u2002https://example.com"})
    EXPECT_EQ(sanitize_url(url), url) << url;
}

TEST(CleanError, KeepsOnlyTheMessage) {
  // The prefix must match in exact case. The message ends at the last "(details:" part, so "a
  // (details: b) (details: None)" keeps "a (details: b)"; text without the prefix keeps its own
  // parentheses.
  const std::vector<Case> cases{
      {"error running server function: nope (details: None)", "nope"},
      {"  error running server function: a (b) (details: x (y))  ", "a (b)"},
      {"error running server function: a (details: b) (details: None)", "a (details: b)"},
      {"error running server function:  a  (details: None)", "a"},
      {"plain text", "plain text"},
      {"ends with (paren)", "ends with (paren)"},
      {"error running server function: ", ""},
      {"error running server function:", ""},
      {"Error running server function: x", "Error running server function: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_error(c.in), c.out) << c.in;
  // The overload for a call error returns the message alone, without the status.
  EXPECT_EQ(clean_error(api::ServiceCallError::server("nope", 500)), "nope");
}

TEST(ErrorText, RemovesTheServerPrefixAndCleansTheTransportForm) {
  // Either prefix is accepted: the short server form is cut off here, and the longer transport
  // form also loses its details, even when they hold JSON.
  const std::vector<Case> cases{
      {"Server function error: no Station", "no Station"},
      {"Server function error: ", ""},
      {"server function error: x", "server function error: x"},
      {"short", "short"},
      {"error running server function: denied (details: {\"code\":403})", "denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.in), c.out) << c.in;
}

TEST(ModelLabels, ProviderBadgeAndContext) {
  EXPECT_EQ(provider_label("openai"), "OpenAI");
  // Only the exact lower-case name has its own spelling. Other names get a capital first letter
  // and lower-case rest in each part, with underscores turned into hyphens.
  EXPECT_EQ(provider_label("OPENAI"), "Openai");
  EXPECT_EQ(provider_label("google_cloud"), "Google-Cloud");
  EXPECT_EQ(provider_label("a--b"), "A--B");
  // The upper case of ß is two letters, so the label grows by one character.
  EXPECT_EQ(provider_label("ßig"), "SSig");
  // The first flag decides before the region is looked at, so "us" still gives the sovereign
  // badge. Without it the region is compared in any letter case, and the last flag only changes
  // the wording.
  EXPECT_EQ(sovereignty_badge(true, "us", false), (Badge{"t-canal", "EU sovereign"}));
  EXPECT_EQ(sovereignty_badge(false, "EU", false), (Badge{"t-amber", "EU-region · US-owned"}));
  EXPECT_EQ(sovereignty_badge(false, "eu", true), (Badge{"t-amber", "EU-region · self-declared"}));
  EXPECT_EQ(sovereignty_badge(false, "us", false), (Badge{"t-oxide", "non-EU · us"}));
  EXPECT_EQ(sovereignty_badge(false, "us", true), (Badge{"t-oxide", "non-EU · us, self-declared"}));
  // Thousands are cut down, so 1999 gives 1k and 999999 gives 999k. Millions are rounded with ties
  // going to the even number: 1.5 becomes 2M, and 2.5 becomes 2M as well.
  const std::vector<std::pair<std::optional<std::uint64_t>, std::string>> ctx{
      {std::nullopt, "n/a"}, {999, "999"},       {1000, "1k"},        {1999, "1k"},
      {128000, "128k"},      {999999, "999k"},   {1000000, "1M"},     {1048576, "1M"},
      {1500000, "2M"},       {2500000, "2M"}};
  for (const auto& [n, text] : ctx) EXPECT_EQ(ctx_label(n), text);
}

TEST(PageText, TokensStatesTitlesAndBase64) {
  EXPECT_EQ(readable_token("review_required"), "Review required");
  // The leading underscore becomes a space, which then stands in the first place, so no letter is
  // capitalised.
  EXPECT_EQ(readable_token("_x_y"), " x y");
  // A first letter outside ASCII keeps its case, unlike in provider_label.
  EXPECT_EQ(readable_token("élan_x"), "élan x");
  EXPECT_EQ(readable_token(""), "");
  EXPECT_EQ(state_class("sealed"), "good");
  EXPECT_EQ(state_class("review_required"), "live");
  EXPECT_EQ(state_class("rolled_back"), "bad");
  // States match exactly; another letter case or a trailing space falls to the quiet class.
  EXPECT_EQ(state_class("Sealed"), "quiet");
  EXPECT_EQ(state_class("sealed "), "quiet");
  EXPECT_EQ(state_class(""), "quiet");
  using title_util::display_conversation_title;
  EXPECT_EQ(display_conversation_title("  Trip plan  "), "Trip plan");
  EXPECT_EQ(display_conversation_title("   "), "New chat");
  // Guillemets anywhere in a title, or a word such as NEW_CHAT_12 made of capitals, an underscore
  // and digits, bring back the default title.
  EXPECT_EQ(display_conversation_title("Plan «draft»"), "New chat");
  EXPECT_EQ(display_conversation_title("About NEW_CHAT_12 here"), "New chat");
  // Three near misses that must be kept: lower-case letters in the word, no digits after the
  // underscore, and no letters before it.
  EXPECT_EQ(display_conversation_title("About New_12"), "About New_12");
  EXPECT_EQ(display_conversation_title("About ABC_"), "About ABC_");
  EXPECT_EQ(display_conversation_title("About _12"), "About _12");
  EXPECT_EQ(base64_encode(std::string_view("")), "");
  // One input byte gives two padding signs, two bytes give one, and three give none.
  EXPECT_EQ(base64_encode(std::string_view("a")), "YQ==");
  EXPECT_EQ(base64_encode(std::string_view("ab")), "YWI=");
  EXPECT_EQ(base64_encode(std::string_view("abc")), "YWJj");
}

TEST(Flags, KeysAndDrawings) {
  EXPECT_EQ(flag_key(" de "), "DE");
  // "uk" is an alias, since the drawing is filed under GB. A code without a known key, or one that
  // is not two letters long, gives no key.
  EXPECT_EQ(flag_key("uk"), "GB");
  EXPECT_EQ(flag_key("eu"), "EU");
  EXPECT_EQ(flag_key("XK"), std::nullopt);
  EXPECT_EQ(flag_key("D"), std::nullopt);
  EXPECT_EQ(flag_key("DEU"), std::nullopt);
  // A country without its own drawing gets the same fallback as an empty code.
  EXPECT_EQ(flag_svg("JP"), flag_svg(""));
  EXPECT_NE(flag_svg("FR"), flag_svg(""));
  EXPECT_NE(flag_svg("FR").markup().find("viewBox=\"0 0 30 20\""), std::string::npos);
}

TEST(Custody, LabelsAndArtifacts) {
  EXPECT_EQ(custody_status_label(custody_copy::EN, "committed"), "Committed");
  EXPECT_EQ(custody_status_label(custody_copy::EN, "cancelled"), "Failed");
  json::Value plan(nlohmann::json::parse(R"({"steps":[
      {"id":"b","kind":"write","risk":"high"},
      {"id":"a","capability":"fs.read","kind":"x"},
      {"id":"c","seq":2,"risk":"low"},
      {"id":"d","seq":1}]})"));
  // Steps with a sequence come first in ascending order (d 1, c 2), then the rest by id (a, b,
  // zz). An id that the plan does not mention is kept.
  const auto items = custody_artifacts({"zz", "b", "a", "c", "d"}, plan);
  ASSERT_EQ(items.size(), 5U);
  EXPECT_EQ(items[0], (CustodyArtifact{"d", "step", "unknown", 1}));
  EXPECT_EQ(items[1], (CustodyArtifact{"c", "step", "low", 2}));
  // The capability is preferred over the kind "x". With neither, as in d, the kind is "step", and
  // a missing risk reads "unknown".
  EXPECT_EQ(items[2], (CustodyArtifact{"a", "fs.read", "unknown", CustodyArtifact::no_sequence}));
  EXPECT_EQ(items[3], (CustodyArtifact{"b", "write", "high", CustodyArtifact::no_sequence}));
  EXPECT_EQ(items[4].id, "zz");
  // Without any plan each id still yields an artifact with the default kind.
  EXPECT_EQ(custody_artifacts({"x"}, std::nullopt)[0].kind, "step");
  const auto reasons = custody_reason_options(custody_copy::EN);
  ASSERT_EQ(reasons.size(), 5U);
  EXPECT_EQ(reasons[4].value, "incident_isolation");
  EXPECT_EQ(reasons[4].label, "Isolate an incident");
}

TEST(GateLabels, TagsAndPills) {
  using namespace gate_labels;
  // Rejected tags: wrong letter case, a missing or blank category list, only separators, an
  // unknown action, and a bar that cuts the tag short at "dlp:ma".
  for (const std::string bad : {"DLP:mask:email", "dlp:mask", "dlp:mask:  ", "dlp:mask: , ,",
                                "dlp:hide:email", "dlp:ma|sk:email"})
    EXPECT_EQ(dlp_action(bad), std::nullopt) << bad;
  // Everything from the bar on is dropped before the categories are split at commas and trimmed.
  EXPECT_EQ(dlp_action("dlp:mask: email , person_name |ignored:x"),
            (DlpTag{"mask", {"email", "person_name"}}));
  // The count in parentheses is removed and the letter case ignored before the label is looked up.
  EXPECT_EQ(category_label(" EMAIL (3) ", chat_copy::EN), "Email");
  EXPECT_EQ(category_label("credit_card_number", chat_copy::EN), "Credit Card Number");
  EXPECT_EQ(humanize_tag("a__b"), "A  B");
  const auto [pill, title] = dlp_pill_summary("mask", {"email", "person_name"}, chat_copy::EN);
  EXPECT_EQ(pill, "Masked · 2");
  EXPECT_EQ(title, "DLP Masked: Email, Person name");
  // An unknown action falls back to the label "DLP", so the word appears twice, and an empty list
  // adds no colon.
  EXPECT_EQ(dlp_pill_summary("other", {}, chat_copy::EN).second, "DLP DLP");
  // A category whose label is empty still takes its place in the list.
  EXPECT_EQ(dlp_pill_summary("mask", {"(3)", "email"}, chat_copy::EN).second, "DLP Masked: , Email");
  EXPECT_EQ(dlp_pill_summary("mask", {"email", "(3)"}, chat_copy::EN).second, "DLP Masked: Email, ");
}

// Every trim of the screens removes Unicode White_Space, as the rest of the project does: a
// no-break space or an ideographic space around a text counts as space.
TEST(Trim, RemovesUnicodeWhiteSpaceEverywhere) {
  EXPECT_EQ(trim("\u00a0\u3000 x y\u2003\n"), "x y");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // a zero-width space is not White_Space
  EXPECT_EQ(clean_error("\u00a0error running server function: nope (details: None)\u3000"),
            "nope");
  EXPECT_EQ(sanitize_url("\u3000javascript:alert(1)"), "#");
  // White space alone names no scheme, so it passes and is returned untrimmed.
  EXPECT_EQ(sanitize_url("\u00a0"), "\u00a0");
  EXPECT_EQ(title_util::display_conversation_title("\u00a0\u3000"), "New chat");
  EXPECT_EQ(title_util::display_conversation_title("\u2002Trip plan\u00a0"), "Trip plan");
  gate_labels::DlpTag tag{"mask", {"email"}};
  EXPECT_EQ(gate_labels::dlp_action("dlp:mask:\u00a0email\u3000"), tag);
  EXPECT_EQ(gate_labels::category_label("\u00a0EMAIL\u3000(3)", chat_copy::EN), "Email");
}

TEST(AccountTexts, NamesInitialsAndRoles) {
  api::AccountView a;
  a.full_name = "   ";
  // With a blank full name, the part before the @ is used, its dots and hyphens turned into
  // spaces. The three words give two initials, J and D.
  a.email = "jan.de-vries@example.com";
  a.role = "org_admin";
  auto t = account_texts(&a);
  EXPECT_EQ(t.display_name, "jan de vries");
  EXPECT_EQ(t.initials, "JD");
  EXPECT_EQ(t.role, "Org admin");
  // Nothing stands before the @, so the name falls back to the default and the initials follow
  // from that.
  a.email = "@example.com";
  a.role = "   ";
  t = account_texts(&a);
  EXPECT_EQ(t.display_name, "Tarno user");
  EXPECT_EQ(t.initials, "TU");
  EXPECT_EQ(t.role, "Member");
  // Only the first letter and the underscores are changed, so capitals in a role stay.
  a.role = "OWNER";
  EXPECT_EQ(account_texts(&a).role, "OWNER");
  // Two words can give three letters, because ß becomes SS in upper case.
  EXPECT_EQ(account_initials("ßig deal"), "SSD");
  EXPECT_EQ(account_initials("   "), "T");
  const auto none = account_texts(nullptr);
  EXPECT_EQ(none, (AccountTexts{"Tarno user", "TU", "", "Tarno", "Member"}));
}

}  // namespace text_helpers_test
}  // namespace tarno::ui
