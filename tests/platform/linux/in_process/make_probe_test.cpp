#include "platform/linux/make_probe.hpp"

#include <gtest/gtest.h>

namespace hourloom {
namespace {

// A remedy is given exactly when no way in was found.
void expect_choice(const ProbeChoice& choice, const std::string& probe, const std::string& remedy_mentions) {
  EXPECT_EQ(choice.name, probe);
  EXPECT_FALSE(choice.reason.empty());
  if (remedy_mentions.empty()) {
    EXPECT_EQ(choice.remedy, "");
  } else {
    EXPECT_NE(choice.remedy.find(remedy_mentions), std::string::npos) << choice.remedy;
  }
}

TEST(ProbeChoice, FollowsTheSessionAndNeverGuessesOnWayland) {
  struct Case {
    const char* name;
    SessionFacts facts;
    std::string probe;
    std::string remedy_mentions;
  };
  const Case cases[] = {
      {"an X11 session", {"x11", "GNOME", false, true, false, std::nullopt}, "x11", ""},
      {"no session type, only an X display", {"", "", false, true, false, std::nullopt}, "x11", ""},
      {"no display at all: X11, which keeps trying", {"", "", false, false, false, std::nullopt}, "x11", ""},
      {"a tty session under Xvfb", {"tty", "", false, true, false, std::nullopt}, "x11", ""},
      {"Wayland by its display alone", {"", "", true, true, false, std::nullopt}, "none", "an X11 session"},
      {"GNOME on Wayland, with XWayland", {"wayland", "ubuntu:GNOME", true, true, false, std::nullopt}, "none", "\"GNOME on Xorg\""},
      {"Plasma on Wayland", {"wayland", "KDE", true, true, false, std::nullopt}, "kde", ""},
      {"Sway, by its IPC socket", {"wayland", "sway", true, true, true, std::nullopt}, "wlroots", ""},
      {"an X11 session where a Sway socket is left over", {"x11", "", false, true, true, std::nullopt}, "x11", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeChoice choice = choose_probe(c.facts);
    expect_choice(choice, c.probe, c.remedy_mentions);
  }
}

// On GNOME on Wayland the choice also hangs on what GNOME Shell says of our
// extension, and the reason names the real cause.
TEST(ProbeChoice, OnGnomeOurExtensionOrWhatWouldLetItIn) {
  struct Case {
    const char* name;
    GnomeShellFacts gnome;
    std::string probe;
    std::string reason_mentions;
    std::string remedy_mentions;
  };
  const std::optional<int> unknown;
  const bool on = true;
  const bool off = false;
  const Case cases[] = {
      {"the extension reports", {true, true, kExtensionEnabled, true, false, on}, "gnome", "reports", ""},
      {"on, its name not yet taken", {true, false, kExtensionEnabled, true, false, on}, "gnome", "reports", ""},
      {"off, and turned on now", {true, false, kExtensionDisabled, true, true, on}, "gnome", "has been turned on", ""},
      {"off, and turning it on refused", {true, false, kExtensionDisabled, true, false, on}, "none", "refused", "the Hourloom extension in GNOME's Extensions app"},
      {"installed after GNOME Shell started", {true, false, unknown, true, false, on}, "none", "has not loaded it", "sign out and sign in again"},
      {"not installed", {true, false, unknown, false, false, on}, "none", "not installed", kGnomeExtensionUuid},
      {"failed in GNOME Shell", {true, false, 3, true, false, on}, "none", "failed", "\"GNOME on Xorg\""},
      {"GNOME Shell does not answer", {false, false, unknown, true, false, on}, "none", "does not answer", "\"GNOME on Xorg\""},
      // GNOME's switch for all user extensions off: the extension stays off
      // whatever is asked, and only the user can turn the switch on.
      {"user extensions off", {true, false, kExtensionDisabled, true, false, off}, "none", "user extensions are turned off in GNOME",
       "Turning on extensions in GNOME's Extensions app"},
      {"user extensions off since GNOME Shell started", {true, false, kExtensionInitialized, true, false, off}, "none",
       "user extensions are turned off in GNOME", "\"GNOME on Xorg\" session works without them"},
      {"user extensions off, yet the extension still reports", {true, true, kExtensionEnabled, true, false, off}, "gnome", "reports", ""},
      {"user extensions off and the extension not installed", {true, false, unknown, false, false, off}, "none", "not installed",
       kGnomeExtensionUuid},
      {"user extensions off and the extension failed", {true, false, 3, true, false, off}, "none", "failed", "\"GNOME on Xorg\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeChoice choice = choose_probe({"wayland", "ubuntu:GNOME", true, true, false, c.gnome});
    expect_choice(choice, c.probe, c.remedy_mentions);
    EXPECT_NE(choice.reason.find(c.reason_mentions), std::string::npos) << choice.reason;
  }
  const ProbeChoice not_asked = choose_probe({"wayland", "GNOME", true, true, false, std::nullopt});
  EXPECT_EQ(not_asked.name, "none");
}

TEST(ProbeChoice, TheMadeProbeSaysWhatWasChosen) {
  const DesktopEntryNames naming({});
  const SessionLock lock;
  const auto probe = make_probe(naming, lock);
  EXPECT_EQ(probe->choice(), choose_probe(session_facts_from_environment()));
}

}  // namespace
}  // namespace hourloom
