#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/tracker/probe.hpp"
#include "platform/linux/bus_name_owner.hpp"
#include "platform/linux/desktop_names.hpp"
#include "platform/linux/gnome_extension.hpp"
#include "platform/linux/reported_focus.hpp"
#include "platform/linux/mutter_idle.hpp"
#include "platform/linux/session_lock.hpp"

namespace hourloom {

// What GNOME Shell says of our extension, asked once at start.
struct GnomeShellFacts {
  bool shell_answers = false;          // org.gnome.Shell has an owner on the session bus
  bool reporting = false;              // our extension's name is owned by GNOME Shell's connection
  std::optional<int> extension_state;  // GNOME Shell's state of the extension; absent when it does not know it
  bool installed = false;              // the extension's folder is in one of the data folders
  bool enabled_now = false;            // it was off, and GNOME Shell accepted turning it on
  // GNOME's own switch for every user extension (org.gnome.shell's
  // disable-user-extensions, turned round); while it is off none runs.
  bool user_extensions_enabled = true;
  std::optional<int> shell_version;  // GNOME Shell's major version, when it says
  std::string extension_error;       // GNOME Shell's own words on why the extension failed
  std::string uuid;                  // the form of the extension asked about
  bool operator==(const GnomeShellFacts&) const = default;
};

// GNOME Shell's extension states that matter here.
inline constexpr int kExtensionEnabled = 1;
inline constexpr int kExtensionDisabled = 2;
inline constexpr int kExtensionError = 3;
inline constexpr int kExtensionOutOfDate = 4;
inline constexpr int kExtensionInitialized = 6;

// The form of our extension that a GNOME Shell of this major version loads;
// the module form when the version is not known.
std::string gnome_extension_uuid(std::optional<int> shell_version);

// GNOME Shell's major version on `bus` (its ShellVersion, "48.7" is 48).
std::optional<int> gnome_shell_version(GDBusConnection* bus);

// Asks GNOME Shell on `bus` about the extension `uuid` (by default the form
// for its version), looking for its folder under the user's and the system's
// data folders, and turns it on through GNOME Shell's extensions interface
// when it is installed but off. GNOME's switch for all user extensions is
// only read, never changed: it is the user's choice for every extension, not ours.
GnomeShellFacts prepare_gnome_shell(GDBusConnection* bus, std::optional<std::string> uuid = std::nullopt);

// The focused window as our extension reports it.
using ShellFocus = ReportedFocus;

// The foreground probe on GNOME Shell (Mutter) on Wayland: our extension
// publishes the focused window on a bus name of ours; idle time comes from
// Mutter's idle monitor. The name is believed only while GNOME Shell's own
// connection owns it; while it is gone (the extension off, the shell ended)
// nothing is in front, so no wrong application is recorded.
//
// Construct it on the thread whose default main context runs (the GTK main
// thread): the signals are delivered there. The tracker thread only reads.
class GnomeProbe final : public ForegroundProbe {
 public:
  // `naming` and `lock` outlive the probe.
  GnomeProbe(const DesktopEntryNames& naming, const SessionLock& lock);
  ~GnomeProbe() override;
  GnomeProbe(const GnomeProbe&) = delete;
  GnomeProbe& operator=(const GnomeProbe&) = delete;

  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) override;
  std::uint32_t idle_milliseconds() override;
  bool input_desktop_locked() override;
  bool foreground_covers_monitor() override;

  // Whether GNOME Shell's extension has answered since it last appeared.
  bool reporting() const { return reports_.reporting(); }

 private:
  static void on_focus_changed(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
                               gpointer self);
  static void on_focus_reply(GObject* bus, GAsyncResult* result, gpointer self);
  void believe_or_forget();
  bool shell_owns_focus_name() const { return !shell_.owner().empty() && focus_.owner() == shell_.owner(); }

  const DesktopEntryNames& naming_;
  const SessionLock& lock_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  guint signal_ = 0;
  BusNameOwner shell_;  // main thread only
  BusNameOwner focus_;  // main thread only
  std::optional<MutterIdle> idle_;

  FocusReports reports_;
};

}  // namespace hourloom
