#pragma once

// Inline head scripts. The session-restore script marks the document when the web view's local
// storage holds a web session ("tarno_session"); the page's security policy allows exactly this
// text by its hash, so it must stay byte for byte as it is.

#include <string>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::ui::document_head {

inline constexpr std::string_view SESSION_RESTORE_SCRIPT =
    "try{if(localStorage.getItem('tarno_session'))document.documentElement.setAttribute('data-"
    "tarno-session','1')}catch(_){}";

// What sign-out runs in the page: the marker goes with the session.
inline constexpr std::string_view CLEAR_SESSION_MARKER =
    "document.documentElement.removeAttribute('data-tarno-session'); return null;";

struct FrozenInlineScriptProps {
  std::string source;
  bool operator==(const FrozenInlineScriptProps&) const = default;
};

// A head script with the source it was mounted with; a later source is ignored.
reactive::Node frozen_inline_script(reactive::Scope& cx, const FrozenInlineScriptProps& props);

reactive::Node SessionRestoreScript();

}  // namespace tarno::ui::document_head
