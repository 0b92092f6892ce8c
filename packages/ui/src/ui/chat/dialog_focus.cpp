/*
 * Holds two page scripts that hand one window property to each other: the trap script stores the
 * focused element there, and the return script takes it out again, so the trap must run first.
 */
#include "ui/chat/dialog_focus.hpp"

namespace tarno::ui::chat {

// Running it again refocuses the first control, but the dataset mark prevents a second key
// listener. Controls are queried anew on each Tab, as they may have changed.
const std::string_view kDialogFocusTrapScript =
    "\n"
    "(function(){\n"
    "  var d=document.querySelector('.workbench-dialog[role=\"dialog\"]');\n"
    "  if(!d)return;\n"
    "  if(!window.__tarnoWorkbenchDialogReturnFocus){\n"
    "    window.__tarnoWorkbenchDialogReturnFocus=document.activeElement;\n"
    "  }\n"
    "  var q='button:not([disabled]),select:not([disabled]),input:not([disabled]),"
    "textarea:not([disabled]),[href],[tabindex]:not([tabindex=\"-1\"])';\n"
    "  var items=Array.from(d.querySelectorAll(q));\n"
    "  if(items[0])items[0].focus();\n"
    "  if(d.dataset.tarnoTrap)return;\n"
    "  d.dataset.tarnoTrap='true';\n"
    "  d.addEventListener('keydown',function(e){\n"
    "    if(e.key!=='Tab')return;\n"
    "    items=Array.from(d.querySelectorAll(q));\n"
    "    if(!items.length)return;\n"
    "    var a=items[0],z=items[items.length-1];\n"
    "    if(e.shiftKey&&document.activeElement===a){e.preventDefault();z.focus();}\n"
    "    else if(!e.shiftKey&&document.activeElement===z){e.preventDefault();a.focus();}\n"
    "  });\n"
    "})();\n";

// The property is deleted at once, so the next dialog can store its own element.
const std::string_view kDialogReturnFocusScript =
    "\n"
    "var previous=window.__tarnoWorkbenchDialogReturnFocus;\n"
    "delete window.__tarnoWorkbenchDialogReturnFocus;\n"
    "requestAnimationFrame(function(){\n"
    "  if(previous&&document.contains(previous)&&typeof "
    "previous.focus==='function')previous.focus();\n"
    "});\n";

}  // namespace tarno::ui::chat
