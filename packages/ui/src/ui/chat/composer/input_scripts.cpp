#include "ui/chat/composer/input_scripts.hpp"

#include <string_view>

namespace tarno::ui::chat {

namespace {

constexpr std::string_view kPinTranscript =
    "var t=document.getElementById('chat-transcript');"
    "if(t){t.dataset.tarnoAutopin='true';"
    "requestAnimationFrame(function(){t.scrollTop=t.scrollHeight;});}";

}  // namespace

// The text's height is measured on a hidden copy of the input inside a box of fixed size beside
// it, and the input's height is written only when it changes: setting the input itself to
// "auto" to measure it laid out and repainted the whole conversation pane on every key.
std::string fit_input_script(bool focus) {
  std::string script =
      "var i=document.getElementById('chat-input');"
      "if(i&&i.parentNode){"
      "var b=i.parentNode.querySelector(':scope>[data-tarno-measure]');"
      "if(!b){b=document.createElement('div');b.dataset.tarnoMeasure='true';"
      "b.setAttribute('aria-hidden','true');"
      "b.style.cssText='position:absolute;height:0;overflow:hidden;visibility:hidden;"
      "contain:strict;pointer-events:none';"
      "var c=document.createElement('textarea');c.tabIndex=-1;b.appendChild(c);"
      "i.parentNode.appendChild(b);}"
      "var m=b.firstChild;if(m.className!==i.className)m.className=i.className;"
      "if(m.rows!==i.rows)m.rows=i.rows;"
      "var w=i.offsetWidth+'px';if(b.style.width!==w)b.style.width=w;"
      "m.value=i.value;"
      "var h=Math.min(200,Math.max(88,m.scrollHeight))+'px';"
      "if(i.style.height!==h)i.style.height=h;";
  if (focus) script += "i.focus();";
  return script + "}";
}

std::string after_send_script(bool next_frame) {
  std::string script(kPinTranscript);
  if (!next_frame) return script + fit_input_script(true);
  return script + "requestAnimationFrame(function(){" + fit_input_script(true) + "});";
}

}  // namespace tarno::ui::chat
