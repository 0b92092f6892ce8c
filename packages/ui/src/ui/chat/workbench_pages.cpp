/*
 * Renders the header, empty and error panels that workbench pages share, and gives pages two
 * helpers tied to their scope: a file download and a fixed delay. The panels are plain functions
 * of their props; only the error panel looks up translated text, for its button. The download
 * hands its data to a script running in the page.
 */
#include "ui/chat/workbench_pages.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "reactive/hooks.hpp"
#include "reactive/script.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

Node page_header(Scope&, const PageHeaderProps& p) {
  return h("header").cls("workbench-page-header").children({
      h("div").children({h("h1").child(p.title), h("p").child(p.description)}),
      p.actions ? *p.actions : Node(),
  });
}

Node empty_panel(Scope&, const EmptyPanelProps& p) {
  return h("section").cls("workbench-empty").children({
      h("span").cls("workbench-empty-gauge").attr("aria-hidden", "true").child(h("i")),
      h("h2").child(p.title),
      h("p").child(p.body),
      p.action ? *p.action : Node(),
  });
}

Node load_error(Scope& cx, const LoadErrorProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  return h("div").cls("workbench-notice error").attr("role", "alert").children({
      h("p").child(p.message),
      h("button")
          .cls("btn-c")
          .attr("type", "button")
          .on_click([retry = p.retry](const Event& e) { retry(e); })
          .child(std::string(copy[workbench_copy::try_again])),
  });
}

namespace {

// Waits for [name, json] from the host, then saves it through a Blob link.
constexpr const char* seal_download_script = R"JS(
try {
  const [name, text] = await channel.recv();
  const url = URL.createObjectURL(new Blob([text], {type: "application/json"}));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 5000);
} catch (e) {}
)JS";

}  // namespace

void trigger_portable_seal_download(Scope& cx, std::string file_name, std::string json_text) {
  try {
    auto channel = open_script(cx, seal_download_script, [](JsonText) {});
    // The array order has to match the script's [name, text]. Encoding as JSON escapes both
    // strings, and dump() throws on invalid UTF-8, which the catch below absorbs.
    channel.send(nlohmann::json::array({file_name, json_text}).dump());
  } catch (...) {
    // The outcome is not reported, so nor is a bridge failure.
  }
}

Future<Done> destructive_arm_delay(Scope& cx) { return sleep_for(cx, std::chrono::seconds(3)); }

}  // namespace tarno::ui::chat
