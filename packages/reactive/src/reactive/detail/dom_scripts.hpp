#pragma once

// The page scripts behind refs and file reading. `channel.node(id)` gives the
// element the core made with that id (null once gone) and `channel.file(h)`
// a file the page reported with an event. TestDom recognises these texts.

#include <string_view>

namespace tarno::reactive::detail {

inline constexpr std::string_view focus_script =
    "const n = channel.node(arg.node);\n"
    "if (!n || typeof n.focus !== 'function') return false;\n"
    "n.focus({preventScroll: !!arg.prevent_scroll});\n"
    "return true;";

inline constexpr std::string_view scroll_into_view_script =
    "const n = channel.node(arg.node);\n"
    "if (!n) return false;\n"
    "n.scrollIntoView({block: arg.block, inline: 'nearest'});\n"
    "return true;";

// Keeps the element scrolled to its end while its content grows, for as long
// as the user has not scrolled away from the end.
inline constexpr std::string_view bottom_pin_script =
    "const n = channel.node(arg.node);\n"
    "if (!n) return false;\n"
    "let pinned = true;\n"
    "const atEnd = () => n.scrollHeight - n.scrollTop - n.clientHeight <= arg.slack;\n"
    "n.addEventListener('scroll', () => { pinned = atEnd(); }, {passive: true});\n"
    "const stick = () => { if (pinned) n.scrollTop = n.scrollHeight; };\n"
    "new MutationObserver(stick).observe(n, {childList: true, subtree: true, characterData: "
    "true});\n"
    "if (typeof ResizeObserver === 'function') new ResizeObserver(stick).observe(n);\n"
    "stick();\n"
    "return true;";

// Answers the file's bytes as base64.
inline constexpr std::string_view read_file_script =
    "const f = channel.file(arg.handle);\n"
    "if (!f) throw new Error('the file is no longer available');\n"
    "if (f.size > arg.limit) throw new Error('the file is larger than ' + arg.limit + ' bytes');\n"
    "const bytes = new Uint8Array(await f.arrayBuffer());\n"
    "let text = '';\n"
    "for (let i = 0; i < bytes.length; i += 0x8000)\n"
    "  text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));\n"
    "return btoa(text);";

}  // namespace tarno::reactive::detail
