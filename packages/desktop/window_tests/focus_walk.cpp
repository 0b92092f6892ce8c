/*
 * Tabs through a page with X11 key presses and turns what the page recorded about its focus into
 * C++ lists. The state lives on the page's window object: kInstall clears it and hooks the focus,
 * mutation and key events, the presses fill it, and kRead settles the last Tab and hands the
 * result back. That order matters, since kRead uses functions kInstall leaves behind and blurs the
 * page, which ends the walk. The hooks are added once per page, so a second walk in the same page
 * starts with an empty log but does not count its Tabs twice.
 */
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
// Before each Tab, what the previous one left is checked as the user sees it; and an element
// taken out of the page while it holds the focus (no event says so) is caught as it goes.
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
  const boxed = e => {
    const box = e.getBoundingClientRect();
    const s = getComputedStyle(e);
    return box.width > 2 && box.height > 2 && s.opacity !== '0' && s.visibility !== 'hidden';
  };
  const tabbable = () => [...document.querySelectorAll(
      'a[href], button, input, select, textarea, summary, [tabindex]')]
      .filter(e => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0);
  const check = when => {
    const a = document.activeElement;
    if (!a || a === document.body || a === document.documentElement) {
      // Tab past the last element leaves the page.
      const all = tabbable();
      if (window.__tarnoFocusLast && window.__tarnoFocusLast === all[all.length - 1]) return;
      window.__tarnoFocusLost.push(`${when}: nothing has the focus` +
          (window.__tarnoFocusLast ? ` (it was on ${name(window.__tarnoFocusLast)})` : ''));
      return;
    }
    if (!a.isConnected) {
      window.__tarnoFocusLost.push(`${when}: the focus is on ${name(a)}, no longer in the page`);
      return;
    }
    const near = boxed(a) ? [a] : [a, a.parentElement, a.parentElement && a.parentElement.parentElement]
                                      .filter(Boolean);
    if (!near.some(boxed)) {
      window.__tarnoFocusLost.push(`${when}: the focus is on ${name(a)}, which is not visible`);
    } else if (!near.some(e => { const l = look(e); return l.outline !== 'none' || l.shadow !== 'none'; })) {
      window.__tarnoFocusLost.push(`${when}: the focus is on ${name(a)}, which shows no ring`);
    }
  };
  window.__tarnoFocusLook = look;
  window.__tarnoFocusName = name;
  window.__tarnoFocusCheck = check;
  window.__tarnoFocusLog = [];
  window.__tarnoFocusLost = [];
  window.__tarnoFocusTabs = 0;
  window.__tarnoFocusLast = null;
  if (!window.__tarnoFocusListening) {
    window.__tarnoFocusListening = true;
    document.addEventListener('focusin', event => {
      const e = event.target;
      if (!(e instanceof Element)) return;
      window.__tarnoFocusHeld = e;
      window.__tarnoFocusLast = e;
      if (window.__tarnoFocusLog.some(r => r.node === e)) return;
      const box = e.getBoundingClientRect();
      const hidden = box.width <= 2 || box.height <= 2 || getComputedStyle(e).opacity === '0';
      const chain = hidden ? [e, e.parentElement, e.parentElement && e.parentElement.parentElement]
                           : [e];
      window.__tarnoFocusLog.push({node: e, name: name(e),
          chain: chain.filter(Boolean)
                      .map(node => ({node, focused: window.__tarnoFocusLook(node)}))});
    }, true);
    // The focus moved on (to another element or to none): the element let it go.
    document.addEventListener('focusout', event => {
      if (event.target === window.__tarnoFocusHeld && event.target.isConnected)
        window.__tarnoFocusHeld = null;
    }, true);
    new MutationObserver(() => {
      const held = window.__tarnoFocusHeld;
      if (!held || held.isConnected) return;
      window.__tarnoFocusHeld = null;
      window.__tarnoFocusLost.push(
          `${window.__tarnoFocusName(held)} was taken out of the page while it had the focus`);
    }).observe(document.body, {childList: true, subtree: true});
    window.addEventListener('keydown', event => {
      if (event.key !== 'Tab' || !event.isTrusted) return;
      // What the previous Tab left, as the user saw it before pressing this one.
      if (window.__tarnoFocusTabs++ > 0)
        window.__tarnoFocusCheck(`after Tab ${window.__tarnoFocusTabs - 1}`);
    }, true);
  }
  return tabbable().length;
)";

// The last Tab's result is checked too; the looks are compared with the page at rest: nothing
// focused.
constexpr const char* kRead = R"(
  window.__tarnoFocusCheck(`after Tab ${window.__tarnoFocusTabs}`);
  if (document.activeElement) document.activeElement.blur();
  const look = window.__tarnoFocusLook;
  const log = window.__tarnoFocusLog.map(r => {
    const marked = r.chain.some(c => {
      const rest = c.node.isConnected ? look(c.node) : {outline: 'none', shadow: 'none'};
      return (c.focused.outline !== 'none' && c.focused.outline !== rest.outline) ||
             (c.focused.shadow !== 'none' && c.focused.shadow !== rest.shadow);
    });
    return [r.name, marked, JSON.stringify(r.chain.map(c => c.focused))];
  });
  return {log, lost: window.__tarnoFocusLost};
)";

}  // namespace

// Setup problems are reported as non-fatal failures and give back an empty walk, so a caller still
// gets a value and has to treat an empty `reached` as suspicious.
FocusWalk walk_focus(const PageEval& eval, const std::string& start) {
  FocusWalk walk;
  // The element is scrolled to the middle first and measured afterwards, so the rounded centre is
  // a position in the view as it will be when clicked. A selector that matches nothing gives null,
  // which the array check below catches.
  const json box = eval(
      "const e = document.querySelector(arg); if (!e) return null; e.scrollIntoView({block: "
      "'center'}); const r = e.getBoundingClientRect();"
      "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
      json(start).dump());
  if (!box.is_array()) {
    ADD_FAILURE() << "nothing to start the walk at: " << start;
    return walk;
  }
  // Installed before the click, so that a focus caused by the click is logged too. The answer is
  // the number of elements that are enabled, laid out and have a tab index of zero or more at this
  // moment; elements that appear during the walk do not raise it.
  const json count = eval(kInstall, "null");
  if (!count.is_number()) {
    ADD_FAILURE() << "the focus log could not be set up";
    return walk;
  }
  EXPECT_TRUE(x11_click_in_view(box[0].get<int>(), box[1].get<int>()));
  // The condition is never true, so this simply lets the main loop run for 100 ms to deliver the
  // click before the first key.
  run_main_loop_until([] { return false; }, 100ms);
  // A page with 10 such elements gets 13 presses, one with 120 gets 90. On a page that large the
  // elements beyond the cap are not visited, and nothing reports them as skipped.
  const int presses = std::min(count.get<int>() + 3, 90);
  for (int i = 0; i < presses; ++i) {
    EXPECT_TRUE(x11_press_key(XK_Tab));
    run_main_loop_until([] { return false; }, 40ms);
  }
  // The keys may still be on their way (on a busy machine a Tab can take seconds): read once
  // the page has seen every one, also those pressed while the focus was outside the page.
  json tabs;
  // The page counts only trusted Tab keydowns, and at each one after the first it checks what the
  // previous Tab left. Reading too early would therefore lose both log entries and checks. `tabs`
  // is declared outside so the failure message can show the last count.
  const bool all_seen = run_main_loop_until(
      [&] {
        tabs = eval("return window.__tarnoFocusTabs;", "null");
        return tabs.is_number() && tabs.get<int>() >= presses;
      },
      60s);
  EXPECT_TRUE(all_seen) << "the page saw " << tabs.dump() << " of " << presses << " Tabs";
  // With 13 presses the keydown handler has checked Tabs 1 to 12, and this script checks the 13th
  // before it blurs. It then compares each logged look with the unfocused one: an outline that is
  // the same in both does not count as a focus mark.
  const json read = eval(kRead, "null");
  // The order of the tests matters: `read` is const, and indexing a const json object with a key
  // it does not hold is undefined behaviour.
  if (!read.is_object() || !read.contains("log") || !read.contains("lost") ||
      !read["log"].is_array() || !read["lost"].is_array()) {
    ADD_FAILURE() << "the focus log could not be read";
    return walk;
  }
  // Each entry is the name, whether a mark was seen, and the focused looks as JSON text. An
  // element is logged at its first focus only, but two different elements may share a name, so
  // names can repeat here.
  for (const auto& entry : read["log"]) {
    walk.reached.push_back(entry[0].get<std::string>());
    if (entry[1] != true)
      walk.unmarked.push_back(entry[0].get<std::string>() + " " + entry[2].get<std::string>());
  }
  // Besides Tabs that left the focus unseen, this holds elements removed from the page while they
  // had it.
  for (const auto& lost : read["lost"]) walk.lost.push_back(lost.get<std::string>());
  return walk;
}

// Every problem becomes a non-fatal failure, so one run lists them all, and the walk is still
// returned for further checks by the caller.
FocusWalk expect_focus_shown(const PageEval& eval, const std::string& page,
                             const std::string& start) {
  FocusWalk walk = walk_focus(eval, start);
  // At least three elements must have taken the focus. Without this, a walk that never got going
  // would pass, because its other two lists are empty as well.
  EXPECT_GT(walk.reached.size(), 2u) << page << ": Tab reached almost nothing";
  for (const auto& element : walk.unmarked)
    ADD_FAILURE() << page << ": no focus shown on " << element;
  for (const auto& lost : walk.lost) ADD_FAILURE() << page << ": " << lost;
  return walk;
}

}  // namespace tarno::desktop::platform
