#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/tracker/probe.hpp"
#include "platform/linux/bus_name_owner.hpp"
#include "platform/linux/desktop_names.hpp"
#include "platform/linux/reported_focus.hpp"
#include "platform/linux/session_lock.hpp"
#include "platform/linux/wayland_idle.hpp"

namespace hourloom {

// What our KWin script reports about the active window.
using KWinFocus = ReportedFocus;

// Our KWin script (data/kwin), compiled in.
std::string_view kwin_focus_script();

// The script's report, a JSON object or null; nothing for anything else.
std::optional<std::optional<KWinFocus>> parse_kwin_report(const std::string& json);

// The foreground probe on KDE Plasma's KWin (5.27 and 6). KWin gives no
// client the active window, but runs scripts: ours follows the active window
// and calls back into a D-Bus object this probe exports on the session bus.
// Only KWin's own connection is listened to. The script is loaded whenever
// KWin appears on the bus and unloaded when the probe goes; while KWin is
// gone nothing is in front, so no wrong application is recorded.
//
// Construct it on the thread whose default main context runs (the GTK main
// thread): the calls are delivered there. The tracker thread only reads.
class KWinProbe final : public ForegroundProbe {
 public:
  // `script` is the script's text, `naming` and `lock` outlive the probe.
  KWinProbe(std::string script, const DesktopEntryNames& naming, const SessionLock& lock);
  ~KWinProbe() override;
  KWinProbe(const KWinProbe&) = delete;
  KWinProbe& operator=(const KWinProbe&) = delete;

  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) override;
  std::uint32_t idle_milliseconds() override;
  bool input_desktop_locked() override;
  bool foreground_covers_monitor() override;

  // Whether the script has reported since KWin last appeared.
  bool reporting() const { return reports_.reporting(); }

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self);
  static void on_loaded(GObject* bus, GAsyncResult* result, gpointer self);
  void on_kwin_changed();
  void load_script();
  void unload_script();

  std::string script_;
  std::string script_path_;
  const DesktopEntryNames& naming_;
  const SessionLock& lock_;
  WaylandIdle idle_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  guint object_ = 0;
  BusNameOwner kwin_;  // main thread only

  FocusReports reports_;
};

}  // namespace hourloom
