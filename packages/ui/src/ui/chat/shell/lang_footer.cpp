/*
 * Builds two parts of the conversation drawer: a language selector that writes the shared language
 * signal, and a backdrop button that closes the drawer. Both take their labels from the shell's
 * copy table in the current language. Closing through the backdrop also hands keyboard focus back
 * to the menu button.
 */
#include "ui/chat/shell/lang_footer.hpp"

#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/shell/shell_copy.hpp"
#include "ui/console/search_select.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

// The script looks the button up by id when the frame runs and does nothing if the page has none.
void focus_menu_button(Scope& cx) {
  run_script(cx,
             "requestAnimationFrame(() => {\n"
             "  const button = document.getElementById(\"chat-nav-open\");\n"
             "  if (button) button.focus();\n"
             "});\n");
}

Node chat_lang_footer(Scope& cx) {
  auto* lang = use_context<Signal<i18n::Lang>>(cx);
  const auto current = i18n::use_lang(cx);
  const auto& copy = i18n::copy_for(current, shell_copy::TABLE);
  // An unrecognised code is ignored, and without a language signal in context a choice changes
  // nothing.
  auto choose = use_callback<std::string>(cx, [lang](std::string value) {
    if (auto chosen = i18n::lang_from_code(value); chosen && lang) lang->set(*chosen);
  });
  std::vector<console::SearchOption> options;
  for (auto l : i18n::all_langs)
    options.push_back(console::SearchOption::make(std::string(i18n::lang_code(l)),
                                                  std::string(i18n::lang_display_name(l))));
  console::SearchSelectProps select;
  // Uses the same code form as the option values, so the current language matches its entry in the
  // list.
  select.value = std::string(i18n::lang_code(current));
  select.options = std::move(options);
  select.on_select = choose;
  select.name = "language";
  select.aria_label = std::string(copy.language);
  select.select_style = true;
  select.open_up = true;
  return h("div").cls("chat-lang").child(console::SearchSelect(std::move(select)));
}

// The button stays in the tree while the drawer is closed; `aria-hidden` and a tabindex of -1 then
// keep it from screen readers and the Tab order.
Node chat_mobile_backdrop(Scope& cx, const ChatMobileBackdropProps& p) {
  const auto& copy = i18n::use_copy(cx, shell_copy::TABLE);
  const bool open = p.open.read();
  return h("button")
      .attr("type", "button")
      .cls(open ? "chat-backdrop open" : "chat-backdrop")
      .attr("aria-label", std::string(copy.close_conversations))
      .attr("aria-hidden", open ? "false" : "true")
      .attr("tabindex", open ? "0" : "-1")
      .on_click([&cx, drawer = p.open](const Event&) {
        // Closing hides this very button from assistive technology, so focus has to move off it
        // afterwards.
        drawer.set(false);
        focus_menu_button(cx);
      });
}

}  // namespace tarno::ui::chat
