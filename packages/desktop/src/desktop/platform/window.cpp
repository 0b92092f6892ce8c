/*
 * Shows the app's start page in a GTK window with one WebKit view, and runs the main loop until
 * that window is destroyed. Edits leave through the PageBridge: it asks for a frame, the frame
 * flushes it, and send_batch runs __tarnoApply in an isolated script world; script messages return
 * to the bridge, which reports input totals on to ViewInput. GTK and WebKit callbacks hold a raw
 * Impl pointer, so Impl must keep its address and detach them before it dies. Destroying the
 * window nulls the window and view pointers, which later calls check, while the bridge, dispatcher
 * and timers live until the Window object goes.
 */
#include "desktop/platform/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/app_origin.hpp"
#include "desktop/platform/child_process.hpp"
#include "desktop/platform/downloads.hpp"
#include "desktop/platform/frame_environment.hpp"
#include "desktop/platform/main_loop_dispatcher.hpp"
#include "desktop/platform/main_loop_timers.hpp"
#include "desktop/platform/page_assets.hpp"
#include "desktop/platform/page_bridge.hpp"
#include "desktop/platform/view_input.hpp"
#include "desktop/platform/view_tooltips.hpp"
#include "desktop/platform/web_context.hpp"

namespace tarno::desktop::platform {
namespace {

// The interpreter and its message handler live in this isolated world, so
// nothing the page itself runs can reach the bridge.
constexpr const char* bridge_world = "tarno-bridge";
constexpr const char* bridge_handler = "tarno";

// A frame clock ticks every 16 ms or so; this only covers a stopped one.
constexpr guint frame_fallback_ms = 100;
// With the 60 s window below: deaths at 0, 10 and 20 s are each followed by a reload, and one at
// 30 s finds three restarts on record and leaves the page blank. Had the fourth come at 61 s, the
// restart at 0 s would have expired and the page would load again.
constexpr std::size_t max_restarts = 3;
constexpr gint64 restart_window_s = 60;

// Batch arguments handed to the view and not yet freed (UI thread only).
std::size_t live_batches = 0;

// Runs when the last reference to the GBytes goes, which may be well after send_batch has
// returned, since the variant made from the bytes keeps them alive.
void free_batch(gpointer data) {
  g_free(data);
  --live_batches;
}

// The arguments of one __tarnoApply call, {"batch": json}, in serialised form over a buffer of
// their own: the buffer is freed with the last reference to the arguments, which is what the
// count of live batches follows.
GVariant* batch_arguments(const std::string& json) {
  // Built twice: first as an ordinary variant, then copied in serialised form into one buffer
  // whose release can be observed. The string is copied from json up to its first zero byte and
  // must be valid UTF-8.
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert_value(&dict, "batch", g_variant_new_string(json.c_str()));
  GVariant* built = g_variant_ref_sink(g_variant_dict_end(&dict));
  const gsize size = g_variant_get_size(built);
  gpointer data = g_malloc(size);
  g_variant_store(built, data);
  g_variant_unref(built);
  // Counted before the bytes exist, because from then on free_batch may run and take the count
  // down again.
  ++live_batches;
  GBytes* bytes = g_bytes_new_with_free_func(data, size, free_batch, data);
  // TRUE states that the bytes are already in normal form, which holds because g_variant_store has
  // just written them, so GLib skips checking them. The variant takes its own reference to the
  // bytes and is returned floating; send_batch sinks it.
  GVariant* arguments = g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes, TRUE);
  g_bytes_unref(bytes);
  return arguments;
}

}  // namespace

// Goes up by one for each batch built and down when its buffer is freed, so a count that stays
// above zero means something still holds batch arguments. Read it on the UI thread, as the counter
// has no lock.
std::size_t live_edit_batches() {
  return live_batches;
}

// The state behind Window, and the user data of the signal handlers below. It is held by
// unique_ptr, so moving the owner does not move the object they point at.
struct Window::Impl {
  WindowConfig config;
  MainLoopDispatcher dispatcher;
  MainLoopTimers timers;
  std::unique_ptr<PageBridge> bridge;
  std::unique_ptr<ViewInput> input;  // the view's keys and clicks, kept in order
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  // Set once by on_destroy and never cleared: run() then returns at once and a dead web process is
  // not restarted.
  bool closed = false;
  // True from creation, or from a restart, until a navigation to the start URL has been allowed;
  // on_decide_policy passes it on as start_page_load.
  bool loading_start_page = true;
  // Pacing: a tick of the view's frame clock sends the queued batches; a
  // timeout stands in when the clock does not tick (a hidden window).
  guint tick = 0;
  guint tick_fallback = 0;
  std::vector<gint64> restarts;  // monotonic times of web process restarts
  // handle_downloads is given the address of this member, so the handler must be disconnected
  // before Impl is destroyed.
  DownloadSettings downloads;
  unsigned long download_handler = 0;

  // Also runs when open() gives up halfway, so each pointer may still be null. Whatever can call
  // back into this object is detached first, and the things it points to are released afterwards.
  ~Impl() {
    stop_frame_wait();
    // The web context is shared by the process and outlives this window, so its handler does not
    // disappear with the view.
    if (download_handler != 0) g_signal_handler_disconnect(app_web_context(), download_handler);
    input.reset();
    bridge.reset();
    if (window != nullptr) {
      // Disconnected before gtk_widget_destroy below, so that on_destroy does not run on an object
      // already being torn down. If the user closed the window earlier, window is null and this
      // block is skipped.
      g_signal_handlers_disconnect_by_data(window, this);
      if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
      if (view != nullptr)
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
      gtk_widget_destroy(window);
    }
    if (app != nullptr) {
      // The action map holds the remaining reference to the action, whose handler points at this
      // object; the application itself may live on if others hold it.
      g_action_map_remove_action(G_ACTION_MAP(app), "forward-links");
      g_signal_handlers_disconnect_by_data(app, this);
      g_object_unref(app);
    }
    if (loop != nullptr) g_main_loop_unref(loop);
  }

  // Several requests before a tick share one frame: the first sets tick, and the others return
  // because it is not zero. Without a view nothing is scheduled, so after the window is destroyed
  // no new frame can reach send_batch, which uses view unchecked.
  void request_frame() {
    if (view == nullptr || tick != 0) return;
    tick = gtk_widget_add_tick_callback(GTK_WIDGET(view), on_tick, this, nullptr);
    tick_fallback = g_timeout_add(frame_fallback_ms, on_tick_fallback, this);
  }

  // Cancels whichever of the two waits is still pending. An id of zero means that wait is not set;
  // a callback zeroes its own id before coming here, so it is not removed twice.
  void stop_frame_wait() {
    if (tick != 0 && view != nullptr) gtk_widget_remove_tick_callback(GTK_WIDGET(view), tick);
    if (tick_fallback != 0) g_source_remove(tick_fallback);
    tick = 0;
    tick_fallback = 0;
  }

  // Whichever wait fires first cancels the other, so one request gives one flush. Both ids are
  // zero before the flush, so edits queued during it can ask for a new frame.
  void frame() {
    stop_frame_wait();
    if (bridge != nullptr) bridge->flush();
  }

  static gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->tick = 0;  // removed by returning G_SOURCE_REMOVE
    self->frame();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_tick_fallback(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Returning G_SOURCE_REMOVE drops this source; with the id left in place, stop_frame_wait
    // would remove it a first time by hand. The tick callback is still pending and is cancelled by
    // frame().
    self->tick_fallback = 0;
    self->frame();
    return G_SOURCE_REMOVE;
  }

  void send_batch(std::string json) {
    // The call borrows the arguments (and some WebKit versions never sink a floating value),
    // so this reference is ours to drop once the call has taken what it needs.
    GVariant* arguments = g_variant_ref_sink(batch_arguments(json));
    webkit_web_view_call_async_javascript_function(view, "return __tarnoApply(batch);", -1,
                                                   arguments, bridge_world, nullptr, nullptr,
                                                   on_batch_applied, nullptr);
    g_variant_unref(arguments);
  }

  // Gets no user data, so a result that arrives late touches nothing of Impl. Failures are only
  // logged here; nothing is sent again.
  static void on_batch_applied(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    // On an error there is no value to read or release, so this must come before the use of value.
    if (error != nullptr) {
      g_warning("tarno: edit batch not applied: %s", error->message);
      g_error_free(error);
      return;
    }
    // A positive number from __tarnoApply is the count of edits that failed; zero or a result that
    // is not a number passes silently.
    if (jsc_value_is_number(value) && jsc_value_to_int32(value) > 0)
      g_warning("tarno: %d edits failed in the page", jsc_value_to_int32(value));
    g_object_unref(value);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Messages that are not strings are dropped before any conversion, as is anything that arrives
    // while there is no bridge.
    if (self->bridge == nullptr || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    // The handler gives no sending frame; the interpreter is injected only
    // into the app's own top-level page, and the page shown now must be it.
    const char* uri = webkit_web_view_get_uri(self->view);
    self->bridge->receive(uri != nullptr ? uri : "", text);
    g_free(text);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions are left to WebKit's default handling. They are not navigation decisions,
    // so the cast below would not hold for them.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<Impl*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* current = webkit_web_view_get_uri(self->view);
    const std::string url = target != nullptr ? target : "";
    const NavigationRequest request{
        .target = url,
        .current = current != nullptr ? current : "",
        .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        .user_followed_link = webkit_navigation_action_get_navigation_type(action) ==
                                  WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                              webkit_navigation_action_is_user_gesture(action) != FALSE,
        .start_page_load = self->loading_start_page,
    };
    // The page saving a file it made (the seal download): WebKit downloads it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_blob_url(url)) {
      // Decided ahead of the navigation hook, so the hook is not asked about these downloads.
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // The hook can only narrow what is allowed: false refuses outright, while true, or no hook,
    // leaves the verdict to decide_navigation.
    const bool hook_allows = !self->config.navigation_hook || self->config.navigation_hook(url);
    const NavigationVerdict verdict =
        hook_allows ? decide_navigation(request) : NavigationVerdict::refuse;
    if (verdict == NavigationVerdict::allow) {
      // Cleared once the start page is let through, so later navigations are judged without the
      // start_page_load mark.
      if (request.target == app_start_url) self->loading_start_page = false;
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // The view ignores the link and stays on its page; open_external is callable here because
    // open() fills in a default when the caller gave none.
    if (verdict == NavigationVerdict::open_in_browser) self->config.open_external(url);
    return TRUE;
  }

  // The page died with its process: load it again; the bridge rebuilds the
  // document once the new page is ready. A page that keeps dying is left
  // blank rather than restarted in a loop.
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    g_warning("tarno: the web process ended (reason %d)", static_cast<int>(reason));
    self->stop_frame_wait();
    // Comes before the closed check and the restart limit, so the bridge learns that the page is
    // gone even when no new one will be loaded.
    if (self->bridge != nullptr) self->bridge->page_lost();
    if (self->closed) return;
    const gint64 now = g_get_monotonic_time();
    // Forgets restarts older than the window, counted in microseconds; one exactly 60 s old still
    // counts.
    std::erase_if(self->restarts,
                  [now](gint64 t) { return now - t > restart_window_s * G_USEC_PER_SEC; });
    if (self->restarts.size() >= max_restarts) {
      g_warning("tarno: the web process keeps ending; not restarting it");
      return;
    }
    self->restarts.push_back(now);
    // Must be set again before loading, since the first load cleared it and the new navigation has
    // to be judged as a start page load.
    self->loading_start_page = true;
    webkit_web_view_load_uri(view, std::string(app_start_url).c_str());
  }

  // Runs both for a close by the user and for Window::close(). The frame wait is stopped while
  // view is still set, because removing the tick callback needs it, and the pointers are nulled
  // after that.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->stop_frame_wait();
    self->input.reset();
    self->closed = true;
    self->window = nullptr;
    self->view = nullptr;
    // The loop is not running if the window goes before run() is called; run() then sees closed
    // and does not start it.
    if (g_main_loop_is_running(self->loop)) g_main_loop_quit(self->loop);
  }

  static void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
      char* uri = g_file_get_uri(files[i]);
      urls.emplace_back(uri);
      g_free(uri);
    }
    if (self->config.open_urls_hook) self->config.open_urls_hook(std::move(urls));
  }

  // Deep links a later instance was started with, as it was given them.
  static void on_forwarded_links(GSimpleAction*, GVariant* parameter, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::vector<std::string> urls;
    gsize count = 0;
    // Only the array is allocated here; the strings belong to the variant, so they are copied and
    // the array alone is freed.
    const gchar** links = g_variant_get_strv(parameter, &count);
    for (gsize i = 0; i < count; ++i) urls.emplace_back(links[i]);
    g_free(links);
    if (self->window != nullptr) gtk_window_present(GTK_WINDOW(self->window));
    if (self->config.open_urls_hook) self->config.open_urls_hook(std::move(urls));
  }

  static void on_activate(GApplication*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->window != nullptr) gtk_window_present(GTK_WINDOW(self->window));
  }
};

namespace {

// A later process activates the action by this name in the running one, so both must agree on it;
// ~Impl removes it by the same text, written out there.
constexpr const char* forward_action = "forward-links";

// The links go over as the strings they were, not as GFile URIs, which would rewrite them.
void hand_to_running_instance(GApplication* app, const std::vector<std::string>& urls) {
  // With no links, activation alone makes the running instance present its window through
  // on_activate.
  if (urls.empty()) {
    g_application_activate(app);
  } else {
    // These pointers borrow from urls and need no closing null because the length is passed; the
    // variant copies the strings before the array goes.
    std::vector<const gchar*> links;
    for (const std::string& url : urls) links.push_back(url.c_str());
    g_action_group_activate_action(
        G_ACTION_GROUP(app), forward_action,
        g_variant_new_strv(links.data(), static_cast<gssize>(links.size())));
  }
  // The calls are only queued; send them before this process goes away.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void set_icon(GtkWindow* window, const std::optional<RgbaImage>& icon) {
  // Needs tightly packed RGBA, four bytes a pixel: a 48 by 48 icon must have 9216 bytes, with rows
  // of 192. Any other size leaves the window without this icon, since the pixbuf would otherwise
  // read past the data. The cast makes the product a size_t.
  if (!icon || icon->width <= 0 || icon->height <= 0 ||
      icon->pixels.size() != static_cast<std::size_t>(icon->width) * icon->height * 4)
    return;
  // Copies the pixels, so the pixbuf does not depend on the config's buffer; the pixbuf keeps its
  // own reference to the copy.
  GBytes* bytes = g_bytes_new(icon->pixels.data(), icon->pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                icon->height, icon->width * 4);
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// Returns a manager the caller owns. The script runs at document end, in the top frame, and only
// on pages matching the allow list, so frames and other origins get no interpreter.
WebKitUserContentManager* bridge_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string source(interpreter_script());
  const gchar* const allow[] = {"tarno-app://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, bridge_world, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

}  // namespace

// The checks that can fail come before any widget is made. On failure the partly filled impl is
// dropped and its destructor undoes what was set up.
std::expected<std::unique_ptr<Window>, PlatformError> Window::open(WindowConfig config) {
  prefer_shared_memory_frames();
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(
        PlatformError{PlatformError::Kind::no_display, "cannot open a display (is DISPLAY set?)"});
  if (!config.application_id.empty() && !g_application_id_is_valid(config.application_id.c_str()))
    return std::unexpected(PlatformError{PlatformError::Kind::startup,
                                         "invalid application id: " + config.application_id});
  if (!config.open_external) {
    config.open_external = [](const std::string& url) {
      if (auto opened = open_in_system_browser(url); !opened)
        g_warning("tarno: failed to open %s: %s", url.c_str(), opened.error().message.c_str());
    };
  }

  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  impl->loop = g_main_loop_new(nullptr, FALSE);
  // Read from the moved config: a short id lives inside the string, not behind it.
  const char* id =
      impl->config.application_id.empty() ? nullptr : impl->config.application_id.c_str();
  if (id != nullptr) {
    // Only with an id: an anonymous application would still claim an object
    // path on the session bus and buys nothing.
    impl->app = gtk_application_new(id, G_APPLICATION_HANDLES_OPEN);
    // The handlers and the action are in place before registration, because once registered this
    // process can be reached by later instances.
    g_signal_connect(impl->app, "open", G_CALLBACK(Impl::on_open), impl.get());
    g_signal_connect(impl->app, "activate", G_CALLBACK(Impl::on_activate), impl.get());
    GSimpleAction* forwarded = g_simple_action_new(forward_action, G_VARIANT_TYPE_STRING_ARRAY);
    g_signal_connect(forwarded, "activate", G_CALLBACK(Impl::on_forwarded_links), impl.get());
    g_action_map_add_action(G_ACTION_MAP(impl->app), G_ACTION(forwarded));
    g_object_unref(forwarded);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(impl->app), nullptr, &error)) {
      PlatformError failure{PlatformError::Kind::startup,
                            std::string("cannot register the application: ") + error->message};
      g_error_free(error);
      return std::unexpected(std::move(failure));
    }
    // Another process already owns the id: it gets the links, and this one ends with
    // already_running, which callers should tell apart from a startup failure.
    if (g_application_get_is_remote(G_APPLICATION(impl->app))) {
      hand_to_running_instance(G_APPLICATION(impl->app), impl->config.forward_urls);
      return std::unexpected(
          PlatformError{PlatformError::Kind::already_running, "another instance is running"});
    }
  }

  // Refers to the config inside Impl, as the parameter has been moved from.
  const WindowConfig& c = impl->config;
  impl->window = impl->app != nullptr ? gtk_application_window_new(impl->app)
                                      : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_default_size(window, c.width, c.height);
  set_icon(window, c.icon);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(Impl::on_destroy), impl.get());

  WebKitUserContentManager* content = bridge_content();
  // Connected before the handler is registered, so no message can come in without a listener.
  g_signal_connect(content, (std::string("script-message-received::") + bridge_handler).c_str(),
                   G_CALLBACK(Impl::on_script_message), impl.get());
  webkit_user_content_manager_register_script_message_handler_in_world(content, bridge_handler,
                                                                       bridge_world);
  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_web_context(),
                                            "user-content-manager", content, nullptr));
  // The view holds its own reference to the manager, and ~Impl reaches it through the view.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // The app's pages are text and forms, which need no GPU compositing.
  // Without it the page paints sooner and the web process stays about a
  // third smaller (measured with scripts/measure-startup).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), impl.get());
  impl->downloads = DownloadSettings{c.download_folder, c.on_download};
  impl->download_handler = handle_downloads(app_web_context(), &impl->downloads);
  g_signal_connect(impl->view, "web-process-terminated",
                   G_CALLBACK(Impl::on_web_process_terminated), impl.get());
  // The minimum belongs to the view: it is the window's inner size.
  gtk_widget_set_size_request(GTK_WIDGET(impl->view), c.min_width, c.min_height);
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));

  Impl* raw = impl.get();
  // Both callbacks capture the raw Impl, which owns the bridge and resets it in its destructor, so
  // they do not outlive it.
  impl->bridge = std::make_unique<PageBridge>(
      impl->dispatcher, [raw](std::string json) { raw->send_batch(std::move(json)); },
      [raw] { raw->request_frame(); });
  impl->input = std::make_unique<ViewInput>(GTK_WIDGET(impl->view), bridge_world);
  hold_tooltips_after_presses(GTK_WIDGET(impl->view));
  impl->bridge->on_input_seen([raw](const PageBridge::InputSeen& seen) {
    // on_destroy drops the input but leaves the bridge, so a report can still arrive with nothing
    // to receive it.
    if (raw->input == nullptr) return;
    if (seen.reloaded)
      raw->input->page_reset();
    else
      raw->input->page_saw(seen.keys, seen.buttons);
  });

  gtk_widget_show_all(impl->window);
  webkit_web_view_load_uri(impl->view, std::string(app_start_url).c_str());
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

// The bridge exists until the Window object is destroyed, so this reference stays valid after the
// window is closed; edits made then get no frame.
reactive::Renderer& Window::renderer() {
  return *impl_->bridge;
}
reactive::Dispatcher& Window::dispatcher() {
  return impl_->dispatcher;
}
reactive::Timers& Window::timers() {
  return impl_->timers;
}

// Blocks until on_destroy quits the loop. A window that is already closed returns at once, where
// the loop would otherwise wait for a quit that has already passed.
void Window::run() {
  if (!impl_->closed) g_main_loop_run(impl_->loop);
}

// The destroy signal runs on_destroy before this returns, which nulls window, so a second call
// does nothing.
void Window::close() {
  if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

bool Window::closed() const {
  return impl_->closed;
}

// Answers through done: at once with nullopt if the window is closed, otherwise from the main loop
// when the user responds. done is called without a check for empty, so it must hold a function.
void Window::choose_folder(std::string title,
                           std::function<void(std::optional<std::string>)> done) {
  if (impl_->window == nullptr) return done(std::nullopt);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(impl_->window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes back the heap copy made for the signal, so it is freed when the
                     // handler ends, after done has run.
                     std::unique_ptr<std::function<void(std::optional<std::string>)>> finish(
                         static_cast<std::function<void(std::optional<std::string>)>*>(data));
                     std::optional<std::string> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // A folder without a local path gives null here, and done then gets
                       // nullopt, as it does for a cancelled dialog.
                       if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         chosen = path;
                         g_free(path);
                       }
                     }
                     // Drops the reference from creation, since a native dialog is not owned by
                     // its parent; the signal emission keeps it alive until the handler returns.
                     g_object_unref(dialog);
                     (*finish)(std::move(chosen));
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Runs in the page's own world, which cannot see the interpreter in bridge_world. The result
// reaches done as JSON text: the script 1 + 1 gives 2, and a string comes back with its quotes.
void Window::evaluate_in_page_world(std::string script, std::function<void(std::string)> done) {
  if (impl_->view == nullptr) {
    if (done) done("the window is closed");
    return;
  }
  struct Job {
    std::function<void(std::string)> done;
  };
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        std::string text;
        // A null value means that error is set. A value with no JSON form, such as a function, is
        // reported as undefined.
        if (value == nullptr) {
          text = std::string("error: ") + error->message;
          g_error_free(error);
        } else {
          char* s = jsc_value_to_json(value, 0);
          text = s != nullptr ? s : "undefined";
          g_free(s);
          g_object_unref(value);
        }
        if (job->done) job->done(std::move(text));
      },
      new Job{std::move(done)});
}

void Window::on_first_paint(std::function<void()> callback) {
  impl_->bridge->on_first_paint(std::move(callback));
}

namespace {

// Carries the path and callback across the asynchronous call; on_snapshot takes ownership and
// frees it.
struct Snapshot {
  std::string path;
  std::function<void(std::expected<void, PlatformError>)> done;
};

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Snapshot> job(static_cast<Snapshot*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Starts out as success, and is replaced only if taking the snapshot or writing the PNG fails.
  std::expected<void, PlatformError> outcome;
  if (surface == nullptr) {
    outcome = std::unexpected(PlatformError{PlatformError::Kind::io, error->message});
    g_error_free(error);
  } else {
    if (cairo_surface_write_to_png(surface, job->path.c_str()) != CAIRO_STATUS_SUCCESS)
      outcome =
          std::unexpected(PlatformError{PlatformError::Kind::io, "cannot write " + job->path});
    cairo_surface_destroy(surface);
  }
  if (job->done) job->done(std::move(outcome));
}

}  // namespace

// Captures the visible part of the page, not its whole length. The file is written in on_snapshot,
// so it must not be read before done reports success; with the window closed, done gets an error
// before this returns.
void Window::save_screenshot(std::string path,
                             std::function<void(std::expected<void, PlatformError>)> done) {
  if (impl_->view == nullptr) {
    if (done) done(std::unexpected(PlatformError{PlatformError::Kind::io, "the window is closed"}));
    return;
  }
  webkit_web_view_get_snapshot(impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot,
                               new Snapshot{std::move(path), std::move(done)});
}

}  // namespace tarno::desktop::platform
