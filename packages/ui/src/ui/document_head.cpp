/*
 * Renders inline head scripts whose text stays that of the first render.
 */
#include "ui/document_head.hpp"

namespace tarno::ui::document_head {

using namespace tarno::reactive;

Node frozen_inline_script(Scope& cx, const FrozenInlineScriptProps& props) {
  // The slot is filled at mount only, so later props never reach the script.
  const auto& kept = cx.hook<std::string>([&] { return props.source; });
  return head_script(kept);
}

Node SessionRestoreScript() {
  return component(frozen_inline_script,
                   FrozenInlineScriptProps{std::string(SESSION_RESTORE_SCRIPT)});
}

}  // namespace tarno::ui::document_head
