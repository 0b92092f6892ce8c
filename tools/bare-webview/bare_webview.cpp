// A bare GTK window holding a WebKitGTK view that paints one static page: what the app's start
// is measured against (packages/desktop/scripts/measure-startup). With --print-first-paint it
// prints "first_paint_realtime_ns={wall-clock ns}" once the page has been drawn (two animation
// frames after its first layout, as the app reports its own), then stays open until closed.
// It draws as the app does: without WebKit's DMA-BUF renderer, unless the user chose otherwise.
//
// With --stream [--minutes N] it is what scripts/measure-endurance --bare measures beside the
// app's streamed replies: each round it shows the driver's 250-word message whole, then appends
// its echo one word every 40 ms (the local service's pace) to one text node with appendData, as
// the app's page grows a paragraph, a new paragraph a reply and a round every 40 seconds, and
// keeps the bottom in view; the view and its context take the app's settings. It prints
// "pid=N", "ready", a "round" line per reply with the words streamed so far, and "done" after
// N minutes (default 30), then ends.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Tarno Chat</title>
<style>
  body { margin: 0; background: #0b0f14; color: #e6edf3; font: 15px/1.5 sans-serif; }
  main { max-width: 28rem; margin: 6rem auto; padding: 2rem; border: 1px solid #243140;
         border-radius: 12px; background: #18212c; }
  h1 { margin: 0 0 1rem; font-size: 1.5rem; }
</style></head>
<body><main><h1>Back to the control room.</h1><p>Sign in to your organisation's gateway.</p></main>
<script>
  requestAnimationFrame(() => requestAnimationFrame(() =>
    window.webkit.messageHandlers.painted.postMessage("painted")));
</script></body></html>)";

// Words of the endurance driver's messages, and the same rounds.
constexpr const char* kStreamPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Tarno Chat</title>
<style>
  html, body { margin: 0; height: 100%; }
  body { background: #0b0f14; color: #e6edf3; font: 15px/1.5 sans-serif; }
  #log { height: 100%; overflow-y: auto; padding: 0 2rem; box-sizing: border-box; }
  p { max-width: 46rem; margin: 0 auto 1rem; }
</style></head>
<body><div id="log"></div>
<script>
  const words = ['station', 'passage', 'gate', 'review', 'folder', 'chamber', 'signed', 'result',
                 'journal', 'recover', 'model', 'session', 'answer', 'stream', 'window', 'memory',
                 'steady', 'hourly', 'measure', 'growth', 'level', 'page', 'token', 'reply'];
  const log = document.getElementById('log');
  const follow = new ResizeObserver(() => { log.scrollTop = log.scrollHeight; });
  let round = 0;
  function reply() {
    const started = performance.now();
    round++;
    // The user's message shows whole, as the app shows it; the reply echoes it word by word.
    let message = 'Round ' + round;
    for (let i = 1; i < 250; i++) message += ' ' + words[(i * 7 + round) % words.length];
    const sent = document.createElement('p');
    sent.textContent = message;
    log.appendChild(sent);
    const text = document.createTextNode('Round ' + round);
    const p = document.createElement('p');
    p.appendChild(text);
    log.appendChild(p);
    follow.observe(p);
    let n = 1;
    const next = setInterval(() => {
      text.appendData(' ' + words[(n * 7 + round) % words.length]);
      if (++n < 250) return;
      clearInterval(next);
      window.webkit.messageHandlers.replied.postMessage(n);
      setTimeout(reply, Math.max(0, 40000 - (performance.now() - started)));
    }, 40);
  }
  reply();
</script></body></html>)";

struct Stream {
  gint64 started_us = 0;
  long words = 0;
  int rounds = 0;
};

void on_replied(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* stream = static_cast<Stream*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  stream->words += jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
  const double minute = (g_get_monotonic_time() - stream->started_us) / 60e6;
  std::printf("round {\"minute\":%.1f,\"ok\":true,\"round\":%d,\"streamed_tokens\":%ld}\n",
              minute, ++stream->rounds, stream->words);
  std::fflush(stdout);
}

gboolean on_time_up(gpointer) {
  std::printf("done failed_rounds=0 failed_steps=0\n");
  std::fflush(stdout);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

long long realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer print) {
  static bool seen = false;
  if (seen || print == nullptr) return;
  seen = true;
  std::printf("first_paint_realtime_ns=%lld\n", realtime_ns());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool print = false;
  bool stream = false;
  double minutes = 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--print-first-paint") == 0) print = true;
    if (std::strcmp(argv[i], "--stream") == 0) stream = true;
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) minutes = std::atof(argv[++i]);
  }
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted),
                   print ? GINT_TO_POINTER(1) : nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  Stream progress;
  GtkWidget* view = nullptr;
  if (stream) {
    g_signal_connect(content, "script-message-received::replied", G_CALLBACK(on_replied),
                     &progress);
    webkit_user_content_manager_register_script_message_handler(content, "replied");
    // The app's context and view settings (desktop/platform/web_context.cpp, window.cpp).
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, nullptr));
    g_object_unref(context);
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else {
    view = webkit_web_view_new_with_user_content_manager(content);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tarno Chat");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), stream ? kStreamPage : kPage, nullptr);
  gtk_widget_show_all(window);
  if (stream) {
    std::printf("pid=%d\nready\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    progress.started_us = g_get_monotonic_time();
    g_timeout_add_seconds(static_cast<guint>(minutes * 60), on_time_up, nullptr);
  }
  gtk_main();
  return 0;
}
