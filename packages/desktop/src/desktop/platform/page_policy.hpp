#pragma once

// What the start page's Content-Security-Policy lets run. Scripts: the
// page's own files and, of inline scripts, only those whose hash it lists.
// Images: the page's own files and data: URLs, so a reply's markup cannot
// make requests to other hosts.

#include <string>
#include <string_view>

#include "ui/document_head.hpp"

namespace tarno::desktop::platform {

// The head script that marks a document holding a stored web session: the
// one inline script the policy allows, by its hash.
inline constexpr std::string_view session_restore_script =
    ui::document_head::SESSION_RESTORE_SCRIPT;

// The policy's source expression for an inline script: 'sha256-<base64>'.
std::string inline_script_source(std::string_view script);

}  // namespace tarno::desktop::platform
