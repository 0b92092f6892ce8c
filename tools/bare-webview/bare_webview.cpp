// A bare GTK window holding a WebKitGTK view that paints one static page: what the app's start
// is measured against (packages/desktop/scripts/measure-startup). With --print-first-paint it
// prints "first_paint_realtime_ns={wall-clock ns}" once the page has been drawn (two animation
// frames after its first layout, as the app reports its own), then stays open until closed.
// It draws as the app does: without WebKit's DMA-BUF renderer, unless the user chose otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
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
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--print-first-paint") == 0) print = true;
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted),
                   print ? GINT_TO_POINTER(1) : nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tarno Chat");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
