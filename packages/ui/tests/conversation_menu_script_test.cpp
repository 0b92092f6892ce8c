// The menu's key script, run by node against a small stand-in for the page
// (skipped where node is not installed): focus on opening, arrows that wrap,
// Home and End, Escape back to the actions button, one listener per menu.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/chat/shell/conversation_actions.hpp"

namespace tarno::ui::chat {
namespace conversation_menu_script_test {

constexpr std::string_view kPage = R"js(
const fs = require('fs');
const script = fs.readFileSync(process.argv[2], 'utf8');
function el(id, role) {
  return {
    id, role, dataset: {}, listeners: [], clicks: 0,
    hasAttribute(name) { return false; },
    focus() { document.activeElement = this; },
    click() { this.clicks += 1; },
    addEventListener(type, fn) { this.listeners.push([type, fn]); },
  };
}
const items = [el('rename', 'menuitem'), el('private', 'menuitem'), el('clear', 'menuitem'),
               el('separator', 'separator'), el('delete', 'menuitem')];
const menu = el('chat-conversation-menu', 'menu');
menu.querySelectorAll = () => items.filter((i) => i.role === 'menuitem');
const actions = el('chat-conversation-actions', null);
global.document = {
  activeElement: null,
  getElementById(id) { return id === menu.id ? menu : id === actions.id ? actions : null; },
};
global.requestAnimationFrame = (fn) => fn();
const failures = [];
const expect = (ok, what) => { if (!ok) failures.push(what); };
function key(name) {
  let prevented = false;
  const event = { key: name, preventDefault() { prevented = true; } };
  for (const [type, fn] of menu.listeners) if (type === 'keydown') fn(event);
  return prevented;
}
const focused = () => document.activeElement && document.activeElement.id;

new Function(script)();
expect(focused() === 'rename', 'opening focuses Rename');
expect(key('ArrowUp') && focused() === 'delete', 'ArrowUp from the first wraps to the last');
expect(key('ArrowDown') && focused() === 'rename', 'ArrowDown from the last wraps to the first');
key('ArrowDown'); key('ArrowDown'); key('ArrowDown');
expect(focused() === 'delete', 'the separator is never focused');
expect(key('Home') && focused() === 'rename', 'Home');
expect(key('End') && focused() === 'delete', 'End');
expect(!key('a') && focused() === 'delete', 'other keys keep their default');
expect(key('Escape') && actions.clicks === 1 && focused() === actions.id,
       'Escape clicks the actions button and focuses it');
new Function(script)();
expect(menu.listeners.length === 1 && menu.dataset.tarnoKeys === 'true', 'one listener per menu');
document.getElementById = () => null;
new Function(script)();  // no menu: nothing happens
if (failures.length) { console.log(failures.join('\n')); process.exit(1); }
)js";

TEST(ConversationMenuScript, MovesFocusAmongTheItemsAndEscapesToTheActionsButton) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::string dir = ::testing::TempDir();
  const std::string page = dir + "conversation_menu_page.js";
  const std::string script = dir + "conversation_menu_script.js";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before node reads it.
  std::ofstream(page) << kPage;
  std::ofstream(script) << kMenuKeysScript;
  // Standard error is merged in, so an exception thrown by the script also shows up in the failure
  // message.
  const std::string command = "node " + page + " " + script + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string output;
  // The output is read to its end before pclose waits for node; otherwise a full pipe could keep
  // node from exiting.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out)) output += buffer;
  // Zero means node ran to the end and exited with 0. This is an EXPECT, not an ASSERT, so the two
  // files are removed after a failure too.
  EXPECT_EQ(pclose(out), 0) << output;
  std::remove(page.c_str());
  std::remove(script.c_str());
}

}  // namespace conversation_menu_script_test
}  // namespace tarno::ui::chat
