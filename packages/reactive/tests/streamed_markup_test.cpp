#include "reactive/streamed_markup.hpp"

#include <gmock/gmock.h>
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
  text.set("Hello world\n\nSecond block");
  app.settle();
  EXPECT_EQ(renders, 1);
  const std::string last = std::to_string(box->children[1]->id);
  EXPECT_THAT(app.edits_since(mark),
              ElementsAre("set_inner_html " + last + " \"<p>Second block</p>\""));

  renders = 0;
  mark = app.edit_count();
  done.set(true);
  app.settle();
  EXPECT_EQ(renders, 1);
  EXPECT_THAT(app.edits_since(mark), ElementsAre("set_inner_html " + std::to_string(box->id) +
                                                 " \"<p>Hello world\n\nSecond block</p>\""));
  EXPECT_EQ(app.html(), "<div class=\"chat-msg md\"><p>Hello world\n\nSecond block</p></div>");
  EXPECT_THAT(app.dom().errors(), IsEmpty());
}

}  // namespace
}  // namespace tarno::reactive
