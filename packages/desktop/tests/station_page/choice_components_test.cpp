// The setup wizard's option cards: class names and ARIA state, the radio groups' one choice,
// badges, status lines and the progress list, in the current language.

#include "desktop/station_page/choice_components.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"
#include "station_dom.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page::testing {
namespace choice_components_test {

using namespace tarno::reactive;
using core::DataEgressMode;

// Draws the setup wizard's components through one root and checks their classes, ARIA attributes
// and texts. A test passes a draw function to mount(), which keeps it in the harness; the root
// then provides the language, hands its signal back through the harness and calls the function.
// The tests own the selection signals and capture them by value, and the copies share one cell, so
// a change in the DOM can be read outside and a value set outside redraws the component. After
// setting a signal directly a test must settle the app before it reads the DOM.
struct Harness {
  std::function<Node(Scope&)> draw;
  std::optional<Signal<ui::i18n::Lang>> lang;
};
struct HarnessProps {
  // Compared by address, so replacing the draw function inside the same harness does not make the
  // props differ.
  Harness* harness;
  bool operator==(const HarnessProps&) const = default;
};
// The language is provided before the draw function runs, so the components it creates find it in
// their context.
Node harness_root(Scope& cx, const HarnessProps& p) {
  p.harness->lang = ui::i18n::provide_console_lang(cx);
  return p.harness->draw(cx);
}

class Choices : public ::testing::Test {
 protected:
  void mount(std::function<Node(Scope&)> draw) {
    // Stored before the mount, because the root calls it through the harness pointer while
    // rendering.
    harness.draw = std::move(draw);
    app.mount(component(harness_root, HarnessProps{&harness}));
  }
  const DomNode& body() { return app.dom().body(); }
  // Declared before the app and so destroyed after it, which keeps the pointer in the root's props
  // valid for as long as the app lives.
  Harness harness;
  TestApp app;
};

// Choosing Protected must also clear Standard, although only one input is touched: each card
// compares its own mode with the shared signal.
TEST_F(Choices, DataChoicesShareOneCell) {
  Signal<DataEgressMode> selected(DataEgressMode::Standard);
  mount([selected](Scope&) {
    return fragment({
        component(DataChoice,
                  DataChoiceProps{"Standard", "s", DataEgressMode::Standard, selected, false, ""}),
        component(DataChoice, DataChoiceProps{"Protected", "p", DataEgressMode::Protected, selected,
                                              false, ""}),
        component(DataChoice, DataChoiceProps{"Local first", "l", DataEgressMode::LocalFirst,
                                              selected, true, ""}),
    });
  });
  // The whole attribute is compared, so the order of the class names matters too: the base class,
  // then "selected", then "selectable".
  EXPECT_EQ(option(body(), "Standard")->attr("class"), "station-choice selected selectable");
  EXPECT_EQ(option(body(), "Protected")->attr("class"), "station-choice selectable");
  app.change(option_input(body(), "Protected"), "", true);
  EXPECT_EQ(selected.peek(), DataEgressMode::Protected);
  EXPECT_EQ(option(body(), "Standard")->attr("class"), "station-choice selectable");
  EXPECT_EQ(option(body(), "Protected")->attr("class"), "station-choice selected selectable");
  // Radio inputs with the same name form one group in HTML, so the browser allows one choice among
  // the cards.
  EXPECT_EQ(option_input(body(), "Standard")->attr("name"), "station_data_mode");
  // Disabled with an empty text: the badge is there, empty.
  const auto* local = option(body(), "Local first");
  EXPECT_EQ(local->attr("class"), "station-choice disabled");
  EXPECT_EQ(local->attr("aria-disabled"), "true");
  const auto badges = find_all_by_class(*local, "station-soon");
  ASSERT_EQ(badges.size(), 1u);
  EXPECT_EQ(badges[0]->text_content(), "");
}

// Being disabled changes the look but not the choice: the input stays checked while the class has
// "disabled" and neither "selected" nor "selectable".
TEST_F(Choices, ADisabledChosenDataChoiceStaysChecked) {
  Signal<DataEgressMode> selected(DataEgressMode::Protected);
  mount([selected](Scope&) {
    return component(DataChoice, DataChoiceProps{"Protected", "p", DataEgressMode::Protected,
                                                 selected, true, "Not enabled for this account"});
  });
  const auto* input = option_input(body(), "Protected");
  EXPECT_TRUE(input->checked());
  EXPECT_TRUE(input->has_attr("disabled"));
  EXPECT_EQ(option(body(), "Protected")->attr("class"), "station-choice disabled");
  EXPECT_NE(app.dom().by_text("Not enabled for this account"), nullptr);
}

// Each capability has its own bool signal, unlike the data choices, so switching one leaves the
// others alone. The status element is absent when the last prop is empty, not drawn without text.
TEST_F(Choices, CapabilityStatusLineOnlyWhenGiven) {
  Signal<bool> on(true);
  Signal<bool> off(false);
  mount([on, off](Scope&) {
    return fragment({
        component(CapabilityChoice,
                  CapabilityChoiceProps{"Read files", "r", on, "Lower risk", false, ""}),
        component(CapabilityChoice,
                  CapabilityChoiceProps{"Observe", "o", off, "High risk", true, "Needs a fix"}),
    });
  });
  EXPECT_EQ(option(body(), "Read files")->attr("class"), "station-capability selected");
  EXPECT_TRUE(find_all_by_role(*option(body(), "Read files"), "status").empty());
  EXPECT_EQ(option(body(), "Observe")->attr("class"), "station-capability disabled");
  EXPECT_EQ(texts_of(find_all_by_role(*option(body(), "Observe"), "status")),
            std::vector<std::string>{"Needs a fix"});
  // The input's value is the card's title, which is also the value passed with the change below.
  EXPECT_EQ(option_input(body(), "Observe")->attr("value"), "Observe");
  app.change(option_input(body(), "Read files"), "Read files", false);
  EXPECT_FALSE(on.peek());
  EXPECT_EQ(option(body(), "Read files")->attr("class"), "station-capability");
}

// Reading the step inside the draw function subscribes the root to it, so a later set() redraws
// the progress list without another mount.
TEST_F(Choices, RowsBadgesAndProgressFollowTheLanguage) {
  Signal<bool> scheduled(false);
  Signal<SetupStep> step(SetupStep::Name);
  mount([scheduled, step](Scope&) {
    return fragment({
        component(ChoiceRow, ChoiceRowProps{"Always", "a", false, true}),
        component(AvailabilityChoice,
                  AvailabilityChoiceProps{"On a schedule", "s", true, scheduled, true}),
        component(LockChamberProgress, LockChamberProgressProps{step.read()}),
    });
  });
  const auto* row = option(body(), "Always");
  // This row is marked unavailable through aria-disabled alone; its class does not gain "disabled"
  // as a disabled data choice does.
  EXPECT_EQ(row->attr("class"), "station-choice");
  EXPECT_EQ(row->attr("aria-disabled"), "true");
  EXPECT_EQ(texts_of(find_all_by_class(body(), "station-soon")),
            (std::vector<std::string>{"Not available yet", "Not available yet"}));
  // Condenses each list item to its class plus "*" when it carries aria-current. A missing class
  // attribute would show as "?", so an empty string means that the attribute is there but empty.
  const auto progress = [&] {
    std::vector<std::string> classes;
    for (const auto* li : find_all_by_tag(body(), "li"))
      classes.push_back(li->attr("class").value_or("?") + (li->attr("aria-current") ? "*" : ""));
    return classes;
  };
  EXPECT_EQ(progress(), (std::vector<std::string>{"current*", "", "", "", "", "", ""}));
  step.set(SetupStep::Review);
  app.settle();
  // Review is the last of seven steps, so the six before it are complete and the current mark has
  // moved from the first item to the seventh.
  EXPECT_EQ(progress(), (std::vector<std::string>{"complete", "complete", "complete", "complete",
                                                  "complete", "complete", "current*"}));
  // Changes the language on the mounted tree, so the badges, the list's accessible name and the
  // step names must all follow the signal without being built again.
  harness.lang->set(ui::i18n::Lang::Fr);
  app.settle();
  EXPECT_EQ(texts_of(find_all_by_class(body(), "station-soon")),
            (std::vector<std::string>{"Pas encore disponible", "Pas encore disponible"}));
  EXPECT_NE(app.dom().by_role("list", "Progression de la configuration de la Station"), nullptr);
  EXPECT_EQ(find_all_by_tag(body(), "li")[1]->text_content(), "Chambre");
}

// The chosen mode is OnlyMe while the card stands for Organisation, so the card is drawn
// unselected. Its group name differs from that of the data choices, which keeps the two radio
// groups independent.
TEST_F(Choices, HeadingAndSharing) {
  Signal<station::LocalSharingMode> mode(station::LocalSharingMode::OnlyMe);
  mount([mode](Scope&) {
    return fragment({
        component(SetupHeading, SetupHeadingProps{"Title", "Detail"}),
        component(SharingChoice,
                  SharingChoiceProps{"Organisation", "o", station::LocalSharingMode::Organisation,
                                     mode, true}),
    });
  });
  EXPECT_NE(app.dom().by_role("heading", "Title"), nullptr);
  EXPECT_TRUE(find_all_by_class(body(), "station-soon").empty());
  EXPECT_EQ(option_input(body(), "Organisation")->attr("name"), "station_sharing_mode");
}

}  // namespace choice_components_test
}  // namespace tarno::desktop::station_page::testing
