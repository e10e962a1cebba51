/*
 * Runs tables of made-up session facts through choose_probe and checks the probe it names, the
 * reason it gives and the remedy it offers. The facts are plain values, so these cases need no
 * desktop of the kind they describe. Both tables end in expect_choice, and the GNOME one also
 * checks the wording of the reason. A further table ties GNOME versions to extension uuids, and
 * the last test compares the choice of a probe really made with choose_probe's answer for the
 * environment the tests run in.
 */
#include "platform/linux/make_probe.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace hourloom {
namespace {

// A remedy is given exactly when no way in was found.
void expect_choice(const ProbeChoice& choice, const std::string& probe, const std::string& remedy_mentions) {
  EXPECT_EQ(choice.name, probe);
  // A reason is required for a probe that was found as well, not just for "none".
  EXPECT_FALSE(choice.reason.empty());
  // An empty expectation means no remedy at all, not any remedy. It needs its own branch because
  // find("") succeeds at 0 on every string, so a row that expects no remedy would pass with one.
  if (remedy_mentions.empty()) {
    EXPECT_EQ(choice.remedy, "");
  } else {
    EXPECT_NE(choice.remedy.find(remedy_mentions), std::string::npos) << choice.remedy;
  }
}

TEST(ProbeChoice, FollowsTheSessionAndNeverGuessesOnWayland) {
  struct Case {
    const char* name;
    // Filled by position: session type, desktop, Wayland display, X display, Sway socket, then
    // what GNOME Shell said. The three flags stand side by side, so swapping two still compiles
    // and only changes what the row tests.
    SessionFacts facts;
    std::string probe;
    std::string remedy_mentions;
  };
  // The rows pin which fact wins when several are present. An X display alone gives x11, but with
  // a Wayland display beside it the answer is "none", since XWayland provides an X display too. A
  // session type of "x11" outweighs a Sway socket.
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
    // The checks fail inside a shared helper, at the same place for every row, so the trace is
    // what tells which row it was.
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
  // Stands for a missing answer in two places: as the extension's state, when GNOME Shell gives
  // none, and as the version, when it does not say one.
  const std::optional<int> unknown;
  // Every fact named, so a new one cannot slip in unset.
  const auto facts = [](bool answers, bool reporting, std::optional<int> state, bool installed, bool enabled_now, bool user_extensions,
                        std::optional<int> version = 48, std::string error = "", std::string uuid = kGnomeExtensionUuid) {
    // A row must state the first six facts; version, error and uuid default to 48, none and
    // kGnomeExtensionUuid. The uuid is not derived from the version, so a row whose remedy should
    // name the legacy one has to pass it, as the row for 44 does.
    GnomeShellFacts gnome;
    gnome.shell_answers = answers;
    gnome.reporting = reporting;
    gnome.extension_state = state;
    gnome.installed = installed;
    gnome.enabled_now = enabled_now;
    gnome.user_extensions_enabled = user_extensions;
    gnome.shell_version = version;
    gnome.extension_error = std::move(error);
    gnome.uuid = std::move(uuid);
    return gnome;
  };
  // Names for the sixth argument, the switch for all user extensions, so that it stands out from
  // the plain flags before it.
  const bool on = true;
  const bool off = false;
  // Rows with the same state are told apart by the other facts. Out of date reads differently for
  // 51 (newer than declared), 42 (too old), 46 (declared, but the wrong form) and no version. The
  // switch being off is blamed only when nothing nearer explains the result: an extension that
  // reports, is not installed or failed to load keeps its own reason.
  const Case cases[] = {
      {"the extension reports", facts(true, true, kExtensionEnabled, true, false, on), "gnome", "reports", ""},
      {"on, its name not yet taken", facts(true, false, kExtensionEnabled, true, false, on), "gnome", "reports", ""},
      {"off, and turned on now", facts(true, false, kExtensionDisabled, true, true, on), "gnome", "has been turned on", ""},
      {"off, and turning it on refused", facts(true, false, kExtensionDisabled, true, false, on), "none", "refused", "the Hourloom extension in GNOME's Extensions app"},
      {"installed after GNOME Shell started", facts(true, false, unknown, true, false, on), "none", "has not loaded it", "sign out and sign in again"},
      {"not installed", facts(true, false, unknown, false, false, on, 48, "", kGnomeExtensionUuid), "none", "not installed", kGnomeExtensionUuid},
      {"failed to load, in GNOME's words",
       facts(true, false, kExtensionError, true, false, on, 48, "extensionModule.default is not a constructor"), "none",
       "failed to load: extensionModule.default is not a constructor", "\"GNOME on Xorg\""},
      {"failed to load, GNOME saying nothing", facts(true, false, kExtensionError, true, false, on, 48), "none",
       "failed to load: GNOME Shell gave no reason", "Signing out and in again"},
      // The case users meet first: a GNOME newer than any the extension declares.
      {"a newer GNOME than declared", facts(true, false, kExtensionOutOfDate, true, false, on, 51), "none",
       "Hourloom's GNOME extension does not declare GNOME 51 yet", "disable-extension-version-validation true"},
      {"a GNOME that does not say its version", facts(true, false, kExtensionOutOfDate, true, false, on, unknown), "none",
       "does not declare this GNOME yet", "An update of Hourloom"},
      {"an older GNOME than any declared", facts(true, false, kExtensionOutOfDate, true, false, on, 42), "none",
       "needs GNOME 43 or later, and this is GNOME 42", "\"GNOME on Xorg\""},
      {"a declared GNOME finding only the other form", facts(true, false, kExtensionOutOfDate, true, false, on, 46), "none",
       "does not declare GNOME 46", "Reinstalling Hourloom"},
      {"being turned on", facts(true, false, 8, true, false, on, 48), "none", "being turned on by GNOME Shell", "Signing out and in again"},
      {"GNOME Shell does not answer", facts(false, false, unknown, true, false, on), "none", "does not answer", "\"GNOME on Xorg\""},
      // GNOME's switch for all user extensions off: the extension stays off
      // whatever is asked, and only the user can turn the switch on.
      {"user extensions off", facts(true, false, kExtensionDisabled, true, false, off), "none", "user extensions are turned off in GNOME",
       "Turning on extensions in GNOME's Extensions app"},
      {"user extensions off since GNOME Shell started", facts(true, false, kExtensionInitialized, true, false, off), "none",
       "user extensions are turned off in GNOME", "\"GNOME on Xorg\" session works without them"},
      {"user extensions off, yet the extension still reports", facts(true, true, kExtensionEnabled, true, false, off), "gnome", "reports", ""},
      {"user extensions off and the extension not installed", facts(true, false, unknown, false, false, off, 44, "", kGnomeLegacyExtensionUuid),
       "none", "not installed", kGnomeLegacyExtensionUuid},
      {"user extensions off and the extension failed", facts(true, false, kExtensionError, true, false, off), "none", "failed to load",
       "\"GNOME on Xorg\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session stays GNOME on Wayland with an X display throughout; only GNOME Shell's facts
    // change from row to row.
    const ProbeChoice choice = choose_probe({"wayland", "ubuntu:GNOME", true, true, false, c.gnome});
    expect_choice(choice, c.probe, c.remedy_mentions);
    // The remedy cannot tell the causes apart, as several rows expect the same "GNOME on Xorg"
    // advice, so the reason is matched too.
    EXPECT_NE(choice.reason.find(c.reason_mentions), std::string::npos) << choice.reason;
  }
  // No facts from GNOME Shell at all, unlike the row where it was asked and did not answer: this
  // must still end in a choice.
  const ProbeChoice not_asked = choose_probe({"wayland", "GNOME", true, true, false, std::nullopt});
  EXPECT_EQ(not_asked.name, "none");
}

// Each GNOME loads one form of the extension: scripts before 45, modules since.
TEST(ProbeChoice, TheExtensionsFormFollowsGnomesVersion) {
  // 44 and 45 sit on either side of the change of form. An unknown version gets the newer form.
  const std::pair<std::optional<int>, std::string> cases[] = {
      {43, kGnomeLegacyExtensionUuid}, {44, kGnomeLegacyExtensionUuid}, {45, kGnomeExtensionUuid},
      {48, kGnomeExtensionUuid},       {51, kGnomeExtensionUuid},       {std::nullopt, kGnomeExtensionUuid},
  };
  // A failure on the row without a version prints 0.
  for (const auto& [version, uuid] : cases) EXPECT_EQ(gnome_extension_uuid(version), uuid) << version.value_or(0);
}

TEST(ProbeChoice, TheMadeProbeSaysWhatWasChosen) {
  const DesktopEntryNames naming({});
  // Declared before the probe made from them, so both are destroyed after it.
  const SessionLock lock;
  const auto probe = make_probe(naming, lock);
  // No probe is named outright, since the right answer depends on the session the tests run in.
  EXPECT_EQ(probe->choice(), choose_probe(session_facts_from_environment()));
}

}  // namespace
}  // namespace hourloom
