// The head scripts: the session-restore script's exact text, and a script frozen at mount.

#include "ui/document_head.hpp"

#include <gtest/gtest.h>

#include "reactive/reactive.hpp"
#include "reactive/test_app.hpp"

namespace tarno::ui::document_head {
namespace document_head_test {

using namespace tarno::reactive;

// Looks only in the head, so a script rendered into the body would not be counted.
std::vector<std::string> head_scripts(TestApp& app) {
  std::vector<std::string> out;
  for (const auto* s : find_all_by_tag(app.dom().head(), "script"))
    out.push_back(s->text_content());
  return out;
}

TEST(DocumentHead, TheSessionRestoreScriptIsTheOneThePagePolicyAllows) {
  // The length is written out as a number because the comparison below uses the constant itself
  // and would follow any edit to it.
  EXPECT_EQ(SESSION_RESTORE_SCRIPT.size(), 119u);
  TestApp app(SessionRestoreScript());
  EXPECT_EQ(head_scripts(app), std::vector<std::string>{std::string(SESSION_RESTORE_SCRIPT)});
}

struct HostProps {
  Signal<std::string>* source;
  bool operator==(const HostProps&) const = default;
};

// Reads the signal while rendering, so a change makes it pass new text to the script component.
Node host(Scope&, const HostProps& p) {
  return component(frozen_inline_script, FrozenInlineScriptProps{(*p.source)()});
}

TEST(DocumentHead, AFrozenScriptKeepsTheSourceItWasMountedWith) {
  Signal<std::string> source(std::string("window.first = 1;"));
  TestApp app(component(host, HostProps{&source}));
  // The host now hands over the second text; the single script in the head must keep the first.
  source.set("window.second = 1;");
  app.settle();
  EXPECT_EQ(head_scripts(app), std::vector<std::string>{"window.first = 1;"});
}

}  // namespace document_head_test
}  // namespace tarno::ui::document_head
