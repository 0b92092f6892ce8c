/*
 * Holds two JavaScript bodies as text, which pass state to each other through the page. Two window
 * properties keep the earlier focus and body overflow, and a data attribute marks the elements
 * made inert. Closing clears what opening stored, so a later review starts afresh.
 */
#include "desktop/recovery_review/review_dialog_scripts.hpp"

namespace tarno::desktop::recovery_review {

// A repeated run keeps the first saved focus and overflow, because by then the body already reads
// 'hidden'. Overflow is compared with undefined since an empty string is a normal saved style.
// Siblings that were inert before stay unmarked, so closing does not free them. The trap flag sits
// on the dialog element, so a new dialog gets its own key listener.
const std::string_view opening_review_script = R"js(
const dialog = document.querySelector('.native-recovery-dialog[role="dialog"]');
if (!dialog) return;
if (!window.__tarnoRecoveryReturnFocus) window.__tarnoRecoveryReturnFocus = document.activeElement;
if (window.__tarnoRecoveryOverflow === undefined) {
  window.__tarnoRecoveryOverflow = document.body.style.overflow;
}
document.body.style.overflow = 'hidden';
const parent = dialog.parentElement;
if (parent) {
  for (const sibling of Array.from(parent.children)) {
    if (sibling === dialog || sibling.classList.contains('native-recovery-backdrop')) continue;
    if (sibling.inert) continue;
    sibling.inert = true;
    sibling.setAttribute('data-tarno-recovery-inert', 'true');
  }
}
const focusable = () => Array.from(dialog.querySelectorAll(
    'button:not([disabled]),[href],[tabindex]:not([tabindex="-1"])'));
const first = dialog.querySelector('[data-review-first="true"]') || focusable()[0];
if (first) first.focus();
if (dialog.dataset.tarnoTrap) return;
dialog.dataset.tarnoTrap = 'true';
dialog.addEventListener('keydown', (event) => {
  // Some keymaps report Shift+Tab with no key name, only the Tab key's code.
  if (event.key !== 'Tab' && event.code !== 'Tab') return;
  const items = focusable();
  if (items.length === 0) return;
  const head = items[0];
  const tail = items[items.length - 1];
  if (event.shiftKey && document.activeElement === head) {
    event.preventDefault();
    tail.focus();
  } else if (!event.shiftKey && document.activeElement === tail) {
    event.preventDefault();
    head.focus();
  }
});
)js";

// Inert is lifted before the focus call, because an inert element cannot take focus.
const std::string_view closing_review_script = R"js(
const saved = window.__tarnoRecoveryReturnFocus;
delete window.__tarnoRecoveryReturnFocus;
for (const element of Array.from(document.querySelectorAll('[data-tarno-recovery-inert="true"]'))) {
  element.inert = false;
  element.removeAttribute('data-tarno-recovery-inert');
}
if (window.__tarnoRecoveryOverflow !== undefined) {
  document.body.style.overflow = window.__tarnoRecoveryOverflow;
  delete window.__tarnoRecoveryOverflow;
}
if (saved && saved.isConnected && typeof saved.focus === 'function') saved.focus();
)js";

}  // namespace tarno::desktop::recovery_review
