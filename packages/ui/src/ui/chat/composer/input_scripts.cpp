#include "ui/chat/composer/input_scripts.hpp"

#include <string_view>

namespace tarno::ui::chat {

namespace {

constexpr std::string_view kPinTranscript =
    "var t=document.getElementById('chat-transcript');"
    "if(t){t.dataset.tarnoAutopin='true';"
    "requestAnimationFrame(function(){t.scrollTop=t.scrollHeight;});}";

}  // namespace

std::string fit_input_script(bool focus) {
  std::string script =
      "var i=document.getElementById('chat-input');"
      "if(i){i.style.height='auto';"
      "i.style.height=Math.min(200,Math.max(88,i.scrollHeight))+'px';";
  if (focus) script += "i.focus();";
  return script + "}";
}

std::string after_send_script(bool next_frame) {
  std::string script(kPinTranscript);
  if (!next_frame) return script + fit_input_script(true);
  return script + "requestAnimationFrame(function(){" + fit_input_script(true) + "});";
}

}  // namespace tarno::ui::chat
