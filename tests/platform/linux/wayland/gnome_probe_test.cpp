// The probe on a real headless GNOME Shell (run_in_gnome.sh starts it on the
// test's private session bus with our extension turned on), with real Wayland
// clients in front.
#include "platform/linux/gnome_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "child_process.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/database.hpp"
#include "core/storage/settings.hpp"
#include "eventually.hpp"
#include "headless/temp_dir.hpp"
#include "platform/linux/make_probe.hpp"
#include "recorded_day.hpp"
#include "wayland_clients.hpp"

namespace hourloom {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFocusName = kShellFocusName;
constexpr const char* kFocusPath = kShellFocusPath;
constexpr const char* kFocusInterface = kShellFocusInterface;

bool long_tier() {
  const char* value = std::getenv("HOURLOOM_TEST_LONG");
  return value != nullptr && std::string(value) == "1";
}

GDBusConnection* session_bus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

// The form of our extension that this GNOME Shell runs (both are installed).
std::string running_form() {
  GDBusConnection* bus = session_bus();
  const std::string uuid = gnome_extension_uuid(gnome_shell_version(bus));
  g_object_unref(bus);
  return uuid;
}

// Asks GNOME Shell's extensions interface, as a user's Extensions app would.
bool extensions_call(const char* method, const std::string& uuid) {
  GDBusConnection* bus = session_bus();
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", method,
                                                g_variant_new("(s)", uuid.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean done = FALSE;
  g_variant_get(reply, "(b)", &done);
  g_variant_unref(reply);
  return done != FALSE;
}

ProbeChoice choice_on_gnome(const GnomeShellFacts& gnome) {
  SessionFacts facts{"wayland", "GNOME", true, false, false, gnome};
  return choose_probe(facts);
}

class GnomeProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (name != "KeepsEveryProbesRules" && !long_tier()) GTEST_SKIP() << "long tier: HOURLOOM_TEST_LONG=1";
    if (std::getenv("HOURLOOM_GNOME_SHELL_PID") == nullptr) GTEST_SKIP() << "no GNOME Shell: run under run_in_gnome.sh";
    probe = std::make_unique<GnomeProbe>(naming, lock);
    ASSERT_TRUE(testing::eventually([&] { return probe->reporting(); })) << "the extension never answered";
  }

  // Waits until the probe sees `executable` in front (or nothing, when empty).
  bool in_front(const std::string& executable) {
    return testing::eventually([&] {
      names.clear();
      const auto app = probe->read_foreground_app(names);
      return executable.empty() ? !app.has_value() : app && app->executable_path == executable;
    });
  }
  // GNOME Shell gives the focus to a new window; bringing one back to the front is opening it again.
  void focus(const std::string& name) {
    ASSERT_TRUE(desktop.open(name));
    ASSERT_TRUE(in_front(desktop.executable(name))) << name << " never came to the front";
  }

  struct ProgramRun {
    std::string error_output;
    std::vector<std::string> executables;  // the applications it recorded
  };
  // Runs the real program as a user's GNOME on Wayland session starts it,
  // with tracking consented, for a few ticks.
  ProgramRun run_program() {
    ProgramRun run;
    const fs::path data = dir.path() / "data";
    {
      auto db = open_database(data / "org.hourloom.Hourloom");
      EXPECT_TRUE(db) << db.error().message;
      if (!db || !set_setting(*db, "tracking_consented", "1")) return run;
    }
    testing::ChildProcess program({HOURLOOM_EXECUTABLE, "--minimized"},
                                  {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_DATA_HOME", data.string()}});
    EXPECT_TRUE(testing::eventually([&] { return program.error_output().find("foreground probe") != std::string::npos; }))
        << program.error_output();
    // The tracker's first tick opens the session; quitting closes it.
    testing::eventually([] { return false; }, std::chrono::seconds(3));
    program.stop();
    EXPECT_EQ(program.wait_exit(), 0) << program.error_output();
    run.error_output = program.error_output();
    auto db = open_database(data / "org.hourloom.Hourloom");
    EXPECT_TRUE(db) << db.error().message;
    if (!db) return run;
    const auto apps = list_applications(*db);
    EXPECT_TRUE(apps);
    if (apps) {
      for (const auto& app : *apps) run.executables.push_back(app.executable_path);
    }
    return run;
  }

  hourloom::testing::TempDir dir;
  DesktopEntryNames naming{{dir.path() / "applications"}};
  SessionLock lock;
  std::unique_ptr<GnomeProbe> probe;
  testing::WaylandClients desktop{dir.path()};
  DisplayNameCache names;
};

TEST_F(GnomeProbeTest, KeepsEveryProbesRules) {
  testing::WaylandStage stage(*probe, desktop);
  EXPECT_EQ(testing::check_probe_rules(stage), std::vector<std::string>{"an unreadable process is the protected application"});
}

TEST_F(GnomeProbeTest, TwoClientsBroughtToTheFrontInTurnAreTwoSessions) {
  testing::RecordedDay day(*probe);
  focus("first-client");
  day.ticks(5);
  focus("second-client");
  day.ticks(3);
  focus("first-client");
  day.ticks(2);
  day.finish();
  EXPECT_EQ(day.sessions(), (std::vector<testing::RecordedSession>{
                                {desktop.executable("first-client"), 0, 5},
                                {desktop.executable("second-client"), 5, 8},
                                {desktop.executable("first-client"), 8, 10},
                            }));
}

TEST_F(GnomeProbeTest, TheScriptedDayIsTheSameAsOnEveryDesktop) {
  EXPECT_EQ(testing::record_scripted_day(*probe, [&](const std::string& name) { focus(name); }), testing::reference_scripted_day());
}

TEST_F(GnomeProbeTest, AFullScreenClientHidesTheWidget) {
  focus("plain-client");
  testing::check_full_screen_hides_the_widget(*probe, desktop);
}

// Mutter says when the user has been idle for a step; the time since then is
// counted on, and input (here Mutter's debugging reset) starts again from zero.
TEST_F(GnomeProbeTest, IdleTimeFromMutter) {
  const auto reset_idle_time = [] {
    GDBusConnection* bus = session_bus();
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                                  "org.gnome.Mutter.IdleMonitor", "ResetIdletime", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  5000, nullptr, nullptr);
    g_object_unref(bus);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  };
  reset_idle_time();
  EXPECT_TRUE(testing::eventually([&] { return probe->idle_milliseconds() == 0; }, std::chrono::seconds(5)));
  EXPECT_TRUE(testing::eventually([&] { return probe->idle_milliseconds() >= MutterIdle::kStepMs + 300; }, std::chrono::seconds(10)));
  reset_idle_time();
  EXPECT_TRUE(testing::eventually([&] { return probe->idle_milliseconds() == 0; }, std::chrono::seconds(5)));
}

// Anyone on the bus can send the extension's signal, and can take its name
// while the extension is off; neither is believed.
TEST_F(GnomeProbeTest, OnlyGnomeShellIsBelieved) {
  focus("plain-client");
  const std::string plain = desktop.executable("plain-client");
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(address, nullptr);
  GDBusConnection* forger = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  ASSERT_NE(forger, nullptr);
  const auto forge = [&] {
    g_dbus_connection_emit_signal(forger, nullptr, kFocusPath, kFocusInterface, "FocusChanged",
                                  g_variant_new("(ubs)", static_cast<guint32>(::getpid()), TRUE, "forged"), nullptr);
    g_dbus_connection_flush_sync(forger, nullptr, nullptr);
  };

  forge();
  testing::eventually([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_TRUE(in_front(plain)) << "a forged signal changed the window in front";
  EXPECT_FALSE(probe->foreground_covers_monitor());

  ASSERT_TRUE(extensions_call("DisableExtension", running_form()));
  EXPECT_TRUE(in_front(""));
  const guint owned = g_bus_own_name_on_connection(forger, kFocusName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  testing::eventually([] { return false; }, std::chrono::milliseconds(500));
  forge();
  testing::eventually([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_TRUE(in_front("")) << "a name not owned by GNOME Shell is not believed";
  EXPECT_FALSE(probe->reporting());
  g_bus_unown_name(owned);
  g_object_unref(forger);

  ASSERT_TRUE(extensions_call("EnableExtension", running_form()));
  EXPECT_TRUE(testing::eventually([&] { return probe->reporting(); }));
  EXPECT_TRUE(in_front(plain));
}

// At start the program finds the extension, turns it on when it is off, and
// says plainly what is missing otherwise.
TEST_F(GnomeProbeTest, TheExtensionIsFoundTurnedOnOrExplained) {
  GDBusConnection* bus = session_bus();
  const GnomeShellFacts running = prepare_gnome_shell(bus);
  EXPECT_TRUE(running.reporting);
  EXPECT_EQ(running.extension_state, kExtensionEnabled);
  EXPECT_EQ(choice_on_gnome(running).name, "gnome");

  ASSERT_TRUE(extensions_call("DisableExtension", running_form()));
  EXPECT_TRUE(testing::eventually([&] { return !probe->reporting(); }));
  const GnomeShellFacts off = prepare_gnome_shell(bus);
  EXPECT_TRUE(off.enabled_now);
  EXPECT_EQ(choice_on_gnome(off).name, "gnome");
  EXPECT_TRUE(testing::eventually([&] { return probe->reporting(); })) << "turned on again, it reports again";

  // Without our extension running, for extensions GNOME Shell does not know.
  ASSERT_TRUE(extensions_call("DisableExtension", running_form()));
  EXPECT_TRUE(testing::eventually([&] { return !probe->reporting(); }));
  const GnomeShellFacts missing = prepare_gnome_shell(bus, "hourloom-missing@hourloom.org");
  EXPECT_TRUE(missing.shell_answers);
  EXPECT_EQ(missing.extension_state, std::nullopt);
  EXPECT_FALSE(missing.installed);
  EXPECT_EQ(choice_on_gnome(missing).name, "none");

  // Installed after GNOME Shell started: seen only after signing in again.
  const char* late = "hourloom-late@hourloom.org";
  const fs::path extensions = fs::path(g_get_user_data_dir()) / "gnome-shell" / "extensions";
  fs::copy(extensions / running_form(), extensions / late, fs::copy_options::recursive);
  const GnomeShellFacts installed_late = prepare_gnome_shell(bus, late);
  EXPECT_EQ(installed_late.extension_state, std::nullopt);
  EXPECT_TRUE(installed_late.installed);
  const ProbeChoice choice = choice_on_gnome(installed_late);
  EXPECT_EQ(choice.name, "none");
  EXPECT_THAT(choice.remedy, ::testing::HasSubstr("sign out and sign in again"));
  fs::remove_all(extensions / late);

  // The other form is installed beside it and refused for its version, in words.
  const std::optional<int> version = gnome_shell_version(bus);
  ASSERT_TRUE(version);
  const std::string other = running_form() == kGnomeExtensionUuid ? kGnomeLegacyExtensionUuid : kGnomeExtensionUuid;
  const GnomeShellFacts refused = prepare_gnome_shell(bus, other);
  EXPECT_EQ(refused.extension_state, kExtensionOutOfDate);
  EXPECT_THAT(choice_on_gnome(refused).reason, ::testing::HasSubstr("does not declare GNOME " + std::to_string(*version)));
  g_object_unref(bus);
}

// GNOME Shell ending (a crash, the session ending) leaves nothing in front,
// not the last window it reported, and nothing is recorded.
TEST_F(GnomeProbeTest, WhenGnomeShellIsGoneNothingIsInFront) {
  focus("plain-client");
  testing::RecordedDay day(*probe);
  day.ticks(2);
  ASSERT_EQ(::kill(static_cast<pid_t>(std::atoi(std::getenv("HOURLOOM_GNOME_SHELL_PID"))), SIGTERM), 0);
  EXPECT_TRUE(testing::eventually([&] { return !probe->reporting(); }));
  EXPECT_TRUE(in_front(""));
  EXPECT_FALSE(probe->foreground_covers_monitor());
  day.ticks(3);
  day.finish();
  EXPECT_EQ(day.sessions(), (std::vector<testing::RecordedSession>{{desktop.executable("plain-client"), 0, 2}}));
}

// The real program, started as a user's session starts it on GNOME on
// Wayland, records the Wayland window in front through the extension.
TEST_F(GnomeProbeTest, TheProgramRecordsTheWindowInFront) {
  focus("plain-client");
  const ProgramRun run = run_program();
  EXPECT_THAT(run.error_output, ::testing::HasSubstr("foreground probe gnome"));
  EXPECT_THAT(run.executables, ::testing::ElementsAre(desktop.executable("plain-client")));
}

// GNOME's switch for all user extensions, turned off in this test's private
// session: the extension stops, GNOME Shell would accept turning it on and
// still leave it off, and the program says why it records nothing, leaving
// the user's switch as it was.
TEST_F(GnomeProbeTest, WithUserExtensionsTurnedOffTheProgramSaysSo) {
  focus("plain-client");
  GSettings* shell_settings = g_settings_new("org.gnome.shell");
  const auto set_user_extensions_off = [&](bool off) {
    ASSERT_TRUE(g_settings_set_boolean(shell_settings, "disable-user-extensions", off ? TRUE : FALSE));
    g_settings_sync();
  };
  set_user_extensions_off(true);
  EXPECT_TRUE(testing::eventually([&] { return !probe->reporting(); })) << "the extension kept running";

  GDBusConnection* bus = session_bus();
  const GnomeShellFacts facts = prepare_gnome_shell(bus);
  g_object_unref(bus);
  EXPECT_FALSE(facts.user_extensions_enabled);
  EXPECT_FALSE(facts.reporting);
  EXPECT_FALSE(facts.enabled_now);
  EXPECT_THAT(facts.extension_state, ::testing::AnyOf(kExtensionDisabled, kExtensionInitialized));

  const ProgramRun run = run_program();
  EXPECT_THAT(run.error_output, ::testing::HasSubstr("foreground probe none (GNOME on Wayland: user extensions are turned off in GNOME)"));
  EXPECT_THAT(run.executables, ::testing::IsEmpty());
  EXPECT_TRUE(g_settings_get_boolean(shell_settings, "disable-user-extensions")) << "the user's switch was turned on";
  EXPECT_FALSE(probe->reporting());

  set_user_extensions_off(false);
  EXPECT_TRUE(testing::eventually([&] { return probe->reporting(); })) << "with the switch on again, the extension reports";
  g_object_unref(shell_settings);
}

}  // namespace
}  // namespace hourloom
