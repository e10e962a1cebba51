#include "platform/linux/gtk_desktop.hpp"

#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "eventually.hpp"
#include "page_script.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "process_tree.hpp"
#include "test_page.hpp"
#include "x_display.hpp"

#include "core/app/window_layout.hpp"

namespace hourloom {
namespace {

using nlohmann::json;
using testing::eventually;
using namespace std::chrono_literals;

// The program's own window descriptions, so the test checks what ships.
WindowSpec main_spec() { return main_window_spec(); }
WindowSpec widget_spec() { return widget_window_spec(); }

// The program's stand-in: echoes each command and records the thread it ran on.
// Which commands run in the background is the page channel's rule, as in the program.
struct Handler {
  // The vector has no lock although some commands arrive on a background thread, so commands have
  // to be sent one at a time. The threading test does this by awaiting each answer before posting
  // the next command.
  Result<nlohmann::ordered_json> invoke(std::string_view command, const json& args) {
    threads.push_back(std::this_thread::get_id());
    // The error text reaches the page as the rejection of its promise, which the threading test
    // catches and compares.
    if (command == "fail") return fail("database is locked");
    return nlohmann::ordered_json{{"command", command}, {"args", args}};
  }
  // True leaves the closing to the program, so the window stays; false lets the window go. Only
  // main is kept, which the closing test relies on.
  bool close_requested(std::string_view label) {
    closes.emplace_back(label);
    return label == "main";
  }
  std::vector<std::thread::id> threads;
  std::vector<std::string> closes;
};

class GtkDesktopTest : public ::testing::Test {
 protected:
  // The delay is a parameter so that a derived fixture can shorten it; tests on this class run
  // with the program's own value.
  explicit GtkDesktopTest(std::chrono::milliseconds release_hidden_views_after = GtkDesktop::kReleaseHiddenViewsAfter)
      : desktop(testing::kTestPage, release_hidden_views_after) {
    desktop.set_program([this](std::string_view command, const json& args) { return handler.invoke(command, args); },
                        [this](std::string_view label) { return handler.close_requested(label); });
    // Quitting is only counted and ends no loop, so a test can go on using the desktop after
    // calling exit.
    desktop.set_quit([this] { ++quits; });
    desktop.attach_display();
  }

  // Waits up to five seconds, since a window appears in X some time after it is asked for.
  // Matching the process id as well as the title keeps a window of another process from being
  // taken for ours.
  std::optional<xcb_window_t> x_window(const std::string& title) {
    std::optional<xcb_window_t> found;
    // The assignment inside the condition keeps the last lookup, so after a timeout the result is
    // still empty and the caller's assertion reports it.
    eventually([&] { return (found = x.find_window(title, static_cast<std::uint32_t>(getpid()))).has_value(); }, std::chrono::seconds(5));
    return found;
  }

  // Looks once without waiting, and a missing window counts as not viewable. Callers that expect a
  // change wrap it in a wait.
  bool viewable(const std::string& title) {
    const auto window = x.find_window(title, static_cast<std::uint32_t>(getpid()));
    return window && x.viewable(*window);
  }

  // The body is run as a function that may await, so it has to return its value. A window that is
  // missing or holds no view gives an empty optional, which compares unequal to any json value;
  // polling conditions can therefore compare directly while a page is being released or loaded.
  std::optional<json> page(const std::string& label, const std::string& body) {
    WebWindow* window = desktop.find_window(label);
    if (window == nullptr || window->web_view() == nullptr) return std::nullopt;
    return testing::run_in_page(window->web_view(), body);
  }

  // Ready means the page's module has set its flag, not merely that a view exists. A window
  // without a page just keeps the wait going until it times out.
  bool page_ready(const std::string& label) {
    return eventually([&] { return page(label, "return window.moduleRan === true;") == json(true); });
  }

  // X stores the states as atom numbers, so each one is compared with the atoms of the three names
  // of interest. Other states are dropped, and the result follows the order of the property.
  std::vector<std::string> state_names(xcb_window_t window) {
    std::vector<std::string> names;
    for (const std::uint32_t atom : x.property32(window, "_NET_WM_STATE")) {
      for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        if (x.atom(name) == atom) names.emplace_back(name);
      }
    }
    return names;
  }

  // Tells a window that exists from one that also has a web view: after a release window_exists
  // stays true while this turns false.
  bool holds_page(const std::string& label) {
    WebWindow* window = desktop.find_window(label);
    return window != nullptr && window->web_view() != nullptr;
  }

  int web_engine_processes() { return testing::web_engine_processes(getpid()); }

  // Declared before the desktop, whose callbacks reach it through the fixture: members are
  // destroyed in reverse order, so the handler outlives the desktop.
  Handler handler;
  GtkDesktop desktop;
  testing::XDisplay x;
  int quits = 0;
};

TEST_F(GtkDesktopTest, MainWindowIsCreatedHiddenAndShownCentredAtItsSize) {
  ASSERT_TRUE(desktop.create_window(main_spec()));
  EXPECT_TRUE(desktop.window_exists("main"));
  // Labels are unique: a second window under a label in use is refused with an error, and the
  // first one stays.
  const auto again = desktop.create_window(main_spec());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "a window labelled main already exists");
  EXPECT_FALSE(holds_page("main")) << "a page nobody can see";
  EXPECT_FALSE(viewable("Hourloom"));

  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(desktop.focus_window("main"));
  ASSERT_TRUE(page_ready("main"));
  const auto window = x_window("Hourloom");
  ASSERT_TRUE(window);
  ASSERT_TRUE(eventually([&] { return x.viewable(*window); }));
  const auto geometry = x.geometry(*window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 1180);
  EXPECT_EQ(geometry->height, 760);
  // Centring on the 1920x1080 screen gives x = 370 and y = 160.
  EXPECT_EQ(geometry->x, (1920 - 1180) / 2);
  EXPECT_EQ(geometry->y, (1080 - 760) / 2);
  // WM_NORMAL_HINTS: flags, then x, y, width, height, min width, min height.
  const auto hints = x.property32(*window, "WM_NORMAL_HINTS");
  ASSERT_GE(hints.size(), 7u);
  // Bit 4 of the flags says that the minimum size fields are filled in; without it the 900 and 600
  // below would carry no meaning for a window manager.
  EXPECT_NE(hints[0] & (1u << 4), 0u) << "no minimum size";
  EXPECT_EQ(hints[5], 900u);
  EXPECT_EQ(hints[6], 600u);

  ASSERT_TRUE(desktop.hide_window("main"));
  EXPECT_TRUE(eventually([&] { return !x.viewable(*window); }));
  EXPECT_EQ(desktop.show_window("nothing").error().message, "no window labelled nothing");
}

TEST_F(GtkDesktopTest, WidgetIsAFramelessTransparentPillAboveOthersThatTakesNoFocus) {
  ASSERT_TRUE(desktop.create_window(widget_spec()));
  // The position is set while the window is still hidden; the geometry read after showing must
  // match it.
  ASSERT_TRUE(desktop.move_window("widget", 1600, 30));
  ASSERT_TRUE(desktop.show_window("widget"));
  ASSERT_TRUE(page_ready("widget"));
  const auto window = x_window("Hourloom widget");
  ASSERT_TRUE(window);
  ASSERT_TRUE(eventually([&] { return x.viewable(*window); }));

  EXPECT_EQ(x.depth(*window), 32) << "no alpha channel";
  EXPECT_THAT(state_names(*window), ::testing::IsSupersetOf({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}));
  const auto motif = x.property32(*window, "_MOTIF_WM_HINTS");  // flags, functions, decorations
  ASSERT_GE(motif.size(), 3u);
  // Bit 1 of the flags marks the decorations field as valid. Only with it set does the zero below
  // ask for a window without a frame.
  EXPECT_NE(motif[0] & 2u, 0u);
  EXPECT_EQ(motif[2], 0u) << "decorated";
  const auto wm_hints = x.property32(*window, "WM_HINTS");  // flags, input
  ASSERT_GE(wm_hints.size(), 2u);
  EXPECT_EQ(wm_hints[1], 0u) << "accepts focus";
  // The user cannot resize it: equal minimum and maximum sizes.
  const auto hints = x.property32(*window, "WM_NORMAL_HINTS");
  ASSERT_GE(hints.size(), 9u);
  // Bits 4 and 5 mark the minimum and the maximum size as present, and both have to be set, hence
  // the comparison with the whole mask rather than a test for nonzero.
  EXPECT_EQ(hints[0] & (3u << 4), 3u << 4);
  EXPECT_EQ(std::vector(hints.begin() + 5, hints.begin() + 9), (std::vector<std::uint32_t>{248, 44, 248, 44}));
  const auto geometry = x.geometry(*window);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(std::pair(geometry->x, geometry->y), std::pair(1600, 30));
  EXPECT_EQ(std::pair(geometry->width, geometry->height), std::pair(248, 44));

  // The page hears where the window is, in physical pixels.
  EXPECT_TRUE(eventually([&] {
    // Only the last move is compared, because the page may have heard of earlier positions first.
    // The check for an empty list has to come before back().
    const auto events = page("widget", "return events.filter((e) => e[0] === 'window://moved').map((e) => e[1]);");
    return events && !events->empty() && events->back() == json({{"x", 1600}, {"y", 30}});
  }));

  // The equal size limits bind the user, not the program. Growing must leave the top left corner
  // at 1600, 30, so the widget extends to the right and downwards.
  ASSERT_TRUE(desktop.set_window_size("widget", 280, 236));
  EXPECT_TRUE(eventually([&] {
    const auto size = x.geometry(*window);
    return size && size->width == 280 && size->height == 236 && size->x == 1600 && size->y == 30;
  }));
  ASSERT_TRUE(desktop.set_window_size("widget", 248, 44));
  EXPECT_TRUE(eventually([&] {
    const auto size = x.geometry(*window);
    return size && size->width == 248 && size->height == 44;
  }));
}

TEST_F(GtkDesktopTest, ClosingMainIsLeftToTheProgramWhileOtherWindowsClose) {
  ASSERT_TRUE(desktop.create_window(main_spec()));
  ASSERT_TRUE(desktop.create_window(widget_spec()));
  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(desktop.show_window("widget"));
  const auto main_window = x_window("Hourloom");
  const auto widget_window = x_window("Hourloom widget");
  ASSERT_TRUE(main_window && widget_window);

  x.request_close(*main_window);
  x.request_close(*widget_window);
  // Both requests must have been handled before the checks below mean anything: main still
  // existing proves nothing while its close request is on the way.
  ASSERT_TRUE(eventually([&] { return handler.closes.size() == 2 && !desktop.window_exists("widget"); }));
  EXPECT_TRUE(desktop.window_exists("main"));
  EXPECT_TRUE(x.viewable(*main_window));
  // A closed widget can be created again under its label.
  EXPECT_TRUE(desktop.create_window(widget_spec()));
}

TEST_F(GtkDesktopTest, EachPageKnowsItsWindowAndEventsReachBoth) {
  ASSERT_TRUE(desktop.create_window(main_spec()));
  ASSERT_TRUE(desktop.create_window(widget_spec()));
  ASSERT_TRUE(desktop.show_window("main") && desktop.show_window("widget"));
  ASSERT_TRUE(page_ready("main") && page_ready("widget"));
  EXPECT_EQ(page("main", "return window.__HOURLOOM__.label;"), json("main"));
  EXPECT_EQ(page("widget", "return window.__HOURLOOM__.label;"), json("widget"));
  desktop.emit("theme", "light");
  for (const char* label : {"main", "widget"}) {
    EXPECT_TRUE(eventually([&] { return page(label, "return events.some((e) => e[0] === 'theme' && e[1] === 'light');") == json(true); }))
        << label;
  }
}

// The main thread sits in join while the worker makes its calls, so a call that needed the main
// loop would hang the test instead of failing an expectation.
TEST_F(GtkDesktopTest, OtherThreadsNeverWaitForTheMainThread) {
  std::thread worker([&] {
    EXPECT_TRUE(desktop.create_window(widget_spec()));
    // The window has to be known at once to the thread that created it, although the main loop has
    // not yet had a turn.
    EXPECT_TRUE(desktop.window_exists("widget"));
    EXPECT_TRUE(desktop.show_window("widget"));
    desktop.emit("tracker://state", {{"status", "idle"}});
    EXPECT_EQ(desktop.monitors().size(), 1u);
    desktop.exit(3);
  });
  worker.join();  // the main loop has not run: nothing above waited for it
  ASSERT_TRUE(page_ready("widget"));
  EXPECT_TRUE(eventually([&] { return viewable("Hourloom widget"); }));
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(desktop.exit_code(), 3);
}

TEST_F(GtkDesktopTest, CommandsRunOnTheMainThreadButTheWidgetToggleInTheBackground) {
  ASSERT_TRUE(desktop.create_window(main_spec()));
  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(page_ready("main"));
  // The host asked for the stored theme to start the page; only the page's own commands count here.
  handler.threads.clear();
  EXPECT_EQ(page("main", "return await window.webkit.messageHandlers.hourloom.postMessage({cmd: 'day_summary', args: {from: 1}});"),
            json::parse(R"({"command":"day_summary","args":{"from":1}})"));
  EXPECT_EQ(page("main", "return await window.webkit.messageHandlers.hourloom.postMessage({cmd: 'get_settings'});"),
            json::parse(R"({"command":"get_settings","args":{}})"));
  EXPECT_EQ(page("main", "return await window.webkit.messageHandlers.hourloom.postMessage({cmd: 'set_widget_enabled', args: {enabled: true}});"),
            json::parse(R"({"command":"set_widget_enabled","args":{"enabled":true}})"));
  EXPECT_EQ(page("main", "return await window.webkit.messageHandlers.hourloom.postMessage({cmd: 'fail'}).catch((e) => e);"),
            json("database is locked"));
  // The entries follow the order of the posts above: day_summary, get_settings,
  // set_widget_enabled, fail. Only the third, at index 2, may come from another thread.
  ASSERT_EQ(handler.threads.size(), 4u);
  EXPECT_EQ(handler.threads[0], std::this_thread::get_id());
  EXPECT_EQ(handler.threads[1], std::this_thread::get_id());
  EXPECT_NE(handler.threads[2], std::this_thread::get_id());
  EXPECT_EQ(handler.threads[3], std::this_thread::get_id());
  // A drag request without a pressed button is a click: nothing happens, and it still answers.
  EXPECT_EQ(page("main", "return await window.webkit.messageHandlers.hourloom.postMessage({window: 'start_drag'});"), json(nullptr));
}

// A hidden window lets its page go after a delay, shortened here.
class HiddenWindowTest : public GtkDesktopTest {
 protected:
  static constexpr auto kDelay = 1500ms;
  HiddenWindowTest() : GtkDesktopTest(kDelay) {}

  // The condition never holds, so the wait lasts the full time with the main loop turning. A plain
  // sleep would stop the release timer and the page's messages from being served.
  void linger(std::chrono::milliseconds time) {
    eventually([] { return false; }, time);
  }
};

TEST_F(HiddenWindowTest, PageAndWebEngineLiveOnlyWhileAWindowCanBeSeen) {
  ASSERT_TRUE(desktop.create_window(main_spec()));
  linger(300ms);
  EXPECT_EQ(web_engine_processes(), 0) << "no page is shown yet";

  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(page_ready("main"));
  EXPECT_GE(web_engine_processes(), 1);
  // The mark lives in the page's global object, so it survives hiding and showing but is gone once
  // a new document loads.
  ASSERT_EQ(page("main", "window.kept = true; return true;"), json(true));

  // Hidden for less than the delay: the same page comes back.
  ASSERT_TRUE(desktop.hide_window("main"));
  linger(kDelay / 3);
  ASSERT_TRUE(desktop.show_window("main"));
  // Waits past the moment the earlier hide would have released the page: 500 ms hidden plus 1500
  // ms shown is 2000 ms, beyond the 1500 ms delay. A release that showing failed to cancel would
  // be noticed here.
  linger(kDelay);
  EXPECT_EQ(page("main", "return window.kept === true;"), json(true));

  // Hidden for longer: the page goes, and with no view left no process of the engine remains.
  ASSERT_TRUE(desktop.hide_window("main"));
  EXPECT_TRUE(eventually([&] { return !holds_page("main"); }, 5s));
  EXPECT_TRUE(eventually([&] { return web_engine_processes() == 0; }, 20s)) << testing::descendant_names(getpid()).size();

  // The next show loads the page afresh, in the same window.
  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(page_ready("main"));
  EXPECT_EQ(page("main", "return window.kept === undefined;"), json(true));
  EXPECT_EQ(page("main", "return window.__HOURLOOM__.label;"), json("main"));
}

TEST_F(HiddenWindowTest, EventsForALoadingPageWaitUntilItListens) {
  ASSERT_TRUE(desktop.create_window(main_spec()));
  // The tray's Settings entry: show, then navigate, long before the new page has loaded.
  ASSERT_TRUE(desktop.show_window("main"));
  desktop.emit("navigate", "dashboard");
  desktop.emit("tracker://state", {{"status", "idle"}});
  desktop.emit("navigate", "settings");
  ASSERT_TRUE(page_ready("main"));
  // The latest of each event, in the order they first came (the window's own moves aside).
  const std::string heard = "return events.filter((e) => e[0] !== 'window://moved');";
  EXPECT_TRUE(eventually([&] {
    const auto events = page("main", heard);
    return events && events->size() == 2;
  }));
  EXPECT_EQ(page("main", heard), json::parse(R"([["navigate","settings"],["tracker://state",{"status":"idle"}]])"));
  // A listening page hears every event.
  desktop.emit("theme", "dark");
  desktop.emit("theme", "light");
  // Two events remain from loading, and both themes are added although they share a name, which
  // makes four. Merging by name applies only while the page is not yet listening.
  EXPECT_TRUE(eventually([&] {
    const auto events = page("main", heard);
    return events && events->size() == 4 && events->back() == json::array({"theme", "light"});
  }));
}

TEST_F(HiddenWindowTest, TheWidgetKeepsItsPageAndPlaceWhileTheMainWindowLetsGo) {
  ASSERT_TRUE(desktop.create_window(widget_spec()));
  ASSERT_TRUE(desktop.move_window("widget", 1600, 30));
  ASSERT_TRUE(desktop.show_window("widget"));
  ASSERT_TRUE(desktop.create_window(main_spec()));
  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(page_ready("widget") && page_ready("main"));
  ASSERT_EQ(page("widget", "window.kept = true; return true;"), json(true));
  const auto widget = x_window("Hourloom widget");
  ASSERT_TRUE(widget);

  ASSERT_TRUE(desktop.hide_window("main"));
  ASSERT_TRUE(eventually([&] { return !holds_page("main"); }, 5s));
  // Gives the widget a further full delay after main has let go, so a release that wrongly spread
  // to it would have happened before the checks.
  linger(kDelay);
  EXPECT_EQ(page("widget", "return window.kept === true;"), json(true)) << "the widget's page was reloaded";
  EXPECT_GE(web_engine_processes(), 1);
  EXPECT_TRUE(x.viewable(*widget));

  ASSERT_TRUE(desktop.hide_window("widget"));
  EXPECT_TRUE(eventually([&] { return !holds_page("widget"); }, 5s));
  EXPECT_TRUE(eventually([&] { return web_engine_processes() == 0; }, 20s));

  ASSERT_TRUE(desktop.show_window("widget"));
  ASSERT_TRUE(page_ready("widget"));
  // The X window found before the release is used again here, so this also shows that only the
  // page was replaced and not the window.
  ASSERT_TRUE(eventually([&] { return x.viewable(*widget); }));
  const auto geometry = x.geometry(*widget);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(std::pair(geometry->x, geometry->y), std::pair(1600, 30));
  EXPECT_EQ(std::pair(geometry->width, geometry->height), std::pair(248, 44));
}

TEST_F(HiddenWindowTest, AWidgetWhosePageWasReleasedWhileOpenComesBackCollapsed) {
  ASSERT_TRUE(desktop.create_window(widget_spec()));
  ASSERT_TRUE(desktop.show_window("widget"));
  ASSERT_TRUE(page_ready("widget"));
  const auto widget = x_window("Hourloom widget");
  ASSERT_TRUE(widget);
  // A failed lookup gives 0 by 0, which matches none of the expected sizes, so the polling simply
  // goes on.
  const auto size = [&] {
    const auto geometry = x.geometry(*widget);
    return geometry ? std::pair(geometry->width, geometry->height) : std::pair(0, 0);
  };
  ASSERT_TRUE(desktop.set_window_size("widget", kWidgetExpandedWidth, kWidgetExpandedHeight));
  ASSERT_TRUE(eventually([&] { return size() == std::pair(280, 236); }));
  ASSERT_TRUE(desktop.hide_window("widget"));
  ASSERT_TRUE(eventually([&] { return !holds_page("widget"); }, 5s));
  ASSERT_TRUE(desktop.show_window("widget"));
  ASSERT_TRUE(page_ready("widget"));
  // Unlike the position in the previous test, an expanded size does not outlast the release:
  // 280x236 goes back to 248x44.
  EXPECT_TRUE(eventually([&] { return size() == std::pair(248, 44); })) << size().first << "x" << size().second;
}

TEST_F(HiddenWindowTest, ANewPageStartsFromTheViewStateItsWindowsLastPageTold) {
  ASSERT_TRUE(desktop.create_window(main_spec()));
  ASSERT_TRUE(desktop.create_window(widget_spec()));
  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(page_ready("main"));
  // The state is spliced in as JavaScript source, not JSON, so expressions such as repeat work. An
  // accepted state answers null, and a refusal becomes a string starting with 'refused: '.
  const auto tell = [&](const std::string& state) {
    return page("main", "return await window.webkit.messageHandlers.hourloom.postMessage({window: 'view_state', state: " +
                            state + "}).catch((e) => 'refused: ' + e);");
  };
  EXPECT_EQ(page("main", "return window.__HOURLOOM__.view === undefined;"), json(true));
  EXPECT_EQ(tell("{view: 'dashboard', day: '2026-12-01'}"), json(nullptr));
  EXPECT_EQ(tell("{view: 'analytics', range: 30}"), json(nullptr));
  // What a page cannot make the host keep: it is refused, and the last good state stays.
  EXPECT_EQ(tell("{pad: 'x'.repeat(3000)}"), json("refused: view state too large"));
  EXPECT_EQ(tell("'settings'"), json("refused: invalid view state"));
  // Markup and quotes inside strings are accepted as plain data. The next call replaces this
  // state, so the page after the release starts from analytics.
  EXPECT_EQ(tell("{view: '</script><script>window.injected = 1</script>', note: '\");window.injected=1;(\"'}"), json(nullptr));
  EXPECT_EQ(tell("{view: 'analytics', range: 30}"), json(nullptr));

  // Released after hiding: the next page starts where the last one was.
  ASSERT_TRUE(desktop.hide_window("main"));
  ASSERT_TRUE(eventually([&] { return !holds_page("main"); }, 5s));
  ASSERT_TRUE(desktop.show_window("main"));
  ASSERT_TRUE(page_ready("main"));
  EXPECT_EQ(page("main", "return window.__HOURLOOM__.view;"), json::parse(R"({"view":"analytics","range":30})"));
  EXPECT_EQ(page("main", "return window.__HOURLOOM__.label;"), json("main"));

  // Its web process ends: the page that loads again starts from the state told since.
  EXPECT_EQ(tell("{view: 'settings', scroll: 420}"), json(nullptr));
  ASSERT_EQ(page("main", "window.kept = true; return true;"), json(true));
  for (const pid_t process : testing::descendants_named(getpid(), "WebKitWebProc")) kill(process, SIGKILL);
  // Both conditions are needed: the missing mark rules out the old document, and the flag shows
  // that the new one has run its module. While no page can answer, the comparison is false and the
  // wait goes on.
  ASSERT_TRUE(eventually([&] { return page("main", "return window.moduleRan === true && window.kept === undefined;") == json(true); },
                         20s));
  EXPECT_EQ(page("main", "return window.__HOURLOOM__.view;"), json::parse(R"({"view":"settings","scroll":420})"));

  // Each window keeps its own: the widget's page was told nothing.
  ASSERT_TRUE(desktop.show_window("widget"));
  ASSERT_TRUE(page_ready("widget"));
  EXPECT_EQ(page("widget", "return window.__HOURLOOM__.view === undefined && window.injected === undefined;"), json(true));
}

TEST_F(GtkDesktopTest, MonitorsInPhysicalPixels) {
  const std::vector<Monitor> expected{{0, 0, 1920, 1080, 1.0}};
  EXPECT_EQ(desktop.monitors(), expected);
  EXPECT_EQ(desktop.primary_monitor(), expected[0]);
  std::vector<Monitor> seen_elsewhere;
  // The thread is joined within the same statement, so the vector is complete and no longer shared
  // when it is compared.
  std::thread([&] { seen_elsewhere = desktop.monitors(); }).join();
  EXPECT_EQ(seen_elsewhere, expected);
}

TEST_F(GtkDesktopTest, StartAtLoginEntryAndDataDirectoryFollowXdg) {
  const std::filesystem::path config = g_get_user_config_dir();
  const auto file = config / "autostart" / "org.hourloom.Hourloom.desktop";
  // Needs a configuration directory without an entry left from elsewhere, because the test creates
  // and removes the real file there.
  EXPECT_EQ(desktop.autostart_enabled(), false);
  ASSERT_TRUE(desktop.enable_autostart());
  EXPECT_EQ(desktop.autostart_enabled(), true);
  const auto entry = read_desktop_entry(file);
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->exec.size(), 2u);
  // Compares the files themselves rather than their paths, since /proc/self/exe is a link to the
  // running program.
  EXPECT_TRUE(std::filesystem::equivalent(entry->exec[0], "/proc/self/exe"));
  EXPECT_EQ(entry->exec[1], "--minimized");
  ASSERT_TRUE(desktop.disable_autostart());
  EXPECT_EQ(desktop.autostart_enabled(), false);
  EXPECT_FALSE(std::filesystem::exists(file));

  EXPECT_EQ(desktop.data_dir(), std::filesystem::path(g_get_user_data_dir()) / "org.hourloom.Hourloom");
}

}  // namespace
}  // namespace hourloom
