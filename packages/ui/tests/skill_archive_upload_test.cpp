// The archive upload: the name and size checks, the read, the upload and
// what the panel shows for each outcome.

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/archive_upload.hpp"

namespace tarno::ui::chat {
namespace skill_archive_upload_test {

using namespace tarno::reactive;
using testing::FakeSkills;

// Follows a picked file from the name and size rules to the service call, using a fake service
// that logs uploads and can be told to refuse or hold them. The rules are first checked alone and
// then through the panel, which checks the pick, reads it from the page, checks the bytes it got,
// sends them as base64 and raises the reload signal on success. The fixture mounts the panel while
// it is being built, so the service and the signal must be declared before the app.
TEST(SkillArchiveChecks, NamesAndSizes) {
  const std::vector<std::pair<std::string, bool>> names{
      {"skill.tar", true},     {"SKILL.TAR", true},  {"x.Tar", true}, {".tar", true},
      {"skill.tar.gz", false}, {"skill.tgz", false}, {"tar", false},  {"", false},
      {"skill.tar ", false},   {"skilltar", false},
  };
  for (const auto& [name, ok] : names) EXPECT_EQ(is_skill_archive_name(name), ok) << name;
  // The upper limit is included: 8 × 1024 × 1024 = 8,388,608 bytes. 8,000,001 passes, so the limit
  // is not eight million.
  const std::vector<std::pair<std::uint64_t, bool>> sizes{
      {0, false}, {1, true}, {8'388'608, true}, {8'388'609, false}, {8'000'001, true}};
  for (const auto& [size, ok] : sizes) EXPECT_EQ(is_skill_archive_size(size), ok) << size;
}

struct UploadTest : ::testing::Test {
  FakeSkills service;
  Signal<std::uint64_t> reload{0};
  TestApp app{component(testing::skill_host,
                        testing::SkillHostProps{&service, SkillArchiveUpload({"s1", reload})})};

  const DomNode* file_input() {
    const auto inputs = find_all_by_tag(app.dom().body(), "input");
    return inputs.empty() ? nullptr : inputs[0];
  }
  std::string alert_text() {
    const auto* a = app.by_role("alert");
    return a ? a->text_content() : std::string();
  }
  std::string shown_name() {
    const auto codes = find_all_by_tag(app.dom().body(), "code");
    return codes.empty() ? std::string() : codes[0]->text_content();
  }
  // Counts the scripts that ask the page for a file's content. The list keeps growing, so tests
  // compare the count before and after a pick.
  std::size_t reads() {
    std::size_t n = 0;
    for (const auto& s : app.dom().scripts())
      if (s.script.find("channel.file(") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(UploadTest, ThePanelNamesItsParts) {
  const auto sections = find_all_by_class(app.dom().body(), "skill-upload-panel");
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0]->attr("aria-label"), "Publish an immutable version");
  EXPECT_EQ(app.by_id("skill-archive-hint")->text_content(),
            "Choose one uncompressed .tar package up to 8 MiB. Tarno validates, encrypts, "
            "hashes, and signs it without offering a browser preview or download.");
  // This only filters the browser's file dialog; other files can still be picked, so the name
  // check remains necessary.
  EXPECT_EQ(file_input()->attr("accept"), ".tar,application/x-tar");
  EXPECT_EQ(file_input()->attr("aria-describedby"), "skill-archive-hint");
  EXPECT_EQ(file_input()->attr("name"), "skill_archive");
  EXPECT_NE(app.by_text("Choose archive"), nullptr);
}

TEST_F(UploadTest, ASmallTarIsEncodedAndSentAndReloads) {
  app.choose_files(file_input(), {{"Skill.TAR", "application/x-tar", "abc"}});
  // "YWJj" is base64 for "abc".
  EXPECT_EQ(service.log, std::vector<std::string>{"upload s1 YWJj"});
  EXPECT_EQ(reload.peek(), 1u);
  EXPECT_EQ(shown_name(), "Skill.TAR");
  EXPECT_EQ(alert_text(), "");
  EXPECT_NE(app.by_text("Choose archive"), nullptr);
}

// The checks before anything is sent, by case: no read at all for a wrong
// name or a size the page reports out of bounds.
TEST_F(UploadTest, RefusedFilesAreNeitherReadNorSent) {
  struct Case {
    TestFile file;
    std::string message;
    std::size_t reads;
  };
  // One byte over the limit.
  const std::string big(8'388'609, 'x');
  // The optional fourth value of a file is the size the page reports, where it differs from the
  // content. "shrunk.tar" reports 5 bytes, passes the first check and is read once, then fails
  // because nothing arrived.
  const std::vector<Case> cases{
      {{"skill.tar.gz", "", "abc"}, "Choose a .tar Skill package.", 0},
      {{"skill.tgz", "", "abc"}, "Choose a .tar Skill package.", 0},
      {{"empty.tar", "", ""}, "The archive must contain 1 byte to 8 MiB.", 0},
      {{"big.tar", "", big}, "The archive must contain 1 byte to 8 MiB.", 0},
      // Reported with bytes, empty when read: the bytes read are checked too.
      {{"shrunk.tar", "", "", 5}, "The archive must contain 1 byte to 8 MiB.", 1},
  };
  for (const auto& c : cases) {
    const std::size_t before = reads();
    app.choose_files(file_input(), {c.file});
    EXPECT_EQ(alert_text(), c.message) << c.file.name;
    EXPECT_EQ(shown_name(), c.file.name);
    EXPECT_EQ(reads() - before, c.reads) << c.file.name;
    // A refusal must leave the input usable for the next pick.
    EXPECT_FALSE(file_input()->has_attr("disabled"));
  }
  EXPECT_TRUE(service.log.empty());
  EXPECT_EQ(reload.peek(), 0u);
}

TEST_F(UploadTest, ExactlyEightMebibytesIsSent) {
  app.choose_files(file_input(), {{"max.tar", "", std::string(8'388'608, 'a')}});
  ASSERT_EQ(service.log.size(), 1u);
  // Three "a" bytes encode to "YWFh". Only the start is compared, as the full text has 11,184,812
  // characters.
  EXPECT_TRUE(service.log[0].starts_with("upload s1 YWFh"));
  EXPECT_EQ(reload.peek(), 1u);
}

TEST_F(UploadTest, AFileThatGrewPastTheLimitFailsItsRead) {
  // The reported 10 bytes pass the first check, so the limit has to hold during the read as well.
  // The message is the read's own, not the panel's size text.
  app.choose_files(file_input(), {{"grew.tar", "", std::string(8'388'609, 'a'), 10}});
  EXPECT_EQ(alert_text(), "the file is larger than 8388608 bytes");
  EXPECT_TRUE(service.log.empty());
}

TEST_F(UploadTest, TheServicesRefusalIsShownAndTheNextPickStartsAgain) {
  // The client never opens the package: a ".tar" that is no tar goes to the
  // service, whose error is shown.
  service.failing = {"upload"};
  app.choose_files(file_input(), {{"notes.tar", "", "plain text, not a tar"}});
  // The refused upload is in the log too: it was sent, and only the reload signal stays unchanged.
  EXPECT_EQ(service.log.size(), 1u);
  EXPECT_EQ(alert_text(), error_text(testing::refusal("upload")));
  EXPECT_EQ(shown_name(), "notes.tar");
  EXPECT_EQ(reload.peek(), 0u);
  service.failing.clear();
  app.choose_files(file_input(), {{"good.tar", "", "tar bytes"}});
  EXPECT_EQ(alert_text(), "");
  EXPECT_EQ(reload.peek(), 1u);
}

TEST_F(UploadTest, APickWhileBusyChangesNothingAndOnlyTheFirstFileIsUsed) {
  // Holds the answer back, so the panel stays busy until release().
  service.hold = true;
  app.choose_files(file_input(), {{"one.tar", "", "1"}, {"two.tar", "", "2"}});
  EXPECT_TRUE(file_input()->has_attr("disabled"));
  EXPECT_NE(app.by_text("Loading…"), nullptr);
  // Picked although the input is disabled: the panel itself has to ignore it.
  app.choose_files(file_input(), {{"three.tar", "", "3"}});
  EXPECT_EQ(shown_name(), "one.tar");
  service.release();
  app.settle();
  // "MQ==" is base64 for the single byte "1". One entry shows that neither the second file of the
  // first pick nor the later pick was sent.
  EXPECT_EQ(service.log, std::vector<std::string>{"upload s1 MQ=="});
  EXPECT_FALSE(file_input()->has_attr("disabled"));
}

}  // namespace skill_archive_upload_test
}  // namespace tarno::ui::chat
