/*
 * Learns the active window from KWin by running a script inside it and taking the reports that
 * script sends back over D-Bus. Each time KWin appears on the bus, the script is written to a
 * file, loaded under a fixed plugin name and started. Its calls arrive in on_call, are parsed and
 * end up in reports_, which the read methods consult without asking KWin. When KWin leaves, the
 * stored report is cleared.
 */
#include "platform/linux/kwin_probe.hpp"

#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace hourloom {
namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kObjectPath = "/org/hourloom/Hourloom/KWinFocus";
constexpr const char* kPlugin = "hourloom-focus";
constexpr const char* kIntrospection =
    "<node><interface name='org.hourloom.Hourloom.KWinFocus'>"
    "<method name='Focused'><arg type='s' name='report' direction='in'/></method>"
    "</interface></node>";

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty string matches everywhere and the loop would
// not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

}  // namespace

// The two levels of optional differ: an empty outer one means the report is unusable, an empty
// inner one that no window is active. The text "null" gives the inner kind, "[1]" the outer.
std::optional<std::optional<KWinFocus>> parse_kwin_report(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value, which is neither null nor an
  // object and so ends as nullopt.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_null()) return std::optional<KWinFocus>();
  if (!json.is_object()) return std::nullopt;
  KWinFocus focus;
  const auto pid = json.find("pid");
  // A pid outside 1 to 0x7fffffff, or of another type, leaves the field at its default without
  // rejecting the report. An unsigned number beyond int64_t turns negative in get() and fails the
  // first bound.
  if (pid != json.end() && pid->is_number_integer() && pid->get<std::int64_t>() > 0 && pid->get<std::int64_t>() <= 0x7fffffff) {
    focus.pid = pid->get<std::uint32_t>();
  }
  const auto full = json.find("fullScreen");
  focus.full_screen = full != json.end() && full->is_boolean() && full->get<bool>();
  const auto app_id = json.find("appId");
  if (app_id != json.end() && app_id->is_string()) focus.app_id = app_id->get<std::string>();
  return std::optional<KWinFocus>(focus);
}

KWinProbe::KWinProbe(std::string script, const DesktopEntryNames& naming, const SessionLock& lock)
    : script_(std::move(script)),
      naming_(naming),
      lock_(lock),
      bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
      cancellable_(g_cancellable_new()),
      kwin_(bus_, kKWin, [this] { on_kwin_changed(); }) {
  if (bus_ == nullptr) return;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  object_ = g_dbus_connection_register_object(bus_, kObjectPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

KWinProbe::~KWinProbe() {
  // Must come before the probe is gone: a pending loadScript then finishes with an error, and
  // on_loaded returns without touching its pointer to the probe.
  g_cancellable_cancel(cancellable_);
  if (bus_ != nullptr) {
    if (!kwin_.owner().empty()) unload_script();
    if (object_ != 0) g_dbus_connection_unregister_object(bus_, object_);
    g_object_unref(bus_);
  }
  if (!script_path_.empty()) ::unlink(script_path_.c_str());
  g_object_unref(cancellable_);
}

void KWinProbe::on_kwin_changed() {
  if (kwin_.owner().empty()) {
    reports_.set(std::nullopt, false);
  } else {
    load_script();
  }
}

void KWinProbe::on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<KWinProbe*>(data);
  // Anyone on the bus may call; only KWin's word about the active window counts.
  if (!self->kwin_.sent(sender)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "only KWin reports the active window");
    return;
  }
  const char* report = nullptr;
  // The string is borrowed from `parameters`, so it must be used before this call returns.
  g_variant_get(parameters, "(&s)", &report);
  if (std::string_view(method) == "Focused" && report != nullptr) {
    // An unusable report keeps the earlier focus, while "null" replaces it with no focus. The
    // caller gets an empty reply either way.
    if (auto focus = parse_kwin_report(report)) self->reports_.set(std::move(*focus), true);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void KWinProbe::load_script() {
  // The script names our connection, so that no well-known name has to be owned.
  std::string text = script_;
  // Only the copy is changed; script_ keeps its placeholder for the next time KWin appears.
  replace_all(text, "HOURLOOM_SERVICE", g_dbus_connection_get_unique_name(bus_));
  if (script_path_.empty()) {
    script_path_ = std::string(g_get_user_runtime_dir()) + "/hourloom-kwin-" + std::to_string(::getpid()) + ".js";
  }
  // The temporary stream closes at the end of this statement, so the file is complete before KWin
  // is told to load it.
  std::ofstream(script_path_, std::ios::trunc) << text;
  // A script of the same name from an earlier run of ours would not load again.
  unload_script();
  g_dbus_connection_call(bus_, kKWin, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                         g_variant_new("(ss)", script_path_.c_str(), kPlugin), G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_, on_loaded, this);
}

void KWinProbe::on_loaded(GObject* bus, GAsyncResult* result, gpointer data) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply == nullptr) return;  // cancelled with the probe, or KWin refused
  gint32 id = -1;
  g_variant_get(reply, "(i)", &id);
  g_variant_unref(reply);
  if (id < 0) return;
  auto* self = static_cast<KWinProbe*>(data);
  // KWin 6 names the script's object /Scripting/ScriptN, 5.27 /N.
  for (const std::string& path : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
    g_dbus_connection_call(self->bus_, kKWin, path.c_str(), "org.kde.kwin.Script", "run", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           self->cancellable_, nullptr, nullptr);
  }
}

void KWinProbe::unload_script() {
  // Blocks for at most 2000 ms. It takes no cancellable, because the destructor calls it after
  // cancellable_ has been cancelled.
  GVariant* reply = g_dbus_connection_call_sync(bus_, kKWin, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                                                g_variant_new("(s)", kPlugin), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

std::optional<ForegroundApp> KWinProbe::read_foreground_app(DisplayNameCache& names) {
  const auto focus = reports_.focus();
  if (!focus) return std::nullopt;
  return naming_.app_of_window(focus->pid, focus->app_id, names);
}

std::uint32_t KWinProbe::idle_milliseconds() { return idle_.idle_milliseconds(); }

bool KWinProbe::input_desktop_locked() { return lock_.locked(); }

bool KWinProbe::foreground_covers_monitor() {
  return reports_.full_screen();
}

}  // namespace hourloom
