#include "reactive/streamed_markup.hpp"

#include <gmock/gmock.h>
#include <algorithm>
#include <gtest/gtest.h>

#include "reactive/hooks.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

int renders = 0;

// Stands in for the Markdown renderer: one paragraph per call.
SafeHtml paragraphs(std::string_view markdown) {
  ++renders;
  return SafeHtml::trusted("<p>" + escape_html(markdown) + "</p>");
}

struct MessageProps {
  Signal<std::string> text;
  Signal<bool> done;
  bool operator==(const MessageProps&) const = default;
};

Node message(Scope&, const MessageProps& p) {
  return component(streamed_markup,
                   StreamedMarkupProps{p.text(), p.done(), &paragraphs, "chat-msg md"});
}

TEST(StreamedMarkup, BlocksEndAtBlankLinesOutsideCode) {
  EXPECT_EQ(last_block_start("one"), 0u);
  EXPECT_EQ(last_block_start("one\n\ntwo"), 5u);
  EXPECT_EQ(last_block_start("one\n\n"), 0u);             // the next block has not begun
  EXPECT_EQ(last_block_start("a\n\n```\nx\n\ny\n"), 3u);  // inside a fence
  EXPECT_EQ(last_block_start("a\n\n```\nx\n\ny\n```\n\nb"), 17u);
}

TEST(StreamedMarkup, OnlyTheLastBlockIsRenderedAgainUntilTheWholeIsDone) {
  auto text = make_signal(std::string("Hello"));
  auto done = make_signal(false);
  TestApp app(component(message, MessageProps{text, done}));
  const DomNode* box = app.dom().body().children[0];
  text.set("Hello world\n\nSecond");
  app.settle();
  renders = 0;
  std::size_t mark = app.edit_count();
  text.set("Hello world\n\nSecond *block*");
  app.settle();
  EXPECT_EQ(renders, 1);
  const std::string last = std::to_string(box->children[1]->id);
  EXPECT_THAT(app.edits_since(mark),
              ElementsAre("set_inner_html " + last + " \"<p>Second *block*</p>\""));

  renders = 0;
  mark = app.edit_count();
  done.set(true);
  app.settle();
  EXPECT_EQ(renders, 1);
  EXPECT_THAT(app.edits_since(mark), ElementsAre("set_inner_html " + std::to_string(box->id) +
                                                 " \"<p>Hello world\n\nSecond *block*</p>\""));
  EXPECT_EQ(app.html(), "<div class=\"chat-msg md\"><p>Hello world\n\nSecond *block*</p></div>");
  EXPECT_THAT(app.dom().errors(), IsEmpty());
}

// The text of one edit's JSON for the page, in bytes: what a token costs the window.
std::size_t bytes_since(const TestApp& app, std::size_t mark) {
  std::size_t n = 0;
  for (const auto& line : app.edits_since(mark)) n += line.size();
  return n;
}

// Text streaming into an open fenced code block goes to the page as appends to one text node:
// what a token costs does not grow with the block.
TEST(StreamedMarkup, TextInsideAnOpenCodeBlockIsAppendedNotSentAgain) {
  auto text = make_signal(std::string("Here it is:\n\n```cpp\nint a = 1;\n"));
  auto done = make_signal(false);
  TestApp app(component(message, MessageProps{text, done}));
  EXPECT_NE(app.html().find("<pre><code class=\"language-cpp\">int a = 1;\n</code></pre>"),
            std::string::npos)
      << app.html();

  std::string all = text.peek();
  std::size_t first_cost = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::size_t mark = app.edit_count();
    all += "x <= y && z;\n";
    text.set(all);
    app.settle();
    const auto edits = app.edits_since(mark);
    ASSERT_EQ(edits.size(), 1u) << i;
    EXPECT_TRUE(edits[0].starts_with("append_text ")) << edits[0];
    if (i == 0) first_cost = bytes_since(app, mark);
    EXPECT_EQ(bytes_since(app, mark), first_cost) << i;
  }
  // The closing fence ends the block; the whole is rendered once when the reply is done.
  renders = 0;
  text.set(all + "```\n\nAfter.");
  app.settle();
  done.set(true);
  app.settle();
  EXPECT_NE(app.html().find("After."), std::string::npos);
  EXPECT_THAT(app.dom().errors(), IsEmpty());
}

TEST(StreamedMarkup, APlainParagraphGrowsByAppendsUntilItsMarkupChanges) {
  auto text = make_signal(std::string("Done.\n\nThe reply"));
  auto done = make_signal(false);
  TestApp app(component(message, MessageProps{text, done}));
  std::size_t mark = app.edit_count();
  text.set("Done.\n\nThe reply grows");
  app.settle();
  auto edits = app.edits_since(mark);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_TRUE(edits[0].starts_with("append_text ")) << edits[0];
  EXPECT_TRUE(edits[0].ends_with(" \" grows\"")) << edits[0];
  EXPECT_NE(app.html().find("<p>The reply grows</p>"), std::string::npos) << app.html();

  // Emphasis changes the paragraph's markup: it is rendered again, once.
  renders = 0;
  mark = app.edit_count();
  text.set("Done.\n\nThe reply grows *fast*");
  app.settle();
  EXPECT_EQ(renders, 1);
  edits = app.edits_since(mark);
  ASSERT_FALSE(edits.empty());
  EXPECT_TRUE(std::ranges::any_of(edits, [](const std::string& e) {
    return e.starts_with("set_inner_html ");
  }));
  EXPECT_THAT(app.dom().errors(), IsEmpty());
}

}  // namespace
}  // namespace tarno::reactive
