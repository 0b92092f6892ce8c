// A page that lost its document gets all of it back, under the same ids, and
// the scripts that set it up run again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "reactive/test_dom.hpp"

namespace tarno::reactive {
namespace {

using ::testing::IsEmpty;

// A renderer whose page can be replaced by a blank one, as a reload does.
class ReloadingPage final : public Renderer {
 public:
  ReloadingPage() : dom(std::make_unique<TestDom>()) {}
  // The sink is kept so that reload() can connect the next document to the same receiver.
  void connect(PageSink* s) override {
    sink = s;
    dom->connect(s);
  }
  void apply(std::span<const Edit> batch) override { dom->apply(batch); }
  // The new document starts blank, since no edits are stored here. Putting the content back is
  // left to Root::rebuild_page().
  void reload() {
    dom = std::make_unique<TestDom>();
    dom->connect(sink);
  }
  std::unique_ptr<TestDom> dom;
  PageSink* sink = nullptr;
};

// The answer is optional so that "nothing heard yet" differs from "heard, and it was an error";
// the test checks the two in turn.
struct Seen {
  int clicks = 0;
  std::optional<ScriptResult> answer;
  std::vector<JsonText> messages;
};

struct PageProps {
  Seen* seen;
  Signal<bool> loading;
  bool operator==(const PageProps&) const = default;
};

Node label_row(Scope&, const std::string& label) {
  return h("li").key(label).child(label);
}

// Suspends each time it is rendered, so the fallback stays until the loading signal turns false
// and this component is no longer part of the page.
Node loader(Scope& cx) {
  return suspend(cx);
}

Node page(Scope& cx, const PageProps& p) {
  auto count = use_signal(cx, 0);
  use_page_script(cx, "document.body.dataset.bound = 'yes';");
  // Starts two scripts that do not end by themselves: an echo loop on a channel, and a promise
  // that never settles. The second can therefore get an answer only through the loss of its page.
  use_effect(cx, [&cx, p] {
    open_script(cx, "for (;;) channel.send(await channel.recv());",
                [p](JsonText m) { p.seen->messages.push_back(std::move(m)); });
    spawn(cx, eval_script(cx, "return await new Promise(() => {});"),
          [p](ScriptResult r) { p.seen->answer = std::move(r); });
  });
  Seen* seen = p.seen;
  // Mixes head entries, a select with a value, keyed rows, raw HTML, SVG and a suspended part, so
  // the rebuilt document is compared over many kinds of node. The head is compared as text, which
  // makes the order of its entries count.
  return fragment({
      head_title("Rebuilt"),
      head_stylesheet("/theme.css"),
      head_meta("color-scheme", "dark"),
      head_stylesheet("/app.css"),
      h("main").children({
          h("button")
              .id("inc")
              .on_click([count, seen](const Event&) {
                seen->clicks++;
                count.set(count.peek() + 1);
              })
              .child("Count " + std::to_string(count())),
          h("select").value("b").children({h("option").attr("value", "a").child("A"),
                                           h("option").attr("value", "b").child("B")}),
          h("ul").children({label_row(cx, "x"), label_row(cx, "y")}),
          h("div").cls("md").inner_html(SafeHtml::trusted("<p>hi</p>")),
          svg("svg").child(svg("circle").attr("r", "4")),
          suspense(h("p").child("Loading"), when(p.loading(), component(loader))),
      }),
  });
}

TEST(Rebuild, AReloadedPageGetsTheSameDocumentAndItsSetUpScripts) {
  ReloadingPage page_renderer;
  ManualDispatcher dispatcher;
  ManualTimers timers;
  // The root is put together by hand because the renderer must be replaceable. With a manual
  // dispatcher, queued work waits for run_until_idle(), so the test calls it after each change.
  Root root(page_renderer, dispatcher, timers);
  Seen seen;
  auto loading = make_signal(true);
  root.render(component(page, PageProps{&seen, loading}));
  dispatcher.run_until_idle();
  // The markup and the script ids are copied out now, because reload() destroys the document they
  // come from.
  const std::string body = page_renderer.dom->html();
  const std::string head = page_renderer.dom->head_html();
  ASSERT_NE(page_renderer.dom->find_script("dataset.bound"), nullptr);
  const ScriptId setup = page_renderer.dom->find_script("dataset.bound")->id;
  const ScriptId channel = page_renderer.dom->find_script("channel.recv")->id;

  // The blank document has to be in place before the rebuild, or the edits would go to the old
  // one.
  page_renderer.reload();
  root.rebuild_page();
  dispatcher.run_until_idle();
  // Taken after the reload, since a reference to the earlier document would dangle.
  TestDom& fresh = *page_renderer.dom;
  EXPECT_EQ(fresh.html(), body);
  EXPECT_EQ(fresh.head_html(), head);
  EXPECT_EQ(fresh.title(), "Rebuilt");
  EXPECT_THAT(fresh.errors(), IsEmpty());
  // The set-up script and the channel run again under their ids; the
  // one-off script that was waiting learns that the page went away.
  ASSERT_NE(fresh.find_script("dataset.bound"), nullptr);
  EXPECT_EQ(fresh.find_script("dataset.bound")->id, setup);
  EXPECT_EQ(fresh.find_script("channel.recv")->id, channel);
  EXPECT_EQ(fresh.find_script("new Promise"), nullptr);
  // An answer must have arrived, and it must be an error.
  ASSERT_TRUE(seen.answer.has_value());
  EXPECT_FALSE(*seen.answer);
  // Uses the id from before the reload, so the message shows that the old handler is still joined
  // to the restarted script. The inner quotes belong to the JSON text.
  fresh.send_from_script(channel, R"("again")");
  dispatcher.run_until_idle();
  EXPECT_THAT(seen.messages, ::testing::ElementsAre(R"("again")"));

  // Events and updates work on the rebuilt page.
  fresh.click(fresh.by_id("inc"));
  dispatcher.run_until_idle();
  // One click gives exactly one call, so the rebuild did not leave the handler attached twice. The
  // label moves from "Count 0" to "Count 1".
  EXPECT_EQ(seen.clicks, 1);
  EXPECT_EQ(fresh.by_id("inc")->text_content(), "Count 1");
  loading.set(false);
  dispatcher.run_until_idle();
  EXPECT_EQ(fresh.by_text("Loading"), nullptr);
  EXPECT_THAT(fresh.errors(), IsEmpty());
}

}  // namespace
}  // namespace tarno::reactive
