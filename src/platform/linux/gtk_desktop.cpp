#include "platform/linux/gtk_desktop.hpp"

#include <malloc.h>

#include <utility>

#include "core/app/application.hpp"
#include "platform/linux/app_icon.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/glib_util.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/save_dialog.hpp"

namespace hourloom {
namespace {

std::string to_json_text(const nlohmann::ordered_json& value) {
  // Text from the system (paths, names) may carry invalid UTF-8; it must not stop a reply.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::unexpected<Error> no_window(std::string_view label) { return fail("no window labelled " + std::string(label)); }

}  // namespace

GtkDesktop::GtkDesktop(AssetTable assets, std::chrono::milliseconds release_hidden_views_after)
    : assets_(assets), release_after_(release_hidden_views_after), self_(std::make_shared<GtkDesktop*>(this)) {}

GtkDesktop::~GtkDesktop() {
  *self_ = nullptr;
  background_.wait_all();
  GdkScreen* screen = gdk_screen_get_default();
  if (screen != nullptr) g_signal_handlers_disconnect_by_data(screen, this);
  tray_.reset();
  windows_.clear();
}

void GtkDesktop::attach_display() {
  refresh_monitors();
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "monitors-changed", as_gcallback(&GtkDesktop::on_monitors_changed), this);
    g_signal_connect(screen, "size-changed", as_gcallback(&GtkDesktop::on_monitors_changed), this);
  }
  GList* icons = nullptr;
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    if (GdkPixbuf* icon = app_icon_pixbuf(size)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

WebWindow* GtkDesktop::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

template <class Task>
void GtkDesktop::on_main(Task task) {
  run_on_main([alive = std::weak_ptr(self_), task = std::move(task)]() mutable {
    if (const auto desktop = alive.lock(); desktop && *desktop != nullptr) task(**desktop);
  });
}

void GtkDesktop::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  on_main([event = std::string(event), payload = to_json_text(payload)](GtkDesktop& desktop) {
    for (auto& [label, window] : desktop.windows_) window->dispatch(event, payload);
  });
}

Result<void> GtkDesktop::create_window(const WindowSpec& spec) {
  {
    std::lock_guard lock(mutex_);
    if (!labels_.insert(spec.label).second) return fail("a window labelled " + spec.label + " already exists");
  }
  on_main([spec](GtkDesktop& desktop) { desktop.create_now(spec); });
  return {};
}

void GtkDesktop::create_now(const WindowSpec& spec) {
  WebWindowEvents events;
  events.message = [this](WebWindow& window, PageMessage message, std::shared_ptr<PageReply> reply) {
    on_message(window, std::move(message), std::move(reply));
  };
  events.close_requested = [this](std::string_view label) { return close_requested_ && close_requested_(label); };
  events.destroyed = [this](std::string_view label) { forget_window(std::string(label)); };
  // Both pages share one web process: the widget's page is tiny, a process of its own is not.
  events.related_view = [this]() -> WebKitWebView* {
    for (auto& [label, window] : windows_) {
      if (window->web_view() != nullptr) return window->web_view();
    }
    return nullptr;
  };
  events.context = [this] {
    if (!pages_) pages_ = std::make_unique<PageServer>(assets_);
    return pages_->context();
  };
  events.view_released = [this] { release_unused_context(); };
  events.theme = [this] {
    if (!run_command_) return std::string();
    const auto settings = run_command_("get_settings", nlohmann::json::object());
    if (!settings || !settings->contains("theme") || !(*settings)["theme"].is_string()) return std::string();
    return (*settings)["theme"].get<std::string>();
  };
  windows_[spec.label] = std::make_unique<WebWindow>(spec, std::move(events), release_after_);
}

// The network process lives as long as the web context: with no view left,
// the context goes too, and no process of the web engine remains. It is let
// go from the main loop, once GTK has finished destroying the last view.
void GtkDesktop::release_unused_context() {
  post_to_main([alive = std::weak_ptr(self_)] {
    const auto desktop = alive.lock();
    if (!desktop || *desktop == nullptr) return;
    for (auto& [label, window] : (*desktop)->windows_) {
      if (window->web_view() != nullptr) return;
    }
    (*desktop)->pages_.reset();
    // What the engine used in this process is free now, but the allocator keeps it: give it back.
    malloc_trim(0);
  });
}

void GtkDesktop::forget_window(std::string_view label) {
  const auto found = windows_.find(label);
  auto node = found == windows_.end() ? decltype(windows_)::node_type{} : windows_.extract(found);
  {
    std::lock_guard lock(mutex_);
    if (const auto known = labels_.find(label); known != labels_.end()) labels_.erase(known);
  }
  if (node.empty()) return;
  // Called from the window's own destroy handler: delete it once that has returned.
  std::shared_ptr<WebWindow> closed = std::move(node.mapped());
  post_to_main([closed] {});
  release_unused_context();
}

bool GtkDesktop::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return labels_.contains(label);
}

Result<void> GtkDesktop::with_window(std::string_view label, std::function<void(WebWindow&)> operation) {
  if (!window_exists(label)) return no_window(label);
  on_main([label = std::string(label), operation = std::move(operation)](GtkDesktop& desktop) {
    if (WebWindow* window = desktop.find_window(label)) operation(*window);
  });
  return {};
}

Result<void> GtkDesktop::show_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.show(); });
}

Result<void> GtkDesktop::hide_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.hide(); });
}

Result<void> GtkDesktop::unminimize_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.unminimize(); });
}

Result<void> GtkDesktop::focus_window(std::string_view label) {
  return with_window(label, [](WebWindow& window) { window.focus(); });
}

Result<void> GtkDesktop::set_window_size(std::string_view label, double width, double height) {
  return with_window(label, [width, height](WebWindow& window) { window.set_size(width, height); });
}

Result<void> GtkDesktop::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  return with_window(label, [x, y](WebWindow& window) { window.move(x, y); });
}

void GtkDesktop::on_message(WebWindow& window, PageMessage message, std::shared_ptr<PageReply> reply) {
  if (message.route == PageRoute::window) {  // start_drag, the only window request
    window.begin_move_drag();
    return reply->resolve("null");
  }
  if (!run_command_) return reply->reject("the program is not ready");
  if (message.route != PageRoute::background) return reply->settle(run_page_command(run_command_, message));
  background_.run([run = run_command_, message = std::move(message), reply = std::move(reply)]() mutable {
    auto result = run_page_command(run, message);
    // The reply belongs to the main thread; hand it over without keeping a reference here.
    post_to_main([reply = std::move(reply), result = std::move(result)] { reply->settle(result); });
  });
}

std::vector<Monitor> GtkDesktop::read_monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return list;
  for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    list.push_back(Monitor{geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale,
                           static_cast<double>(scale)});
  }
  return list;
}

void GtkDesktop::refresh_monitors() {
  auto list = read_monitors();
  std::lock_guard lock(mutex_);
  monitors_ = std::move(list);
}

void GtkDesktop::on_monitors_changed(GdkScreen*, gpointer self) { static_cast<GtkDesktop*>(self)->refresh_monitors(); }

std::vector<Monitor> GtkDesktop::monitors() {
  if (on_main_thread()) refresh_monitors();
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<Monitor> GtkDesktop::primary_monitor() {
  for (const Monitor& monitor : monitors()) {
    if (monitor.x <= 0 && monitor.y <= 0 && 0 < monitor.x + monitor.width && 0 < monitor.y + monitor.height) return monitor;
  }
  return std::nullopt;
}

Result<void> GtkDesktop::build_tray(const TraySpec& spec) {
  {
    std::lock_guard lock(mutex_);
    if (!tray_id_.empty()) return fail("the tray icon is already built");
    tray_id_ = spec.id;
  }
  on_main([spec](GtkDesktop& desktop) { desktop.tray_ = std::make_unique<StatusNotifierItem>(spec); });
  return {};
}

bool GtkDesktop::tray_exists(std::string_view tray_id) {
  std::lock_guard lock(mutex_);
  return !tray_id_.empty() && tray_id_ == tray_id;
}

Result<void> GtkDesktop::with_tray(std::function<void(StatusNotifierItem&)> operation) {
  {
    std::lock_guard lock(mutex_);
    if (tray_id_.empty()) return fail("no tray icon");
  }
  on_main([operation = std::move(operation)](GtkDesktop& desktop) {
    if (desktop.tray_) operation(*desktop.tray_);
  });
  return {};
}

Result<void> GtkDesktop::set_tray_tooltip(std::string_view tray_id, std::string_view text) {
  if (!tray_exists(tray_id)) return fail("no tray icon " + std::string(tray_id));
  return with_tray([text = std::string(text)](StatusNotifierItem& tray) { tray.set_tooltip(text); });
}

Result<void> GtkDesktop::set_tray_item_text(std::string_view item_id, std::string_view text) {
  return with_tray([id = std::string(item_id), text = std::string(text)](StatusNotifierItem& tray) { tray.set_item_text(id, text); });
}

Result<void> GtkDesktop::set_tray_item_enabled(std::string_view item_id, bool enabled) {
  return with_tray([id = std::string(item_id), enabled](StatusNotifierItem& tray) { tray.set_item_enabled(id, enabled); });
}

Result<void> GtkDesktop::enable_autostart() {
  const auto executable = own_executable();
  if (!executable) return pass_on(executable);
  return write_autostart_entry(autostart_file(), *executable);
}

Result<void> GtkDesktop::disable_autostart() { return remove_autostart_entry(autostart_file()); }

Result<bool> GtkDesktop::autostart_enabled() { return read_autostart_enabled(autostart_file()); }

Result<std::filesystem::path> GtkDesktop::data_dir() {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') return fail("the user data directory is unknown");
  return std::filesystem::path(base) / kAppIdentifier;
}

// The dialog runs its own loop on the main thread, where page commands run; a
// command sent to the background cannot show one (it must not wait for the main thread).
Result<std::optional<std::filesystem::path>> GtkDesktop::choose_save_path(std::string_view suggested_name,
                                                                          std::string_view extension) {
  if (!on_main_thread()) return fail("the save dialog can only be shown from the main thread");
  WebWindow* main = find_window("main");
  return run_save_dialog(main != nullptr ? main->window() : nullptr, suggested_name, extension);
}

void GtkDesktop::exit(int code) {
  exit_code_ = code;
  on_main([](GtkDesktop& desktop) {
    if (desktop.quit_) desktop.quit_();
  });
}

}  // namespace hourloom
