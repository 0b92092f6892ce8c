// The pairing dialog: what it sends, the issued request with its link and QR
// code, the follow-up polling, and closing.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "reactive/test_app.hpp"
#include "station_fakes.hpp"
#include "ui/chat/skills/create_dialog.hpp"
#include "ui/chat/stations/pairing_dialog.hpp"
#include "ui/chat/stations/pairing_qr.hpp"

namespace tarno::ui::chat {
namespace station_pairing_test {

using namespace tarno::reactive;
using testing::FakeStations;

constexpr std::string_view kPairingId = "0b6c2d1e-5f4a-4c3b-9a8d-7e6f5a4b3c2d";

// The signals are shared handles: when the dialog closes itself or asks for a reload, the test
// sees it through its own copies.
struct DialogHostProps {
  Signal<bool> open;
  Signal<std::uint64_t> reload;
  bool operator==(const DialogHostProps&) const = default;
};

// Reading `open` here makes the host draw again when it changes. A closed dialog is taken out of
// the tree, not hidden, which is why its form is empty when it opens again.
Node dialog_host(Scope&, const DialogHostProps& p) {
  return when(p.open(), StationPairingDialog(p.open, p.reload));
}

struct PairingTest : ::testing::Test {
  FakeStations service;
  ShellData shell;
  Router router{{"/chat/app/*rest"}, "/chat/app/stations"};
  // Starts true, so the dialog is already on screen when a test body begins.
  Signal<bool> open{true};
  Signal<std::uint64_t> reload{0};
  std::unique_ptr<TestApp> app;

  void SetUp() override {
    // A reference into the issued answer, so the lines below fill in the service's own record.
    auto& p = service.issued.pairing;
    p.id = std::string(kPairingId);
    p.intended_station = api::IntendedStationView{"st-new", "Studio", std::nullopt, 2};
    p.status = "pending";
    p.expires_at = "2026-12-14T03:10:00Z";
    service.issued.human_code = "K7M2Q-9XZ4P";
    // A copy: tests that change the followed status leave the issued request as it was.
    service.followed = p;
    app = std::make_unique<TestApp>(component(
        testing::station_host,
        testing::StationHostProps{&service, &shell, &router,
                                  component(dialog_host, DialogHostProps{open, reload})}));
  }
  const DomNode* name_field() { return app->by_label("Station name"); }
  const DomNode* submit() { return app->by_role("button", "Create pairing request"); }
  // Takes the first form without a check, so it may be called only while the form is on screen,
  // not once a request has been issued.
  const DomNode* form() { return find_all_by_tag(app->dom().body(), "form")[0]; }
  // The options are looked up after the focus, which is what brings them up. The argument is the
  // visible label, such as "macOS", while the request carries "macos".
  void choose_platform(std::string_view label) {
    app->focus(app->by_role("combobox", "Expected platform"));
    app->mousedown(app->by_role("option", label));
  }
  // Unless `hold` or `failing` is set, the answer has arrived by the time this returns and the
  // issued view is showing.
  void issue() {
    app->type(name_field(), "Studio");
    choose_platform("Linux");
    app->submit(form());
  }
  // Valid only after a request was issued; before that there is no such element to index.
  const DomNode* status_line() {
    return find_all_by_class(app->dom().body(), "station-pairing-status")[0];
  }
  // Counts the polls in the log, refused ones included, since a call is logged before it is turned
  // down.
  std::size_t follows() {
    std::size_t n = 0;
    for (const auto& line : service.log) n += line.starts_with("follow ");
    return n;
  }
};

TEST_F(PairingTest, SubmitNeedsANameAndAPlatformAndSendsTheTrimmedName) {
  EXPECT_TRUE(submit()->has_attr("disabled"));
  // Spaces alone do not count as a name, even with a platform chosen.
  app->type(name_field(), "   ");
  choose_platform("macOS");
  EXPECT_TRUE(submit()->has_attr("disabled"));
  // Submits the form itself and so goes round the disabled button. The empty log shows that the
  // submit handler checks the input on its own.
  app->submit(form());
  EXPECT_TRUE(service.log.empty());
  app->type(name_field(), "  Studio  ");
  EXPECT_FALSE(submit()->has_attr("disabled"));
  app->submit(form());
  EXPECT_EQ(service.log, (std::vector<std::string>{"pair Studio macos 2"}));
}

TEST_F(PairingTest, WithoutAPlatformNothingIsSent) {
  app->type(name_field(), "Studio");
  EXPECT_TRUE(submit()->has_attr("disabled"));
  app->submit(form());
  EXPECT_TRUE(service.log.empty());
}

TEST_F(PairingTest, ASecondSubmitWhileCreatingSendsNothing) {
  // Leaves the first request unanswered, so the second submit arrives while it is still running.
  // One log line proves that it was dropped.
  service.hold = true;
  app->type(name_field(), "Studio");
  choose_platform("Windows");
  app->submit(form());
  app->submit(form());
  EXPECT_EQ(service.log, (std::vector<std::string>{"pair Studio windows 2"}));
  EXPECT_TRUE(submit()->has_attr("disabled"));
  EXPECT_TRUE(app->by_role("combobox", "Expected platform")->has_attr("disabled"));
}

TEST_F(PairingTest, AFailedCreateKeepsTheFormWithTheError) {
  service.failing = {"pair"};
  issue();
  EXPECT_NE(app->by_role("alert"), nullptr);
  EXPECT_EQ(app->by_role("alert")->text_content(), "refused: pair");
  EXPECT_EQ(name_field()->value(), "Studio");
  service.failing.clear();
  // Neither the name nor the platform is entered again. The code can appear only if the failed
  // attempt kept both, because a submit without a platform sends nothing.
  app->submit(form());
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_NE(app->by_text("K7M2Q-9XZ4P"), nullptr);
}

TEST_F(PairingTest, TheIssuedRequestShowsTheCodeTheLinkAndTheQrCode) {
  issue();
  const std::string link =
      "tarno://stations/pair?pairing_id=" + std::string(kPairingId) + "&code=K7M2Q-9XZ4P";
  const auto* open_link = app->by_role("link", "Open in the desktop app");
  ASSERT_NE(open_link, nullptr);
  EXPECT_EQ(open_link->attr("href"), link);
  const auto* qr = find_all_by_class(app->dom().body(), "station-pairing-qr")[0];
  // Compares with the output of the same function, which proves that the right link was encoded.
  // Whether the drawing can be read is checked by the decoding test further down.
  EXPECT_EQ(qr->raw_html, pairing_qr_svg(link)->markup());
  EXPECT_EQ(qr->attr("aria-label"), "One-time code");
  std::vector<std::string> facts;
  for (const auto* dd : find_all_by_tag(app->dom().body(), "dd")) facts.push_back(dd->text_content());
  // The fourth fact is "Unknown" although Linux was chosen in the form: the view shows what the
  // service answered, and the issued record has no platform.
  EXPECT_EQ(facts, (std::vector<std::string>{"K7M2Q-9XZ4P", std::string(kPairingId), "Studio",
                                             "Unknown", "2026-12-14T03:10:00Z"}));
  EXPECT_EQ(status_line()->attr("class"), "station-pairing-status quiet");
  EXPECT_EQ(status_line()->text_content(), "Waiting for confirmation in the desktop app…");
}

TEST_F(PairingTest, FollowingStopsOnceConsumedAndReloadsTheListOnce) {
  issue();
  // Time moves only when the test advances it. One step of 2000 ms brings exactly one poll.
  app->advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(follows(), 1u);
  // The answer is changed before the clock moves, so the next poll picks it up.
  service.followed.status = "desktop_confirmed";
  app->advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(status_line()->text_content(),
            "Confirmed on the desktop. Finishing the secure exchange…");
  // A confirmation on the desktop is an intermediate step and must not reload the list yet.
  EXPECT_EQ(reload.peek(), 0u);
  service.followed.status = "consumed";
  app->advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(reload.peek(), 1u);
  EXPECT_EQ(status_line()->attr("class"), "station-pairing-status quiet");  // as state_class reads it
  EXPECT_EQ(status_line()->text_content(),
            "Station connected. It remains off until its owner makes it available.");
  const auto before = follows();
  // Long enough for five more polls at the 2000 ms pace. The unchanged count shows that polling
  // has ended, and the reload is not repeated.
  app->advance(std::chrono::milliseconds(10000));
  EXPECT_EQ(follows(), before);
  EXPECT_EQ(reload.peek(), 1u);
}

TEST_F(PairingTest, AFailedFollowKeepsTheLastStatusAndTriesAgain) {
  issue();
  service.failing = {"follow"};
  app->advance(std::chrono::milliseconds(2000));
  app->advance(std::chrono::milliseconds(2000));
  // Both attempts are in the log, so a refused poll does not end the polling. It also raises no
  // alert and leaves the earlier status text alone.
  EXPECT_EQ(follows(), 2u);
  EXPECT_EQ(app->by_role("alert"), nullptr);
  EXPECT_EQ(status_line()->text_content(), "Waiting for confirmation in the desktop app…");
}

TEST_F(PairingTest, AnExpiredRequestReadsUnknown) {
  issue();
  service.followed.status = "expired";
  app->advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(status_line()->attr("class"), "station-pairing-status bad");
  EXPECT_EQ(status_line()->text_content(), "Unknown");
  // Three more intervals pass without another call: an expired request ends the polling just as a
  // consumed one does.
  app->advance(std::chrono::milliseconds(6000));
  EXPECT_EQ(follows(), 1u);
}

TEST_F(PairingTest, EveryCloseControlClosesAndReturnsFocus) {
  // Counts how often the focus script was run. The list of scripts keeps growing through the test,
  // so after the closer at index 2 the count must be 3, which is the `i + 1` below.
  const auto return_scripts = [&] {
    std::size_t n = 0;
    for (const auto& s : app->dom().scripts()) n += s.script == kDialogReturnFocusScript;
    return n;
  };
  // The finders run inside the lambdas, at the moment of closing, because each reopening builds
  // the dialog anew.
  const std::vector<std::function<void()>> closers{
      [&] { app->keydown(name_field(), "Escape"); },
      [&] { app->click(find_all_by_class(app->dom().body(), "workbench-dialog-backdrop")[0]); },
      [&] { app->click(find_all_by_class(app->dom().body(), "workbench-dialog-close")[0]); },
      [&] { app->click(app->by_role("button", "Cancel")); },
  };
  for (std::size_t i = 0; i < closers.size(); ++i) {
    // Changes nothing on the first round, where the dialog is already open; later rounds need it
    // because the closer before has shut it.
    open.set(true);
    app->settle();
    ASSERT_NE(app->by_role("dialog"), nullptr) << i;
    closers[i]();
    EXPECT_FALSE(open.peek()) << i;
    EXPECT_EQ(app->by_role("dialog"), nullptr) << i;
    EXPECT_EQ(return_scripts(), i + 1) << i;
  }
}

TEST_F(PairingTest, ReopeningStartsWithAnEmptyForm) {
  issue();
  // The search is limited to the issued section, so another control labelled Close in the dialog
  // cannot be picked by mistake.
  app->click(within(find_all_by_class(app->dom().body(), "station-pairing-issued")[0])
                 .by_role("button", "Close"));
  open.set(true);
  app->settle();
  EXPECT_EQ(name_field()->value(), "");
  EXPECT_TRUE(submit()->has_attr("disabled"));
}

// The QR code, drawn and read back by real tools, holds the exact link.
TEST(PairingQr, DecodesBackToTheExactLink) {
  // Both programs are looked up first, and the test is skipped, not failed, on a machine that
  // lacks either.
  if (std::system("command -v rsvg-convert >/dev/null 2>&1 && command -v zbarimg >/dev/null "
                  "2>&1") != 0)
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) and zbarimg (zbar-tools) are needed";
  const std::string link =
      "tarno://stations/pair?pairing_id=" + std::string(kPairingId) + "&code=K7M2Q-9XZ4P";
  const auto svg = pairing_qr_svg(link);
  ASSERT_TRUE(svg);
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarno-qr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before the converter reads it; a named stream would have to be closed first.
  std::ofstream(dir / "code.svg") << svg->markup();
  const std::string png = (dir / "code.png").string();
  ASSERT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + (dir / "code.svg").string() + "'")
                            .c_str()),
            0);
  std::string decoded;
  // If the program cannot be started, `decoded` stays empty and the comparison at the end fails.
  // The loop joins output that is longer than one buffer.
  if (FILE* out = ::popen(("zbarimg --quiet --raw '" + png + "'").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) decoded += buffer;
    ::pclose(out);
  }
  std::filesystem::remove_all(dir);
  // The reader prints a line break after the decoded text, so the expected value needs one too.
  EXPECT_EQ(decoded, link + "\n");
}

TEST(PairingQr, SizeAndTooLongText) {
  // The text is 41 bytes long. Version 2 holds at most 32 in byte mode, so version 3 is needed: 29
  // + 4 + 4 = 37 modules, and 37 * 5 = 185 pixels.
  const auto svg = pairing_qr_svg("tarno://stations/pair?pairing_id=x&code=y");
  ASSERT_TRUE(svg);
  // Version 3 (29 modules) plus two 4-module quiet zones: 5 pixels a module.
  EXPECT_NE(svg->markup().find("width=\"185\" height=\"185\""), std::string::npos)
      << svg->markup().substr(0, 120);
  // The largest QR code holds 2953 bytes in byte mode. The lower-case letter matters, as capitals
  // could use the denser alphanumeric mode, where 4000 characters still fit.
  EXPECT_FALSE(pairing_qr_svg(std::string(4000, 'x')));
}

}  // namespace station_pairing_test
}  // namespace tarno::ui::chat
