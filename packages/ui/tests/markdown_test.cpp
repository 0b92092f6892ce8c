// Markdown is placed as inner HTML, so what it renders must never run.

#include "ui/markdown/markdown.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ui/markdown/markdown_document.hpp"

namespace tarno::ui::markdown {
namespace markdown_test {

// Checks the markup that render_markdown emits and the link definitions that parse_markdown
// reports. This helper reduces a render to its markup string, and the rendering tests search it
// for fragments, so they pin the parts that matter and leave the rest of the output free to
// change. The last test calls the parser directly and compares the Definitions it fills, without
// rendering.
std::string md(std::string_view text) {
  return render_markdown(text).markup();
}

TEST(Markdown, RawHtmlShowsEscapedAndNeverRuns) {
  // The first two inputs differ in kind: a tag within a sentence is inline HTML, while a line that
  // starts with the tag opens an HTML block. CommonMark parses these as separate nodes, so both
  // need escaping.
  const std::vector<std::string> hostile{
      "Hello <script>alert(1)</script> there",
      "<script>\nalert(1)\n</script>",
      "<img src=x onerror=alert(1)>",
      "<div onclick=\"alert(1)\">x</div>",
      "<iframe src=\"javascript:alert(1)\"></iframe>",
      "text <a href=\"javascript:alert(1)\">x</a>",
  };
  for (const auto& text : hostile) {
    const auto html = md(text);
    // An escaped tag starts with "&lt;", so these searches match only a real element.
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("<iframe"), std::string::npos) << html;
    EXPECT_EQ(html.find("<div"), std::string::npos) << html;
    // This is the placeholder cmark writes when it drops raw HTML; the reader should see the text
    // itself, not a gap.
    EXPECT_EQ(html.find("raw HTML omitted"), std::string::npos) << html;
  }
  EXPECT_NE(md("Hello <script>alert(1)</script>").find("&lt;script&gt;alert(1)&lt;/script&gt;"),
            std::string::npos);
}

TEST(Markdown, LinkDestinationsAreSanitised) {
  EXPECT_NE(md("[x](javascript:alert(1))").find("href=\"#\""), std::string::npos);
  // "&#58;" is a colon, and CommonMark decodes entities in destinations, so the scheme has to be
  // judged after decoding.
  EXPECT_NE(md("[x](javascript&#58;alert(1))").find("href=\"#\""), std::string::npos);
  // It starts with a slash like a path of the app's own, but two slashes lead to another host.
  EXPECT_NE(md("[x](//evil.example)").find("href=\"#\""), std::string::npos);
  EXPECT_NE(md("[x](https://example.com/a)").find("href=\"https://example.com/a\""),
            std::string::npos);
  EXPECT_NE(md("<https://example.com>").find("href=\"https://example.com\""), std::string::npos);
}

TEST(Markdown, RemoteImagesBecomeLinksAndAreNeverFetched) {
  // The alt text becomes the link's text, so the reader still learns what the picture shows.
  const auto remote = md("![a cat](https://example.com/cat.png)");
  EXPECT_EQ(remote.find("<img"), std::string::npos) << remote;
  EXPECT_NE(remote.find("<a href=\"https://example.com/cat.png\">a cat</a>"), std::string::npos)
      << remote;
  // A data: image gets no link either: its address must not appear anywhere in the output.
  const auto data = md("![x](data:image/png;base64,AAAA)");
  EXPECT_EQ(data.find("data:"), std::string::npos) << data;
  EXPECT_EQ(data.find("<img"), std::string::npos) << data;
  // A relative image of the app's own stays an image.
  EXPECT_NE(md("![logo](/ui/logo.svg)").find("<img src=\"/ui/logo.svg\""), std::string::npos);
}

TEST(Markdown, TablesStrikethroughAndTaskLists) {
  const auto table = md("| a | b |\n|---|---|\n| 1 | 2 |\n");
  EXPECT_NE(table.find("<table>"), std::string::npos) << table;
  EXPECT_NE(table.find("<td>1</td>"), std::string::npos) << table;
  EXPECT_NE(md("~~gone~~").find("<del>gone</del>"), std::string::npos);
  const auto tasks = md("- [x] done\n- [ ] open\n");
  EXPECT_NE(tasks.find("type=\"checkbox\""), std::string::npos) << tasks;
  // No autolinking of bare addresses: that extension is not enabled.
  EXPECT_EQ(md("see www.example.com").find("<a"), std::string::npos);
}

// The link reference definitions a parse read, as the parser holds them: "]:" in code, in a
// fence or in a paragraph's text is no definition.
TEST(Markdown, TheParserTellsTheDefinitionsItRead) {
  // The parser takes a list of text parts, here a single one, and fills the Definitions through
  // the pointer.
  const auto read = [](std::string_view text) {
    const std::string_view parts[] = {text};
    Definitions d;
    parse_markdown(parts, &d);
    return d;
  };
  struct Row {
    const char* text;
    std::size_t count;
  };
  // The row with a list item and a quote counts 2, since definitions nested in such containers are
  // read too.
  const Row rows[] = {
      {"[a]: /u\n\nSee [a].", 1},
      {"```py\ndef f() -> list[str]:\n    return d[k]:\n```\n", 0},
      {"    for x in d[k]:\n", 0},
      {"The list[str]: and [a]: here", 0},
      {"- [a]: /u\n> [b]: /v 't'\n", 2},
      {"[a]: /u\n[A]: /v\n", 2},  // the first is used; the parser holds both
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(read(row.text).count, row.count);
  }
  // Equality ignores the text around a definition, but a change of destination, title or label
  // makes two results differ.
  EXPECT_EQ(read("[a]: /u"), read("[a]: /u\n\ntext"));
  EXPECT_NE(read("[a]: /u"), read("[a]: /v"));
  EXPECT_NE(read("[a]: /u"), read("[a]: /u 't'"));
  EXPECT_NE(read("[a]: /u"), read("[b]: /u"));
}

}  // namespace markdown_test
}  // namespace tarno::ui::markdown
