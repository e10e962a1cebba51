#include "platform/linux/make_probe.hpp"

#include <gtest/gtest.h>

namespace hourloom {
namespace {

TEST(ProbeChoice, FollowsTheSessionAndNeverGuessesOnWayland) {
  struct Case {
    const char* name;
    SessionFacts facts;
    std::string probe;
    std::string remedy_mentions;
  };
  const Case cases[] = {
      {"an X11 session", {"x11", "GNOME", false, true, false}, "x11", ""},
      {"no session type, only an X display", {"", "", false, true, false}, "x11", ""},
      {"no display at all: X11, which keeps trying", {"", "", false, false, false}, "x11", ""},
      {"a tty session under Xvfb", {"tty", "", false, true, false}, "x11", ""},
      {"Wayland by its display alone", {"", "", true, true, false}, "none", "an X11 session"},
      {"GNOME on Wayland, with XWayland", {"wayland", "ubuntu:GNOME", true, true, false}, "none", "\"GNOME on Xorg\""},
      {"Plasma on Wayland", {"wayland", "KDE", true, true, false}, "kde", ""},
      {"Sway, by its IPC socket", {"wayland", "sway", true, true, true}, "wlroots", ""},
      {"an X11 session where a Sway socket is left over", {"x11", "", false, true, true}, "x11", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeChoice choice = choose_probe(c.facts);
    EXPECT_EQ(choice.name, c.probe);
    EXPECT_FALSE(choice.reason.empty());
    if (c.remedy_mentions.empty()) {
      EXPECT_EQ(choice.remedy, "");
    } else {
      EXPECT_NE(choice.remedy.find(c.remedy_mentions), std::string::npos) << choice.remedy;
    }
  }
}

TEST(ProbeChoice, TheMadeProbeSaysWhatWasChosen) {
  const DesktopEntryNames naming({});
  const SessionLock lock;
  const auto probe = make_probe(naming, lock);
  EXPECT_EQ(probe->choice(), choose_probe(session_facts_from_environment()));
}

}  // namespace
}  // namespace hourloom
