#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app/desktop.hpp"
#include "core/app/page_channel.hpp"
#include "core/app/page_events.hpp"
#include "platform/linux/page_reply.hpp"

namespace hourloom {

class WebWindow;

struct WebWindowEvents {
  // A message the page posted (one it could not read is refused here); the
  // reply must be answered on the main thread.
  std::function<void(WebWindow&, PageMessage message, std::shared_ptr<PageReply> reply)> message;
  // The user asked to close the window; true keeps it open.
  std::function<bool(std::string_view label)> close_requested;
  // GTK destroyed the window (after an accepted close).
  std::function<void(std::string_view label)> destroyed;
  // Where a new web view comes from: a view whose web process it should
  // share (or null), else the context to start one in.
  std::function<WebKitWebView*()> related_view;
  std::function<WebKitWebContext*()> context;
  // The script a new view runs before the page's own (its label, platform and theme).
  std::function<std::string(const std::string& label)> start_script;
  // The window let its web view go.
  std::function<void()> view_released;
};

// One toplevel window showing the page in a web view. Main thread only.
//
// A web view costs far more than the rest of the program, so the window holds
// one only while it can be seen: it is created when the window is shown and
// released once the window has stayed hidden for `release_after`. The next
// show loads the page afresh.
class WebWindow {
 public:
  WebWindow(const WindowSpec& spec, WebWindowEvents events, std::chrono::milliseconds release_after);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  // Null while the window holds no view.
  WebKitWebView* web_view() const { return view_; }

  void show();
  void hide();
  void unminimize();
  void focus();
  void set_size(double width, double height);
  void move(std::int32_t x, std::int32_t y);
  // A system move that follows the pointer while the button that pressed on the page stays down.
  void begin_move_drag();
  // Calls window.__HOURLOOM__.dispatch(event, payload) in the page. A page
  // still loading has no listeners yet: it gets the latest payload of each
  // event once it has sent its first message. Without a view it is dropped.
  void dispatch(const std::string& event, const std::string& payload_json);

 private:
  void create_view();
  void install_start_script();
  void release_view();
  void schedule_release();
  void cancel_release();
  void deliver(const std::string& event, const std::string& payload_json);
  void configure(const WindowSpec& spec);
  void make_transparent();
  void fix_size(int width, int height);
  static void on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_release_due(gpointer self);

  std::string label_;
  WebWindowEvents events_;
  bool takes_focus_;
  bool resizable_;
  int created_width_;
  int created_height_;
  bool transparent_;
  std::chrono::milliseconds release_after_;
  guint release_timer_ = 0;
  GtkWindow* window_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PageEvents page_events_;
  std::optional<std::pair<int, int>> reported_position_;
  guint last_press_button_ = 0;
  guint32 last_press_time_ = GDK_CURRENT_TIME;
};

}  // namespace hourloom
