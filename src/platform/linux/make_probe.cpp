/*
 * Decides how the application in front can be read on this session and builds the matching probe.
 * Facts from the environment, and on GNOME on Wayland also from GNOME Shell, go into choose_probe,
 * which only computes a name, a reason and a remedy from them. make_probe then turns the name into
 * an object and wraps it so that the choice can be asked for later. The names are plain strings,
 * so choose_probe and make_probe must agree on them.
 */
#include "platform/linux/make_probe.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <ranges>
#include <string_view>

#include "platform/linux/gnome_probe.hpp"
#include "platform/linux/kwin_probe.hpp"
#include "platform/linux/sway_probe.hpp"
#include "platform/linux/x11_probe.hpp"

namespace hourloom {
namespace {

// Unset and empty variables look the same to callers.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Tells only that a socket file exists at the path, not that a process listens on it.
bool is_socket(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Compares whole list elements without regard to case: "ubuntu:GNOME" lists "gnome", but
// "GNOME-Classic" alone does not.
bool lists_desktop(std::string_view desktops, std::string_view wanted) {
  for (const auto part : std::views::split(desktops, ':')) {
    const std::string_view name(part.begin(), part.end());
    // The casts matter because std::tolower is undefined for negative values, which a plain char
    // can hold.
    if (name.size() == wanted.size() &&
        std::ranges::equal(name, wanted, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
      return true;
    }
  }
  return false;
}

// Says "nothing in front" rather than guessing, so no wrong rows are recorded.
class NoWayIn final : public ForegroundProbe {
 public:
  explicit NoWayIn(const SessionLock& lock) : lock_(lock) {}
  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache&) override { return std::nullopt; }
  // Idle time is not measured here, and 0 reads as a user who is active.
  std::uint32_t idle_milliseconds() override { return 0; }
  bool input_desktop_locked() override { return lock_.locked(); }
  bool foreground_covers_monitor() override { return false; }

 private:
  const SessionLock& lock_;
};

// The chosen probe with the record of why it was chosen.
class Chosen final : public ForegroundProbe {
 public:
  Chosen(std::unique_ptr<ForegroundProbe> probe, ProbeChoice choice) : probe_(std::move(probe)), choice_(std::move(choice)) {}
  std::optional<ForegroundApp> read_foreground_app(DisplayNameCache& names) override { return probe_->read_foreground_app(names); }
  std::uint32_t idle_milliseconds() override { return probe_->idle_milliseconds(); }
  bool input_desktop_locked() override { return probe_->input_desktop_locked(); }
  bool foreground_covers_monitor() override { return probe_->foreground_covers_monitor(); }
  // The one answer that does not come from the wrapped probe.
  ProbeChoice choice() const override { return choice_; }

 private:
  std::unique_ptr<ForegroundProbe> probe_;
  ProbeChoice choice_;
};

std::string x11_remedy(std::string_view desktops) {
  std::string session = "an X11 session";
  if (lists_desktop(desktops, "GNOME")) session = "a \"GNOME on Xorg\" session";
  return "Signing in to " + session + " lets Hourloom see it.";
}

std::string gnome_named(std::optional<int> version) {
  return version ? "GNOME " + std::to_string(*version) : std::string("this GNOME");
}

// GNOME Shell knows the extension and will not run it: its state and error in words.
ProbeChoice refused_choice(const GnomeShellFacts& gnome, const std::string& where) {
  const std::string extension = "Hourloom's GNOME extension";
  const std::string xorg = "a \"GNOME on Xorg\" session, where your system offers one, works without it.";
  // gnome_choice comes here only with a state present, so the 0 is a mere fallback.
  const int state = gnome.extension_state.value_or(0);
  // Out of date has three causes with different remedies. If the declared range were 45 to 48,
  // GNOME 44 would be too old, GNOME 49 too new, and GNOME 46 would mean that the installed form
  // is the wrong one.
  if (state == kExtensionOutOfDate) {
    const std::string gnome_version = gnome_named(gnome.shell_version);
    if (gnome.shell_version && *gnome.shell_version < kGnomeOldestDeclaredVersion) {
      return {"none", where + extension + " needs GNOME " + std::to_string(kGnomeOldestDeclaredVersion) + " or later, and this is " + gnome_version,
              "On this GNOME, " + xorg};
    }
    // An unknown version is handled here as well, which also keeps the dereference behind a check.
    if (!gnome.shell_version || *gnome.shell_version > kGnomeNewestDeclaredVersion) {
      return {"none", where + extension + " does not declare " + gnome_version + " yet",
              "It declares GNOME " + std::to_string(kGnomeOldestDeclaredVersion) + " to " + std::to_string(kGnomeNewestDeclaredVersion) +
                  ", and GNOME Shell runs no extension that does not declare its version. An update of Hourloom that declares " +
                  gnome_version + " lets Hourloom see it. Until then, " + xorg +
                  " To let GNOME try the extension anyway: gsettings set org.gnome.shell disable-extension-version-validation true, "
                  "then sign out and sign in again."};
    }
    return {"none", where + "the form of " + extension + " that GNOME Shell found does not declare " + gnome_version,
            "Reinstalling Hourloom puts the form for " + gnome_version + " in place; sign out and sign in again afterwards."};
  }
  if (state == kExtensionError) {
    const std::string cause = gnome.extension_error.empty() ? std::string("GNOME Shell gave no reason") : gnome.extension_error;
    return {"none", where + extension + " failed to load: " + cause,
            "Signing out and in again makes GNOME Shell load it afresh; if it fails again, " + xorg};
  }
  // A state without words of its own is shown by its number, so 42 reads "in GNOME Shell's state
  // 42".
  std::string word = "in GNOME Shell's state " + std::to_string(state);
  if (state == 5) word = "still being downloaded by GNOME Shell";
  if (state == 7) word = "being turned off by GNOME Shell";
  if (state == 8) word = "being turned on by GNOME Shell";
  if (state == 99) word = "removed from GNOME Shell";
  return {"none", where + extension + " is " + word, "Signing out and in again lets GNOME Shell start it; " + xorg};
}

// The order of the tests decides: evidence that the extension works comes first, then the reasons
// why it does not, each with its own remedy. States not handled here go to refused_choice.
ProbeChoice gnome_choice(const GnomeShellFacts& gnome, const std::string& desktop) {
  const std::string extension = "Hourloom's GNOME Shell extension";
  if (!gnome.shell_answers) {
    return {"none", desktop + ": GNOME Shell does not answer on the session bus", x11_remedy("GNOME")};
  }
  // A report that has arrived outweighs whatever state is recorded. An empty extension_state
  // compares unequal to each constant, so it falls through to the test for a missing state.
  if (gnome.reporting || gnome.extension_state == kExtensionEnabled) {
    return {"gnome", desktop + ": " + extension + " reports the focused window", ""};
  }
  // Must precede the tests for a missing or disabled state, which would otherwise answer "none"
  // although the extension was just turned on.
  if (gnome.enabled_now) return {"gnome", desktop + ": " + extension + " was off and has been turned on", ""};
  if (!gnome.extension_state) {
    if (gnome.installed) {
      return {"none", desktop + ": " + extension + " is installed but GNOME Shell has not loaded it yet",
              "GNOME Shell loads a newly installed extension only when you sign in: sign out and sign in again, and Hourloom will "
              "start recording."};
    }
    return {"none", desktop + ": " + extension + " is not installed",
            extension + " (" + gnome.uuid + "), which the hourloom package installs, lets Hourloom see it once you sign in "
            "again; a \"GNOME on Xorg\" session works without it."};
  }
  if (gnome.extension_state == kExtensionDisabled || gnome.extension_state == kExtensionInitialized) {
    // The switch for all user extensions is looked at first, since the user has to change a
    // different setting in that case.
    if (!gnome.user_extensions_enabled) {
      return {"none", desktop + ": user extensions are turned off in GNOME",
              "Turning on extensions in GNOME's Extensions app lets Hourloom see it; a \"GNOME on Xorg\" session works without them."};
    }
    return {"none", desktop + ": " + extension + " is off and GNOME Shell refused to turn it on",
            "Turning on the Hourloom extension in GNOME's Extensions app lets Hourloom see it."};
  }
  return refused_choice(gnome, desktop + ": ");
}

}  // namespace

bool is_wayland_session(const SessionFacts& facts) {
  // WAYLAND_DISPLAY counts only when the session type is empty: a session of type "tty" is not
  // Wayland even with the variable set.
  return facts.session_type == "wayland" || (facts.session_type.empty() && facts.wayland_display);
}

bool is_gnome_on_wayland(const SessionFacts& facts) {
  // A Sway socket rules GNOME out, matching choose_probe, which tests for the socket before any
  // desktop name.
  return is_wayland_session(facts) && !facts.sway_ipc && lists_desktop(facts.current_desktop, "GNOME");
}

SessionFacts session_facts_from_environment() {
  // The values are positional and must follow the field order of SessionFacts. The GNOME facts
  // stay empty until make_probe asks for them.
  return SessionFacts{environment("XDG_SESSION_TYPE"), environment("XDG_CURRENT_DESKTOP"), !environment("WAYLAND_DISPLAY").empty(),
                      !environment("DISPLAY").empty(), is_socket(environment("SWAYSOCK")), std::nullopt};
}

ProbeChoice choose_probe(const SessionFacts& facts) {
  if (!is_wayland_session(facts)) {
    // Any session not taken for Wayland ends here, including one with no type and no Wayland
    // display; only the reason differs.
    return {"x11", facts.session_type == "x11" ? "an X11 session" : "no Wayland session: the X server is asked", ""};
  }
  const std::string desktop = facts.current_desktop.empty() ? std::string("this Wayland desktop") : facts.current_desktop + " on Wayland";
  if (facts.sway_ipc) return {"wlroots", desktop + ": the compositor answers on Sway's IPC socket", ""};
  if (lists_desktop(facts.current_desktop, "KDE")) return {"kde", desktop + ": a KWin script of ours reports the active window", ""};
  // Without the GNOME facts a GNOME session falls through to the general "none" below.
  if (is_gnome_on_wayland(facts) && facts.gnome) return gnome_choice(*facts.gnome, desktop);
  return {"none", desktop + " offers no way to read the focused window", x11_remedy(facts.current_desktop)};
}

std::unique_ptr<ForegroundProbe> make_probe(const DesktopEntryNames& naming, const SessionLock& lock) {
  SessionFacts facts = session_facts_from_environment();
  // Has to happen before choose_probe, which would otherwise find no GNOME facts to judge by.
  if (is_gnome_on_wayland(facts)) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    facts.gnome = prepare_gnome_shell(bus);
    if (bus != nullptr) g_object_unref(bus);
  }
  ProbeChoice choice = choose_probe(facts);
  std::cerr << "Hourloom: foreground probe " << choice.name << " (" << choice.reason << ")" << std::endl;
  std::unique_ptr<ForegroundProbe> probe;
  if (choice.name == "x11") {
    probe = std::make_unique<X11Probe>(naming, lock);
  } else if (choice.name == "kde") {
    probe = std::make_unique<KWinProbe>(std::string(kwin_focus_script()), naming, lock);
  } else if (choice.name == "gnome") {
    probe = std::make_unique<GnomeProbe>(naming, lock);
  } else if (choice.name == "wlroots") {
    probe = std::make_unique<SwayProbe>(environment("SWAYSOCK"), naming, lock);
  } else {
    // Takes "none" and any name not matched above.
    probe = std::make_unique<NoWayIn>(lock);
  }
  // The choice is moved only here, after the last comparison of its name.
  return std::make_unique<Chosen>(std::move(probe), std::move(choice));
}

}  // namespace hourloom
