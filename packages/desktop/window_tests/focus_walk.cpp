#include "focus_walk.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "desktop/platform/main_loop.hpp"
#include "x11_click.hpp"

namespace tarno::desktop::platform {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Every focus that arrives is written down with the look of the element as focused, and of its
// label and the label's holder when the element itself is hidden (a card that draws its input).
constexpr const char* kInstall = R"(
  const look = e => {
    const s = getComputedStyle(e);
    const clear = c => /rgba\([^)]*,\s*0\)/.test(c) || /transparent/.test(c);
    const outline = s.outlineStyle === 'none' || parseFloat(s.outlineWidth) < 1 ||
        clear(s.outlineColor) ? 'none' : `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}`;
    const shadow = s.boxShadow === 'none' ||
        s.boxShadow.split(/,(?![^(]*\))/).every(clear) ? 'none' : s.boxShadow;
    return {outline, shadow};
  };
  const name = e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
      (typeof e.className === 'string' && e.className
           ? '.' + e.className.trim().split(/\s+/).join('.') : '') +
      (e.name ? `[name=${e.name}]` : '') +
      ` "${(e.getAttribute('aria-label') || e.textContent || e.value || '').trim().slice(0, 40)}"`;
  window.__tarnoFocusLook = look;
  window.__tarnoFocusLog = [];
  if (!window.__tarnoFocusListening) {
    window.__tarnoFocusListening = true;
    document.addEventListener('focusin', event => {
      const e = event.target;
      if (!(e instanceof Element) || window.__tarnoFocusLog.some(r => r.node === e)) return;
      const box = e.getBoundingClientRect();
      const hidden = box.width <= 2 || box.height <= 2 || getComputedStyle(e).opacity === '0';
      const chain = hidden ? [e, e.parentElement, e.parentElement && e.parentElement.parentElement]
                           : [e];
      window.__tarnoFocusLog.push({node: e, name: name(e),
          chain: chain.filter(Boolean)
                      .map(node => ({node, focused: window.__tarnoFocusLook(node)}))});
    }, true);
  }
  const focusable = [...document.querySelectorAll(
      'a[href], button, input, select, textarea, summary, [tabindex]')]
      .filter(e => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0);
  return focusable.length;
)";

// The looks are compared with the page at rest: nothing focused.
constexpr const char* kRead = R"(
  if (document.activeElement) document.activeElement.blur();
  const look = window.__tarnoFocusLook;
  return window.__tarnoFocusLog.map(r => {
    const marked = r.chain.some(c => {
      const rest = c.node.isConnected ? look(c.node) : {outline: 'none', shadow: 'none'};
      return (c.focused.outline !== 'none' && c.focused.outline !== rest.outline) ||
             (c.focused.shadow !== 'none' && c.focused.shadow !== rest.shadow);
    });
    return [r.name, marked, JSON.stringify(r.chain.map(c => c.focused))];
  });
)";

}  // namespace

FocusWalk walk_focus(const PageEval& eval, const std::string& start) {
  FocusWalk walk;
  const json box = eval(
      "const e = document.querySelector(arg); if (!e) return null; e.scrollIntoView({block: "
      "'center'}); const r = e.getBoundingClientRect();"
      "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
      json(start).dump());
  if (!box.is_array()) {
    ADD_FAILURE() << "nothing to start the walk at: " << start;
    return walk;
  }
  const json count = eval(kInstall, "null");
  if (!count.is_number()) {
    ADD_FAILURE() << "the focus log could not be set up";
    return walk;
  }
  EXPECT_TRUE(x11_click_in_view(box[0].get<int>(), box[1].get<int>()));
  run_main_loop_until([] { return false; }, 100ms);
  const int presses = std::min(count.get<int>() + 3, 90);
  for (int i = 0; i < presses; ++i) {
    EXPECT_TRUE(x11_press_key(XK_Tab));
    run_main_loop_until([] { return false; }, 40ms);
  }
  // The keys may still be on their way: read once the log has stopped growing.
  std::size_t seen = 0;
  for (int still = 0; still < 3;) {
    run_main_loop_until([] { return false; }, 150ms);
    const json size = eval("return window.__tarnoFocusLog.length;", "null");
    const auto now = size.is_number() ? size.get<std::size_t>() : 0;
    still = now == seen ? still + 1 : 0;
    seen = now;
  }
  const json log = eval(kRead, "null");
  if (!log.is_array()) {
    ADD_FAILURE() << "the focus log could not be read";
    return walk;
  }
  walk.focused = log.size();
  for (const auto& entry : log)
    if (entry[1] != true)
      walk.unmarked.push_back(entry[0].get<std::string>() + " " + entry[2].get<std::string>());
  return walk;
}

}  // namespace tarno::desktop::platform
