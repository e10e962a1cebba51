#include "platform/linux/web_window.hpp"

#include <algorithm>
#include <utility>

#include "platform/linux/glib_util.hpp"
#include "platform/linux/page_server.hpp"

namespace hourloom {
namespace {

GtkWidget* as_widget(gpointer object) { return static_cast<GtkWidget*>(object); }

// Follows the host's start script before any of the page's scripts run, and
// makes a failed command reject with the host's error text itself, as the
// page expects, rather than with an Error wrapping it.
std::string bridge_script(const std::string& start_script) {
  return start_script + "\n" +
         R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.hourloom;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => post(message).catch((error) => {
    throw error instanceof Error ? error.message : error;
  });
})();)js";
}

WebKitSettings* page_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Drawing without the GPU compositor keeps a web process about 60 MB
  // smaller. Without it, a repainted part of a transparent page is blended
  // over what was there, so the widget's page keeps whatever it redraws
  // (its pill) opaque and only the corners, which never change, transparent.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace

WebWindow::WebWindow(const WindowSpec& spec, WebWindowEvents events, std::chrono::milliseconds release_after)
    : label_(spec.label),
      events_(std::move(events)),
      takes_focus_(spec.focused),
      resizable_(spec.resizable),
      created_width_(static_cast<int>(spec.width)),
      created_height_(static_cast<int>(spec.height)),
      transparent_(spec.transparent),
      release_after_(release_after) {
  window_ = reinterpret_cast<GtkWindow*>(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The bridge outlives the views; each new view gets the start script as it is then.
  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, "script-message-with-reply-received::hourloom", as_gcallback(&WebWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "hourloom", nullptr);

  g_signal_connect(window_, "delete-event", as_gcallback(&WebWindow::on_delete), this);
  g_signal_connect(window_, "destroy", as_gcallback(&WebWindow::on_destroy), this);
  g_signal_connect(window_, "configure-event", as_gcallback(&WebWindow::on_configure), this);
  configure(spec);
  if (spec.visible) show();
}

WebWindow::~WebWindow() {
  cancel_release();
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(as_widget(window_));
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
}

void WebWindow::create_view() {
  if (view_ != nullptr || window_ == nullptr) return;
  install_start_script();
  GObjectPtr<WebKitSettings> settings(page_settings());
  WebKitWebView* related = events_.related_view ? events_.related_view() : nullptr;
  view_ = related != nullptr
              ? reinterpret_cast<WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content_,
                                                              "settings", settings.get(), nullptr))
              : reinterpret_cast<WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", events_.context(), "user-content-manager",
                                                              content_, "settings", settings.get(), nullptr));
  g_signal_connect(view_, "decide-policy", as_gcallback(&WebWindow::on_decide_policy), nullptr);
  g_signal_connect(view_, "context-menu", as_gcallback(&WebWindow::on_context_menu), nullptr);
  g_signal_connect(view_, "web-process-terminated", as_gcallback(&WebWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "button-press-event", as_gcallback(&WebWindow::on_button_press), this);
  g_signal_connect(view_, "load-changed", as_gcallback(&WebWindow::on_load_changed), this);
  if (transparent_) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  page_events_.page_gone();
  gtk_container_add(reinterpret_cast<GtkContainer*>(window_), as_widget(view_));
  gtk_widget_show(as_widget(view_));
  webkit_web_view_load_uri(view_, kPageUri);
}

// Each new page gets the start script as it is then: the theme and view state
// may have changed since the window's last page started.
void WebWindow::install_start_script() {
  webkit_user_content_manager_remove_all_scripts(content_);
  const std::string start = events_.start_script ? events_.start_script(label_) : std::string();
  WebKitUserScript* script = webkit_user_script_new(bridge_script(start).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void WebWindow::release_view() {
  cancel_release();
  if (view_ == nullptr) return;
  WebKitWebView* view = std::exchange(view_, nullptr);
  g_signal_handlers_disconnect_by_data(view, this);
  page_events_.page_gone();
  // The window holds the only reference: removing the view destroys it, and
  // its web process ends once no other view uses it.
  gtk_container_remove(reinterpret_cast<GtkContainer*>(window_), as_widget(view));
  // A size the program gave the window followed its page (the widget opened
  // into its panel); the next page starts as a window is made.
  if (!resizable_) set_size(created_width_, created_height_);
  if (events_.view_released) events_.view_released();
}

void WebWindow::schedule_release() {
  cancel_release();
  if (view_ == nullptr) return;
  release_timer_ = g_timeout_add(static_cast<guint>(release_after_.count()), &WebWindow::on_release_due, this);
}

void WebWindow::cancel_release() {
  if (release_timer_ != 0) g_source_remove(std::exchange(release_timer_, 0u));
}

gboolean WebWindow::on_release_due(gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->release_timer_ = 0;
  window->release_view();
  return G_SOURCE_REMOVE;
}

void WebWindow::configure(const WindowSpec& spec) {
  gtk_window_set_title(window_, spec.title.c_str());
  const int width = static_cast<int>(spec.width);
  const int height = static_cast<int>(spec.height);
  gtk_window_set_default_size(window_, width, height);
  if (spec.resizable) {
    if (spec.min_width || spec.min_height) {
      GdkGeometry geometry{};
      geometry.min_width = static_cast<int>(spec.min_width.value_or(0));
      geometry.min_height = static_cast<int>(spec.min_height.value_or(0));
      gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
  } else {
    fix_size(width, height);
  }
  gtk_window_set_decorated(window_, spec.decorations);
  if (!spec.minimizable || !spec.maximizable) {
    // Without a frame the window manager offers neither; the hint keeps keyboard shortcuts from doing it either.
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (transparent_) make_transparent();
  gtk_window_set_keep_above(window_, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, spec.skip_taskbar);
  if (!spec.focused) {
    gtk_window_set_focus_on_map(window_, FALSE);
    gtk_window_set_accept_focus(window_, FALSE);
  }
  if (spec.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
}

void WebWindow::make_transparent() {
  GdkScreen* screen = gtk_widget_get_screen(as_widget(window_));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(as_widget(window_), visual);
  gtk_widget_set_app_paintable(as_widget(window_), TRUE);
  // An app-paintable window is never cleared by GTK: without this, each frame
  // of the page is blended over the last one and old text shows through.
  g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_save(cr);
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_set_source_rgba(cr, 0, 0, 0, 0);
                     cairo_paint(cr);
                     cairo_restore(cr);
                     return FALSE;
                   }),
                   nullptr);
}

void WebWindow::show() {
  cancel_release();
  create_view();
  gtk_widget_show(as_widget(window_));
}

void WebWindow::hide() {
  gtk_widget_hide(as_widget(window_));
  schedule_release();
}

void WebWindow::unminimize() { gtk_window_deiconify(window_); }

void WebWindow::focus() {
  if (takes_focus_) gtk_window_present_with_time(window_, gtk_get_current_event_time());
}

void WebWindow::set_size(double width, double height) {
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  if (!resizable_) fix_size(w, h);
  gtk_window_resize(window_, w, h);
}

// A window the user cannot resize, but the program can: equal minimum and
// maximum sizes. (GTK's non-resizable windows take the web view's natural
// size instead, which follows the page's content and may refuse to shrink.)
void WebWindow::fix_size(int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void WebWindow::move(std::int32_t x, std::int32_t y) {
  const int scale = gtk_widget_get_scale_factor(as_widget(window_));
  gtk_window_move(window_, x / scale, y / scale);
}

void WebWindow::begin_move_drag() {
  GdkDisplay* display = gtk_widget_get_display(as_widget(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* surface = gtk_widget_get_window(as_widget(window_));
  if (pointer == nullptr || surface == nullptr) return;
  GdkModifierType state{};
  gdk_device_get_state(pointer, surface, nullptr, &state);
  guint button = 0;
  if ((state & GDK_BUTTON1_MASK) != 0) button = 1;
  else if ((state & GDK_BUTTON2_MASK) != 0) button = 2;
  else if ((state & GDK_BUTTON3_MASK) != 0) button = 3;
  if (button == 0) return;  // released already: it was a click, not a drag
  int root_x = 0;
  int root_y = 0;
  gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
  const guint32 time = button == last_press_button_ ? last_press_time_ : GDK_CURRENT_TIME;
  gtk_window_begin_move_drag(window_, static_cast<gint>(button), root_x, root_y, time);
}

void WebWindow::dispatch(const std::string& event, const std::string& payload_json) {
  if (view_ == nullptr) return;  // a new page asks for what it needs
  if (page_events_.accept(event, payload_json)) deliver(event, payload_json);
}

void WebWindow::deliver(const std::string& event, const std::string& payload_json) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  static constexpr const char* body =
      "const host = window.__HOURLOOM__;"
      "if (host && typeof host.dispatch === 'function') host.dispatch(name, JSON.parse(payload));";
  webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

void WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  PageMessage message = read_page_message(take_string(jsc_value_to_json(value, 0)));
  if (message.route == PageRoute::refuse) return answer->reject(message.error);
  for (const auto& held : window->page_events_.page_spoke()) window->deliver(held.name, held.payload_json);
  if (window->events_.message) window->events_.message(*window, std::move(message), std::move(answer));
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  return window->events_.close_requested && window->events_.close_requested(window->label_) ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->cancel_release();
  window->window_ = nullptr;
  window->view_ = nullptr;  // destroyed with its window
  if (window->events_.destroyed) window->events_.destroyed(window->label_);  // may delete the window object
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  int x = 0;
  int y = 0;
  gtk_window_get_position(window->window_, &x, &y);
  const int scale = gtk_widget_get_scale_factor(as_widget(window->window_));
  const std::pair position{x * scale, y * scale};
  if (window->reported_position_ != position) {
    window->reported_position_ = position;
    window->dispatch("window://moved", nlohmann::json{{"x", position.first}, {"y", position.second}}.dump());
  }
  return FALSE;
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->last_press_button_ = event->button;
  window->last_press_time_ = event->time;
  return FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
      WebKitURIRequest* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri != nullptr && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  // Text fields keep cut, copy and paste; elsewhere the menu would only offer reloading the page.
  return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // A page loading anew (after its web process ended) has no listeners yet.
  if (event == WEBKIT_LOAD_STARTED) window->page_events_.page_loading();
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<WebWindow*>(self)->install_start_script();
  webkit_web_view_reload(view);
}

}  // namespace hourloom
