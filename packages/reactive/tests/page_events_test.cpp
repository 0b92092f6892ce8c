// Key chords, stop-propagation, events by name, targets and files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "reactive/page_json.hpp"
#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::reactive {
namespace {

using ::testing::ElementsAre;

// One row pairs a chord as a listener would spell it with a key press and the verdict expected
// from key_matches. A failing row prints the chord and the key but not the modifiers, so rows that
// share both have to be told apart by hand.
struct ChordCase {
  std::string chord;
  Event event;
  bool matches;
};

TEST(KeyChords, MatchTheKeyAndExactlyTheNamedModifiers) {
  // The rows fix the rules of matching. Modifiers must agree exactly, so "Enter" refuses
  // Shift+Enter and "Shift+Enter" refuses an added Ctrl. Letter case is ignored, as "Ctrl+k"
  // accepts "K". A plus sign can be the key itself, alone or as the last character of "Ctrl++". An
  // unknown modifier such as "Hyper" makes the chord match nothing, even when the rest fits, and
  // "Escape" is not taken to mean "Esc".
  const std::vector<ChordCase> cases = {
      {"Enter", keydown_event("Enter"), true},
      {"Enter", keydown_event("Enter", {.shift = true}), false},
      {"Shift+Enter", keydown_event("Enter", {.shift = true}), true},
      {"Shift+Enter", keydown_event("Enter", {.shift = true, .ctrl = true}), false},
      {"Ctrl+k", keydown_event("k", {.ctrl = true}), true},
      {"Ctrl+k", keydown_event("K", {.ctrl = true}), true},
      {"Ctrl+Shift+Z", keydown_event("Z", {.shift = true, .ctrl = true}), true},
      {"Meta+Alt+ArrowUp", keydown_event("ArrowUp", {.alt = true, .meta = true}), true},
      {"+", keydown_event("+"), true},
      {"Ctrl++", keydown_event("+", {.ctrl = true}), true},
      {"Hyper+a", keydown_event("a"), false},
      {"Escape", keydown_event("Esc"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_matches(c.event, c.chord), c.matches) << c.chord << " vs " << c.event.key;
  }
}

TEST(KeyChords, EnterSendsAndShiftEnterKeepsItsNewline) {
  std::vector<std::string> log;
  // Two chords share one keydown listener, and a chord's handler runs only when that chord
  // matches. Four presses follow, yet the log ends with two entries, because Shift+Enter and "a"
  // match neither chord.
  TestApp app(h("textarea")
                  .on_keys({{"Enter", [&](const Event&) { log.push_back("send"); }},
                            {"Escape", [&](const Event&) { log.push_back("close"); }}}));
  const DomNode* box = app.by_role("textbox");
  EXPECT_TRUE(app.keydown(box, "Enter").default_prevented);
  const FireResult shifted = app.keydown(box, "Enter", {.shift = true});
  EXPECT_FALSE(shifted.default_prevented);  // the browser inserts the newline
  EXPECT_FALSE(app.keydown(box, "a").default_prevented);
  app.keydown(box, "Escape");
  EXPECT_THAT(log, ElementsAre("send", "close"));
  EXPECT_EQ(describe(edit::Listen{4, EventType::keydown, prevent::chords({"Enter"})}),
            "listen 4 keydown prevent=chords:Enter");
}

TEST(Propagation, AStoppingListenerKeepsTheEventFromItsAncestors) {
  std::vector<std::string> log;
  // The span has no listener of its own, so its click climbs to the div and logs "row". The
  // button's listener stops the climb. Without that, the first click would log "row" as well and
  // the log would read menu, row, row.
  TestApp app(
      h("div")
          .on_click([&](const Event&) { log.push_back("row"); })
          .child(h("button")
                     .on_click([&](const Event&) { log.push_back("menu"); }, stop_propagation())
                     .child("Menu"))
          .child(h("span").child("Title")));
  app.click(app.by_role("button"));
  app.click(app.by_text("Title"));
  EXPECT_THAT(log, ElementsAre("menu", "row"));
}

TEST(Events, AnyEventByNameReachesItsHandlerWithItsTarget) {
  std::vector<Event> got;
  // One handler serves four listeners on the div while the events are fired at the input inside
  // it. They arrive by bubbling, and the target must still name the input, not the div that
  // listens.
  const auto record = [&](const Event& e) { got.push_back(e); };
  TestApp app(h("div")
                  .on("focusin", record)
                  .on(EventType::paste, record)
                  .on("compositionend", record)
                  .on(EventType::keyup, record)
                  .child(h("input").id("field")));
  const DomNode* field = app.by_id("field");
  app.fire(field, event_of("focusin"));
  app.paste(field, "pasted text");
  app.fire(field, composition_event(EventType::compositionend, "漢字"));
  app.keyup(field, "a");
  // This has to be an assertion that ends the test, since the indexed reads below would run past
  // the end of a shorter vector. Entry 0 is the focusin event, which is checked for its target
  // alone.
  ASSERT_EQ(got.size(), 4u);
  for (const auto& e : got) EXPECT_EQ(e.target, field->id);
  EXPECT_EQ(got[1].data, "pasted text");
  EXPECT_EQ(got[2].data, "漢字");
  EXPECT_EQ(got[3].key, "a");
}

TEST(Events, ScrollDoesNotBubble) {
  std::vector<double> seen;
  // The value -1 is a marker: it would show up beside 120 if the scroll of the inner list reached
  // the div.
  TestApp app(h("div")
                  .on(EventType::scroll, [&](const Event&) { seen.push_back(-1); })
                  .child(h("ol").on(EventType::scroll,
                                    [&](const Event& e) { seen.push_back(e.scroll_top); })));
  app.scroll(app.by_role("list"), 120, 900, 300);
  EXPECT_THAT(seen, ElementsAre(120));
}

TEST(PageJson, EventDetailsArriveFromThePage) {
  // Of the three file entries, the first has a handle, the second lacks one and the third is a
  // bare string. Only the first survives, and the other two do not make the message fail.
  auto message =
      parse_page_message(R"({"type":"event","node":7,"event":"drop","target":9,"data":"x",)"
                         R"("files":[{"name":"a.txt","size":3,"type":"text/plain","handle":5},)"
                         R"({"name":"no handle","size":1},"junk"],"scroll_top":1.5})");
  ASSERT_TRUE(message);
  // The parsed message is a variant, and std::get throws if it holds another kind. The reference
  // stays valid because the message is a local that outlives it.
  const Event& e = std::get<EventMessage>(*message).event;
  EXPECT_EQ(e.type, EventType::drop);
  // The target comes from "target", not from "node", which is 7 here.
  EXPECT_EQ(e.target, 9u);
  EXPECT_EQ(e.data, "x");
  EXPECT_THAT(e.files, ElementsAre(FileInfo{"a.txt", 3, "text/plain", 5}));
  EXPECT_EQ(e.scroll_top, 1.5);

  // stop_propagation wraps a prevent policy, so both travel in one "prevent" object. The result is
  // compared as text, which makes the alphabetical order of the keys part of the check.
  const Edit stop = edit::Listen{3, EventType::click, stop_propagation(prevent::chords({"Enter"}))};
  EXPECT_EQ(
      *batch_to_json(std::span(&stop, 1)),
      R"([{"event":"click","id":3,"op":"listen","prevent":{"keys":["Enter"],"kind":"chords","stop":true}}])");
}

// The page is not trusted: a file entry without an unsigned handle is skipped (reading one
// must not throw out of the message reader), and a list longer than the limit is cut short.
TEST(PageJson, FileListsKeepOnlyEntriesWithAHandleUpToTheLimit) {
  // Builds 1001 entries with handles 0 to 1000, one more than the limit, with a comma before each
  // entry but the first.
  std::string many;
  for (int i = 0; i < 1001; ++i)
    many += std::string(i == 0 ? "" : ",") + R"({"name":"f","size":1,"handle":)" +
            std::to_string(i) + "}";
  const struct {
    const char* name;
    std::string files;
    std::size_t read;
  } cases[] = {
      {"handles that are not unsigned numbers", R"({"name":"a","handle":"x"},{"handle":-1})", 0},
      {"one file more than the limit", many, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts out as an error and lives outside the macro, so that if parsing throws, the assertion
    // below sees "not read" instead of an unset result.
    std::expected<PageMessage, std::string> message = std::unexpected("not read");
    EXPECT_NO_THROW(message = parse_page_message(
                        R"({"type":"event","node":7,"event":"drop","files":[)" + c.files + "]}"));
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(std::get<EventMessage>(*message).event.files.size(), c.read);
  }
}

// A file input and a drop region share one handler. The names and sizes show what was chosen last,
// while the contents pile up over all choices.
Node upload(Scope& cx) {
  auto listing = use_signal(cx, std::string());
  auto content = use_signal(cx, std::string());
  // The signals are captured by value but the scope by reference, so the handler may run only
  // while the component's scope is alive.
  const auto take = [&cx, listing, content](const Event& e) {
    std::string names;
    for (const auto& f : e.files) names += f.name + ":" + std::to_string(f.size) + " ";
    // set() replaces the whole list. Choosing "c" after "a.bin" and "b.txt" leaves just "c:0 "
    // before the bar.
    listing.set(names);
    for (const auto& f : e.files) {
      // Starts a separate read for each file and appends its bytes on completion, or the error
      // message in angle brackets. Text lands in the order the reads finish.
      spawn(cx, read_file(cx, f), [content](std::expected<std::string, ScriptError> bytes) {
        content.update(
            [&](std::string& c) { c += bytes ? *bytes : "<" + bytes.error().message + ">"; });
      });
    }
  };
  return h("div").children(
      {h("input").attr("type", "file").on_change(take),
       h("div").attr("role", "region").on(EventType::drop, take, prevent::always()),
       h("p").child(listing() + "|" + content())});
}

TEST(Files, NamesSizesAndBytesFromAFileInputAndADrop) {
  TestApp app(component(upload));
  // The input is reached by position: first child of the component's div. The length 3 must be
  // spelled out because the data begins with a NUL byte, at which a string built from the bare
  // literal would end.
  app.choose_files(app.dom().body().children[0]->children[0],
                   {{"a.bin", "application/octet-stream", std::string("\0\xff\x10", 3)},
                    {"b.txt", "text/plain", "hello"}});
  EXPECT_EQ(find_all_by_tag(app.dom().body(), "p")[0]->text_content(),
            std::string("a.bin:3 b.txt:5 |") + std::string("\0\xff\x10", 3) + "hello");

  // An empty file has size 0 and adds no bytes, so the text after the bar is the same as before
  // the drop.
  EXPECT_TRUE(app.drop_files(app.by_role("region"), {{"c", "", ""}}).default_prevented);
  EXPECT_EQ(find_all_by_tag(app.dom().body(), "p")[0]->text_content(),
            std::string("c:0 |") + std::string("\0\xff\x10", 3) + "hello");
}

TEST(Files, Base64DecodingRefusesMalformedText) {
  EXPECT_EQ(*decode_base64("aGVsbG8="), "hello");
  EXPECT_EQ(*decode_base64("AP8Q"), std::string("\0\xff\x10", 3));
  EXPECT_EQ(*decode_base64(""), "");
  // In order: missing padding, padding in the middle, too much padding, a character outside the
  // alphabet, and padding at the start.
  for (const char* bad : {"aGVsbG8", "aGV=bG8=", "a===", "aGVsbG8*", "=AAA"})
    EXPECT_FALSE(decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace tarno::reactive
