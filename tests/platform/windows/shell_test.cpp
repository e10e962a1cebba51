/*
 * Runs the whole Windows shell on its own thread and checks it from outside, as the system,
 * Explorer, a page and the user would act on it. Tests send window messages, tray callbacks and
 * page messages, then read windows, menus, view records and the database. State that belongs to
 * the UI thread is read through on_ui, and effects that arrive later are awaited with eventually.
 * Explorer's notification area and the monitors can be replaced by functions, and time and the
 * foreground program are set by hand.
 */
#include "platform/windows/shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dwmapi.h>

#include <nlohmann/json.hpp>

#include "core/app/tray.hpp"
#include "core/app/window_layout.hpp"
#include "core/storage/sessions.hpp"
#include "core/storage/settings.hpp"
#include "core/text_utf16.hpp"
#include "running_shell.hpp"

namespace hourloom::win32 {
namespace {

using nlohmann::json;
using testing::RunningShell;
using testing::ShellSetup;
using testing::ViewRecord;

std::vector<std::string> menu_texts(HMENU menu) {
  std::vector<std::string> texts;
  for (int i = 0, count = GetMenuItemCount(menu); i < count; ++i) {
    wchar_t text[128] = {};
    // Read by position because separators have no text to find them by; they come out as empty
    // strings in the list.
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    texts.push_back(utf16_to_utf8(text));
  }
  return texts;
}

ShellSetup setup(std::vector<std::string> args = {}) {
  ShellSetup made;
  made.args = std::move(args);
  return made;
}

ShellSetup releasing_after(std::chrono::milliseconds delay) {
  ShellSetup made;
  made.release_after = delay;
  return made;
}

bool visible(HWND window) { return window != nullptr && IsWindowVisible(window) != 0; }

// The answer the host posted to a page for one request, parsed; null if none yet.
json answer_to(const ViewRecord& view, int id) {
  for (const std::string& posted : view.posted) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which is_object
    // then rejects.
    const json message = json::parse(posted, nullptr, false);
    // A message without an id compares as null, which equals no request number.
    if (message.is_object() && message.value("id", json()) == id) return message;
  }
  return nullptr;
}

// The events a page received, in order, as the dispatch scripts name them.
std::vector<std::string> dispatched(const ViewRecord& view) {
  std::vector<std::string> events;
  for (const std::string& script : view.scripts) {
    const auto start = script.find("host.dispatch(");
    if (start == std::string::npos) continue;
    // 14 is the length of the opening searched for. From host.dispatch("theme", "dark"); }) this
    // cuts the arguments "theme", "dark", ending at the last closing sequence so that one inside
    // the data does not cut it short.
    events.push_back(script.substr(start + 14, script.rfind("); })") - start - 14));
  }
  return events;
}

// The view state a start script hands its page; null when it hands none.
json start_view_state(const std::string& script) {
  const std::string opening = "Object.assign(window.__HOURLOOM__ || {}, ";
  const auto start = script.find(opening);
  // Searched from the end, as the state itself may contain the same two characters inside a
  // string.
  const auto end = script.rfind(");");
  if (start == std::string::npos || end == std::string::npos) return nullptr;
  const json host = json::parse(script.substr(start + opening.size(), end - start - opening.size()), nullptr, false);
  return host.is_object() ? host.value("view", json()) : json();
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::can_create_windows()) GTEST_SKIP() << "no display for top-level windows";
  }

  void consent(RunningShell& shell) {
    // Goes through the same command a page would use. The assertion ends only this helper, so a
    // caller carries on after a failure.
    ASSERT_TRUE(shell.on_ui([&] { return shell.app().invoke("set_tracking_consent", json{{"consented", true}}).has_value(); }));
  }

  // A menu click as the system delivers it after TrackPopupMenu: WM_COMMAND to the tray's window.
  void click_menu(RunningShell& shell, const char* item) {
    // Window and command id are fetched in one task on the UI thread, which owns the menu.
    const auto [owner, id] = shell.on_ui([&] { return std::pair(shell.desktop().ui_thread().window(), shell.desktop().tray()->command_id(item)); });
    ASSERT_NE(id, 0u) << item;
    // SendMessageW returns when the window procedure has handled the click. Work that the handler
    // passes on may still be under way, so callers wait for its effects.
    SendMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }
};

TEST_F(ShellTest, StartsWithTheMainWindowShownItsPageLabelledAndTheTrayBuilt) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  // An ASSERT inside this lambda leaves just the lambda; here nothing follows it that relies on
  // the result.
  shell.on_ui([&] {
    HWND main = shell.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(visible(main));
    wchar_t title[64] = {};
    GetWindowTextW(main, title, 64);
    EXPECT_STREQ(title, L"Hourloom");
    RECT client{};
    GetClientRect(main, &client);
    const UINT dpi = GetDpiForWindow(main);
    // The layout size is in units of 1/96 inch and applies to the client area: at 144 DPI, 1180 x
    // 760 becomes 1770 x 1140 pixels.
    EXPECT_EQ(client.right, MulDiv(1180, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(760, static_cast<int>(dpi), 96));
    MINMAXINFO limits{};
    SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // The minimum of 900 x 600 is for the client area too, while WM_GETMINMAXINFO speaks of the
    // outer window. The frame is therefore added with the window's own styles and DPI before
    // comparing.
    RECT least{0, 0, MulDiv(900, static_cast<int>(dpi), 96), MulDiv(600, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&least, static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE)), dpi);
    EXPECT_EQ(limits.ptMinTrackSize.x, least.right - least.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, least.bottom - least.top);
    const auto view = shell.view("main");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->visible);
    EXPECT_NE(view->setup.init_script.find(R"("label":"main")"), std::string::npos) << view->setup.init_script;
    EXPECT_NE(view->setup.init_script.find(R"("platform":"windows")"), std::string::npos);
    EXPECT_EQ(view->setup.background, page_background(ColorScheme::system, false));

    NotifyIcon* tray = shell.desktop().tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(utf16_to_utf8(tray->tooltip()), "Hourloom \u00b7 tracking off");
    EXPECT_EQ(menu_texts(tray->menu()), (std::vector<std::string>{"Open Hourloom", "Pause tracking", "Show widget", "Project",
                                                                 "", "Settings", "", "Quit Hourloom"}));
    // An empty text alone could be a nameless item, so the flag confirms that the entry is a
    // separator.
    EXPECT_EQ(GetMenuState(tray->menu(), 4, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(menu_texts(GetSubMenu(tray->menu(), 3)), (std::vector<std::string>{"No project"}));
    EXPECT_TRUE(tray->added());
  });
}

// The notification area as Explorer keeps it: the icons it shows, an add
// of one already there refused, a modify of one not there refused. An add
// may also "time out": Shell_NotifyIcon reports a failure though the icon
// landed.
struct Balloon {
  UINT icon_id = 0;
  std::wstring title;
  std::wstring body;
  DWORD info_flags = 0;
};

struct RecordingTaskbar {
  // The shell calls in on its UI thread while the test reads and restarts the taskbar from
  // another, so each access below takes the lock.
  std::mutex mutex;
  bool icon = false;
  std::wstring tip;
  int adds_timing_out = 0;
  int deletes = 0;
  std::vector<Balloon> balloons;

  NotifyArea area() {
    NotifyArea made;
    // Retries start after 5 ms, which keeps tests that depend on a later try short.
    made.first_retry = std::chrono::milliseconds(5);
    // The function keeps a plain pointer to this object, so the taskbar must outlive the shell.
    // The tests create it before the shell for that reason.
    made.call = [this](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
      std::lock_guard lock(mutex);
      switch (message) {
        case NIM_ADD:
          if (icon) return FALSE;
          icon = true;
          tip = data->szTip;
          // Checked after the icon and tip are stored: a timed-out add reports failure with the
          // icon already in place, and the next add is then refused as a duplicate.
          if (adds_timing_out > 0) {
            --adds_timing_out;
            return FALSE;
          }
          return TRUE;
        case NIM_MODIFY:
          if (!icon) return FALSE;
          if ((data->uFlags & NIF_TIP) != 0) tip = data->szTip;
          // The texts are copied out, since the structure belongs to the caller and is good for
          // this call only.
          if ((data->uFlags & NIF_INFO) != 0) balloons.push_back({data->uID, data->szInfoTitle, data->szInfo, data->dwInfoFlags});
          return TRUE;
        case NIM_DELETE:
          ++deletes;
          // The first delete finds the icon and succeeds; another without a new add reports
          // failure.
          return std::exchange(icon, false) ? TRUE : FALSE;
        default:
          // Other messages, such as the one that sets the callback version, succeed only for an
          // icon that is there.
          return icon ? TRUE : FALSE;
      }
    };
    return made;
  }
  // Explorer restarts: every icon is gone.
  void restart() {
    std::lock_guard lock(mutex);
    icon = false;
    tip.clear();
  }
  std::optional<std::string> shown_tip() {
    std::lock_guard lock(mutex);
    // No icon gives nullopt, which keeps it apart from an icon with an empty tip.
    return icon ? std::optional(utf16_to_utf8(tip)) : std::nullopt;
  }
  std::vector<Balloon> shown_balloons() {
    std::lock_guard lock(mutex);
    return balloons;
  }
};

TEST_F(ShellTest, TheTrayIconComesBackWhenTheTaskbarDoes) {
  auto taskbar = std::make_shared<RecordingTaskbar>();
  ShellSetup with_taskbar = setup({"--minimized"});
  with_taskbar.notify_area = taskbar->area();
  RunningShell shell(with_taskbar);
  ASSERT_TRUE(shell.started());
  consent(shell);
  click_menu(shell, kPauseItem);
  // The tip is changed to something other than the start-up text first; otherwise an icon added
  // again with stale text would look right.
  ASSERT_TRUE(shell.eventually([&] { return taskbar->shown_tip() == "Hourloom \u00b7 paused"; }));
  taskbar->restart();
  const HWND owner = shell.on_ui([&] { return shell.desktop().ui_thread().window(); });
  // Explorer broadcasts it to top-level windows once it is back.
  SendMessageW(owner, UiThread::taskbar_created_message(), 0, 0);
  // Needs no wait: the broadcast is handled within SendMessageW, and the icon must be back by then
  // with its current tip.
  EXPECT_EQ(taskbar->shown_tip(), "Hourloom \u00b7 paused");
  shell.on_ui([&] {
    NotifyIcon* tray = shell.desktop().tray();
    EXPECT_TRUE(tray->added());
    EXPECT_EQ(menu_texts(tray->menu())[1], "Resume tracking");
  });
  // Also sent when only the taskbar's DPI changed, with the icon still there.
  SendMessageW(owner, UiThread::taskbar_created_message(), 0, 0);
  // This time the taskbar refuses the add because the icon exists, and the tray has to go on with
  // the icon it has.
  EXPECT_EQ(taskbar->shown_tip(), "Hourloom \u00b7 paused");
}

// An add that timed out but landed leaves an icon that refuses every later
// add: the icon is found there by a modify, kept up to date and deleted at
// the end; the program started hidden is not shown for want of an icon.
TEST_F(ShellTest, ATrayIconWhoseAddTimedOutButLandedCountsAsAdded) {
  auto taskbar = std::make_shared<RecordingTaskbar>();
  taskbar->adds_timing_out = 1;
  ShellSetup with_taskbar = setup({"--minimized"});
  with_taskbar.notify_area = taskbar->area();
  {
    RunningShell shell(with_taskbar);
    ASSERT_TRUE(shell.started());
    shell.on_ui([&] { EXPECT_TRUE(shell.desktop().tray()->added()); });
    consent(shell);
    click_menu(shell, kPauseItem);
    // The tip can change only through a modify, so this shows that the tray goes on updating an
    // icon whose add was reported as failed.
    EXPECT_TRUE(shell.eventually([&] { return taskbar->shown_tip() == "Hourloom \u00b7 paused"; }));
    shell.on_ui([&] { EXPECT_FALSE(visible(shell.window("main"))); });
  }
  EXPECT_EQ(taskbar->shown_tip(), std::nullopt) << "a ghost icon stays after the end";
}

// Windows 10 and later show the icon's balloon as a toast in the action
// centre. It has no buttons: its click (NIN_BALLOONUSERCLICK, in the low word
// of the callback's lParam under NOTIFYICON_VERSION_4, the icon's id in the
// high word) is the body's, and a balloon that times out or is closed
// (NIN_BALLOONTIMEOUT) answers nothing.
TEST_F(ShellTest, ANotificationIsTheTrayIconsBalloonAndOnlyItsClickComesBack) {
  auto taskbar = std::make_shared<RecordingTaskbar>();
  ShellSetup with_taskbar = setup({"--minimized"});
  with_taskbar.notify_area = taskbar->area();
  RunningShell shell(with_taskbar);
  ASSERT_TRUE(shell.started());
  // A balloon is sent as a change to the icon, so the icon has to be there first.
  ASSERT_TRUE(shell.eventually([&] { return shell.desktop().tray()->added(); }));
  const HWND owner = shell.on_ui([&] { return shell.desktop().ui_thread().window(); });
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> heard;  // the action, and whether on the UI thread
  // The handler notes its thread as well as the action. The lock is needed because the test reads
  // the list from its own thread.
  shell.desktop().set_notification_handler([&](std::string_view action) {
    std::lock_guard lock(mutex);
    heard.emplace_back(action, shell.desktop().ui_thread().is_current());
  });
  const auto heard_now = [&] {
    std::lock_guard lock(mutex);
    return heard;
  };
  // The buttons are handed over although a balloon cannot show them; the click must still come
  // back with an empty action and not as one of these.
  const std::vector<NotificationAction> actions = {{"meeting", "Meeting"}, {"dismiss", "Don't count it"}};

  const struct {
    const char* name;
    std::string title;
    std::string body;
    std::wstring shown_title;  // the fields are fixed arrays of 64 and 256 characters
    std::wstring shown_body;
  } cases[] = {
      {"the away question", "Hourloom", "You were away 10:05\u201310:47. What were you doing?", L"Hourloom",
       L"You were away 10:05\u201310:47. What were you doing?"},
      {"texts longer than the fields", std::string(80, 'T'), std::string(300, 'b'), std::wstring(63, L'T'),
       std::wstring(255, L'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list keeps growing from case to case, so the new balloon is recognised by the count
    // going up by one.
    const std::size_t before = taskbar->shown_balloons().size();
    shell.desktop().notify(c.title, c.body, actions);
    ASSERT_TRUE(shell.eventually([&] { return taskbar->shown_balloons().size() == before + 1; }));
    const Balloon balloon = taskbar->shown_balloons().back();
    EXPECT_EQ(balloon.title, c.shown_title);
    EXPECT_EQ(balloon.body, c.shown_body);
    // The mask picks out the icon kind and leaves other flags, such as sound, free to vary.
    EXPECT_EQ(balloon.info_flags & NIIF_ICON_MASK, static_cast<DWORD>(NIIF_INFO));

    SendMessageW(owner, NotifyIcon::kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONTIMEOUT, balloon.icon_id));
    // An empty task gives the UI thread a turn, so an answer it had queued gets a chance to arrive
    // before the list is checked for emptiness.
    shell.on_ui([] {});
    EXPECT_TRUE(heard_now().empty()) << "a balloon that timed out answered";
    SendMessageW(owner, NotifyIcon::kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, balloon.icon_id));
    ASSERT_TRUE(shell.eventually([&] { return !heard_now().empty(); }));
    shell.on_ui([] {});
    // One entry exactly: a single click must not be reported twice, and it must be reported on the
    // UI thread.
    EXPECT_EQ(heard_now(), (std::vector<std::pair<std::string, bool>>{{"", true}}));
    std::lock_guard lock(mutex);
    // Emptied for the next case, whose timeout check expects to have heard nothing.
    heard.clear();
  }
}

TEST_F(ShellTest, MinimizedStartKeepsTheMainWindowHiddenWithoutAView) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  shell.on_ui([&] {
    ASSERT_NE(shell.window("main"), nullptr);
    EXPECT_FALSE(visible(shell.window("main")));
    // Hidden at the start means that no engine view has been created at all, not merely one kept
    // out of sight.
    EXPECT_TRUE(shell.engine().views().empty());
  });
}

TEST_F(ShellTest, WithoutAWebEngineItStopsBeforeTheProgramStarts) {
  ShellSetup without_engine;
  without_engine.unavailable_engine = "no engine here";
  RunningShell shell(without_engine);
  // The constructor still returns: it stops waiting when the exit code arrives in place of the
  // start signal.
  EXPECT_FALSE(shell.started());
  EXPECT_EQ(shell.wait_for_exit(std::chrono::seconds(20)), 1);
  // The check comes before the start-up hook: no database was opened.
  EXPECT_TRUE(std::filesystem::is_empty(shell.data_dir()));
}

TEST_F(ShellTest, AFailedStartUpEndsWithCodeOne) {
  testing::TempDir dir;
  const auto not_a_folder = dir.path() / "occupied";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // shell tries to use its path as a folder.
  std::ofstream(not_a_folder) << "a file where the data folder should be";
  ShellSetup blocked;
  blocked.data_dir = not_a_folder;
  RunningShell shell(blocked);
  EXPECT_FALSE(shell.started());
  EXPECT_EQ(shell.wait_for_exit(std::chrono::seconds(30)), 1);
}

TEST_F(ShellTest, ClosingTheMainWindowHidesItAndReleasesItsViewLater) {
  RunningShell shell(releasing_after(std::chrono::milliseconds(300)));
  ASSERT_TRUE(shell.started());
  const HWND main = shell.on_ui([&] { return shell.window("main"); });
  // The shared record stays readable after the view has gone, which is what lets the test see the
  // release.
  const auto first = shell.on_ui([&] { return shell.view("main"); });
  ASSERT_NE(first, nullptr);

  SendMessageW(main, WM_CLOSE, 0, 0);  // through the real window procedure
  shell.on_ui([&] {
    EXPECT_TRUE(IsWindow(main));
    EXPECT_FALSE(visible(main));
    // The page is told that it is hidden at once; the release follows after the 300 ms delay.
    EXPECT_FALSE(first->visible);
  });
  EXPECT_FALSE(shell.wait_for_exit(std::chrono::milliseconds(100)).has_value()) << "closing must not end the program";
  EXPECT_TRUE(shell.eventually([&] { return first->released; }));

  // The tray's left click opens it again with a fresh page.
  const HWND owner = shell.on_ui([&] { return shell.desktop().ui_thread().window(); });
  // The high word carries the icon's id, 1, and the low word the event, laid out as for the
  // balloon messages.
  SendMessageW(owner, NotifyIcon::kCallbackMessage, 0, MAKELPARAM(NIN_SELECT, 1));
  shell.on_ui([&] {
    EXPECT_TRUE(visible(main));
    const auto second = shell.view("main");
    ASSERT_NE(second, nullptr);
    // The first record is still held, so its address cannot be reused and different pointers do
    // mean a different view.
    EXPECT_NE(second, first);
  });
}

TEST_F(ShellTest, ShowingTheWindowAgainBeforeTheDelayKeepsItsPage) {
  RunningShell shell(releasing_after(std::chrono::milliseconds(300)));
  ASSERT_TRUE(shell.started());
  const auto first = shell.on_ui([&] { return shell.view("main"); });
  shell.on_ui([&] { SendMessageW(shell.window("main"), WM_CLOSE, 0, 0); });
  shell.on_ui([&] { shell.app().on_second_instance(); });
  // Twice the 300 ms delay: a release left pending from the close would have happened by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  shell.on_ui([&] {
    EXPECT_FALSE(first->released);
    EXPECT_TRUE(first->visible);
    // The same record means the same page, with whatever the user had open in it.
    EXPECT_EQ(shell.view("main"), first);
  });
}

TEST_F(ShellTest, PageCommandsRoundTripThroughTheMessagePath) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  const auto view = shell.on_ui([&] { return shell.view("main"); });
  ASSERT_NE(view, nullptr);
  struct Case {
    int id;
    std::string message;
    std::string expect_key;  // "ok" or "error"
  };
  // The cases cover a plain command, an unknown one, a message without a command, a window request
  // and a command that runs in the background.
  const std::vector<Case> cases = {
      {1, R"({"id":1,"cmd":"get_settings","args":{}})", "ok"},
      {2, R"({"id":2,"cmd":"no_such_command","args":{}})", "error"},
      {3, R"({"id":3,"args":{}})", "error"},
      {4, R"({"id":4,"window":"start_drag"})", "ok"},
      // Routed to a background task; its answer comes back to the UI thread.
      {5, R"({"id":5,"cmd":"set_widget_enabled","args":{"enabled":false}})", "ok"},
  };
  // All messages go in before any answer is awaited, so answers are matched by id and may come in
  // a different order.
  for (const Case& c : cases) shell.on_ui([&] { testing::RecordingEngine::play(*view, c.message); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(shell.eventually([&] { return !answer_to(*view, c.id).is_null(); }));
    const json answer = shell.on_ui([&] { return answer_to(*view, c.id); });
    EXPECT_TRUE(answer.contains(c.expect_key)) << answer.dump();
  }
  shell.on_ui([&] {
    const json settings = answer_to(*view, 1)["ok"];
    EXPECT_TRUE(settings.contains("theme")) << settings.dump();
    // A window request has no result to give, so its success is an ok holding null.
    EXPECT_EQ(answer_to(*view, 4)["ok"], nullptr);
    EXPECT_EQ(answer_to(*view, 3)["error"], "invalid message: no command");
  });
}

// WebView2 forbids modal UI and nested message loops inside its event handlers
// ("Reentrancy" in its threading model): a file dialog opened from
// WebMessageReceived froze hosts, and a move loop entered with SendMessage
// from there crashed them. The host's handler only queues; every command runs
// after the engine's callback has returned.
TEST_F(ShellTest, PageCommandsRunOnlyAfterTheEnginesMessageCallbackHasReturned) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  const auto view = shell.on_ui([&] { return shell.view("main"); });
  ASSERT_NE(view, nullptr);
  const std::vector<std::pair<int, std::string>> messages = {
      {1, R"({"id":1,"cmd":"get_settings","args":{}})"},
      {2, R"({"id":2,"window":"start_drag"})"},
  };
  for (const auto& [id, message] : messages) {
    SCOPED_TRACE(message);
    shell.on_ui([&] {
      testing::RecordingEngine::play(*view, message);
      // Checked in the same UI task that played the message. The loop has had no turn in between,
      // so an answer present here could only have been made inside the callback.
      EXPECT_TRUE(answer_to(*view, id).is_null()) << "ran inside the engine's callback";
    });
    // A missing answer is null, for which contains is false, so this also waits for the answer to
    // arrive.
    EXPECT_TRUE(shell.eventually([&] { return answer_to(*view, id).contains("ok"); }));
  }
}

TEST_F(ShellTest, TheSaveDialogAndTheFolderChooserOpenFromTheMessageLoopNotFromTheEnginesCallback) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  const auto view = shell.on_ui([&] { return shell.view("main"); });
  const HWND main = shell.on_ui([&] { return shell.window("main"); });
  const struct {
    int id;
    const char* request;
  } dialogs[] = {
      {7, R"({"id":7,"cmd":"export_sessions","args":{"from":"2026-01-01","to":"2026-01-31","format":"csv"}})"},
      {8, R"({"id":8,"cmd":"choose_sync_folder","args":{}})"},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.request);
    // Inside the callback the dialog's own loop would hold on_ui until it timed out.
    shell.on_ui([&] {
      testing::RecordingEngine::play(*view, d.request);
      EXPECT_TRUE(answer_to(*view, d.id).is_null());
    });
    HWND dialog = nullptr;
    // Searched from the test thread, up to ten seconds, because the dialog runs its own loop on
    // the UI thread.
    for (int attempt = 0; attempt < 200 && dialog == nullptr; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (HWND found = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); found != nullptr;
           found = FindWindowExW(nullptr, found, L"#32770", nullptr)) {
        // #32770 is the class of every system dialog, so another program may have one open too;
        // the owner tells which belongs to the main window.
        if (GetWindow(found, GW_OWNER) == main) dialog = found;
      }
    }
    ASSERT_NE(dialog, nullptr) << "no dialog over the main window";
    // A cancel answers null and changes nothing.
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(shell.eventually([&] { return !answer_to(*view, d.id).is_null(); }));
    shell.on_ui([&] { EXPECT_EQ(answer_to(*view, d.id), json({{"id", d.id}, {"ok", nullptr}})); });
  }
  // Asks the program itself: a cancelled chooser must not have stored a folder.
  const auto folder = shell.on_ui([&] { return shell.app().invoke("sync_status", json::object()); });
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE((*folder)["folder"].is_null());
}

TEST_F(ShellTest, EventsWaitForThePageToSpeakAndOnlyTheLatestOfEachIsDelivered) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  const auto view = shell.on_ui([&] { return shell.view("main"); });
  shell.desktop().emit("theme", "dark");  // from another thread, as the tracker does
  shell.desktop().emit("navigate", "settings");
  shell.desktop().emit("theme", "light");
  shell.on_ui([&] {
    // The page has not sent a message yet, so it may not have its listeners in place and a script
    // run now could be lost.
    EXPECT_TRUE(dispatched(*view).empty());
    // The view's colour scheme follows at once, before the page listens.
    EXPECT_EQ(view->color_scheme, ColorScheme::light);
    // The first message from the page is the sign that it listens, and it releases the held
    // events.
    testing::RecordingEngine::play(*view, R"({"id":1,"cmd":"get_settings","args":{}})");
  });
  ASSERT_TRUE(shell.eventually([&] { return !answer_to(*view, 1).is_null(); }));
  shell.on_ui([&] {
    // The program's own news (the tracker's state, the window's position) is held alongside.
    std::vector<std::string> ours;
    for (const std::string& event : dispatched(*view)) {
      if (event.starts_with(R"("theme")") || event.starts_with(R"("navigate")")) ours.push_back(event);
    }
    // A later event of the same name replaces the value but keeps the place of the first: theme
    // dark, navigate, theme light arrive as theme light, then navigate.
    EXPECT_EQ(ours, (std::vector<std::string>{R"("theme", "light")", R"("navigate", "settings")"}));
  });
  // The page has spoken by now, so an event goes straight through without being held.
  shell.desktop().emit("navigate", "today");
  shell.on_ui([&] { EXPECT_EQ(dispatched(*view).back(), R"("navigate", "today")"); });
}

TEST_F(ShellTest, ANewViewTakesTheStoredTheme) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  // The hidden start has no view, so the theme is stored before one exists and the view made
  // afterwards has to read it.
  ASSERT_TRUE(shell.on_ui([&] { return shell.app().invoke("set_theme", json{{"theme", "dark"}}).has_value(); }));
  shell.on_ui([&] { shell.app().on_second_instance(); });
  shell.on_ui([&] {
    const auto view = shell.view("main");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->setup.color_scheme, ColorScheme::dark);
    // The page hears it too, before its first paint.
    EXPECT_NE(view->setup.init_script.find(R"("theme":"dark")"), std::string::npos) << view->setup.init_script;
  });
}

TEST_F(ShellTest, TrayMenuPausesResumesAndQuitsWithCodeZero) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  const auto tray_state = [&] {
    // Label, greyed state and tooltip are read in one UI task, so they describe the same moment.
    return shell.on_ui([&] {
      NotifyIcon* tray = shell.desktop().tray();
      // The state is looked up by command id and the label by position 1; both mean the pause
      // item, whose label changes while its id stays.
      const UINT state = GetMenuState(tray->menu(), tray->command_id(kPauseItem), MF_BYCOMMAND);
      return menu_texts(tray->menu())[1] + ((state & MF_GRAYED) != 0 ? " (disabled)" : "") + " | " +
             utf16_to_utf8(tray->tooltip());
    });
  };
  // Without consent there is nothing to pause, so the item is greyed.
  EXPECT_EQ(tray_state(), "Pause tracking (disabled) | Hourloom \u00b7 tracking off");
  consent(shell);
  EXPECT_EQ(tray_state(), "Pause tracking | Hourloom \u00b7 tracking");
  click_menu(shell, kPauseItem);
  EXPECT_EQ(tray_state(), "Resume tracking | Hourloom \u00b7 paused");
  click_menu(shell, kPauseItem);
  EXPECT_EQ(tray_state(), "Pause tracking | Hourloom \u00b7 tracking");

  click_menu(shell, "open");
  EXPECT_TRUE(shell.eventually([&] { return visible(shell.window("main")); }));

  click_menu(shell, "quit");
  // With the exit code published, the destructor of RunningShell only joins the thread and asks
  // for no second exit.
  EXPECT_EQ(shell.wait_for_exit(std::chrono::seconds(20)), 0);
}

// Explorer's taskbar takes its band off the monitor's work area
// (MONITORINFO::rcWork). The widget's default corner is the work area's, so
// that it never opens under a taskbar docked at the top or at its side.
TEST_F(ShellTest, TheWidgetsDefaultPlaceIsClearOfADockedTaskbar) {
  constexpr LONG kBand = 48;
  const struct {
    const char* name;
    // A pointer to the RECT member to move. Top goes down by 48 and right goes back by 48, so
    // either dock makes the work area smaller.
    LONG RECT::*edge;
    LONG by;
  } docks[] = {
      {"docked at the top", &RECT::top, kBand},
      {"docked on the right", &RECT::right, -kBand},
  };
  for (const auto& dock : docks) {
    SCOPED_TRACE(dock.name);
    ShellSetup docked = setup({"--minimized"});
    docked.monitor_info = [dock](HMONITOR monitor, MONITORINFO* info) -> BOOL {
      // Starts from the real monitor and changes the primary one's work area alone; the full
      // monitor rectangle stays as it was.
      if (GetMonitorInfoW(monitor, info) == 0) return FALSE;
      if ((info->dwFlags & MONITORINFOF_PRIMARY) != 0) info->rcWork.*dock.edge += dock.by;
      return TRUE;
    };
    // Made anew in each round, since the widget's default place is worked out when it is first
    // shown. The previous shell has ended by then.
    RunningShell shell(docked);
    ASSERT_TRUE(shell.started());
    click_menu(shell, kWidgetItem);
    ASSERT_TRUE(shell.eventually([&] { return visible(shell.window("widget")); }));
    shell.on_ui([&] {
      MONITORINFO primary{};
      primary.cbSize = sizeof primary;
      // Read through the same replaced function, so the test compares with the reduced work area
      // and not with the real one.
      ASSERT_TRUE(docked.monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
      RECT widget{};
      GetWindowRect(shell.window("widget"), &widget);
      RECT inside{};
      IntersectRect(&inside, &widget, &primary.rcWork);
      // The overlap equals the widget only if no part of it lies outside the work area.
      EXPECT_TRUE(EqualRect(&inside, &widget) != 0)
          << "widget " << widget.left << "," << widget.top << "-" << widget.right << "," << widget.bottom << " outside the work area "
          << primary.rcWork.left << "," << primary.rcWork.top << "-" << primary.rcWork.right << "," << primary.rcWork.bottom;
    });
  }
}

TEST_F(ShellTest, TheWidgetIsPlacedShownWithoutFocusAndItsMoveSaved) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  click_menu(shell, kWidgetItem);
  ASSERT_TRUE(shell.eventually([&] { return visible(shell.window("widget")); }));

  const auto monitors = shell.desktop().monitors();
  // With nullopt for the stored position this gives the default place, computed by the same
  // function from the same monitors.
  const auto expected = widget_placement(std::nullopt, monitors, shell.desktop().primary_monitor());
  ASSERT_TRUE(expected.has_value());
  const HWND widget = shell.on_ui([&] { return shell.window("widget"); });
  shell.on_ui([&] {
    RECT rect{};
    GetWindowRect(widget, &rect);
    EXPECT_EQ(rect.left, expected->x);
    EXPECT_EQ(rect.top, expected->y);
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(widget, GWL_EXSTYLE));
    for (const DWORD flag : {DWORD{WS_EX_TOOLWINDOW}, DWORD{WS_EX_TOPMOST}, DWORD{WS_EX_NOACTIVATE}}) {
      EXPECT_EQ(ex_style & flag, flag) << std::hex << flag;
    }
    EXPECT_EQ(ex_style & WS_EX_LAYERED, 0u) << "a colour-keyed window passes clicks through";
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(widget, GWL_STYLE)) & WS_CAPTION, 0u);
    // Showing the widget must not take the foreground from the program the user is working in,
    // which is the one being tracked.
    EXPECT_NE(GetForegroundWindow(), widget);
    const auto view = shell.view("widget");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->setup.background, page_background(ColorScheme::system, true));
    EXPECT_NE(view->setup.init_script.find(R"("label":"widget")"), std::string::npos);
  });

  // The page listens, the user drags the pill: the page hears where it went and saves it.
  const auto view = shell.on_ui([&] { return shell.view("widget"); });
  // Until the page has sent something, move events would be held back and not dispatched.
  shell.on_ui([&] { testing::RecordingEngine::play(*view, R"({"id":1,"cmd":"get_settings","args":{}})"); });
  // SWP_NOSIZE makes the two zero sizes ignored; the other flags keep the widget's stacking and
  // leave the foreground alone, as a drag would.
  SetWindowPos(widget, nullptr, 321, 234, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(shell.eventually([&] {
    const auto events = dispatched(*view);
    return !events.empty() && events.back() == R"("window://moved", {"x":321,"y":234})";
  })) << ::testing::PrintToString(shell.on_ui([&] { return dispatched(*view); }));
  // The host only reports the move. Storing it is a command of the page, played here with the
  // position it was told.
  shell.on_ui([&] { testing::RecordingEngine::play(*view, R"({"id":2,"cmd":"save_widget_position","args":{"x":321,"y":234}})"); });
  ASSERT_TRUE(shell.eventually([&] { return !answer_to(*view, 2).is_null(); }));
  {
    auto db = shell.app().state().db.lock();
    ASSERT_TRUE(db);
    const auto stored = get_setting(**db, setting_keys::kWidgetPosition);
    // Two levels: the read succeeded, and the setting exists.
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ(parse_widget_position(**stored), (WidgetPosition{321, 234}));
  }

  // The same menu item that showed the widget hides it.
  click_menu(shell, kWidgetItem);
  EXPECT_TRUE(shell.eventually([&] { return !visible(shell.window("widget")); }));
}

// Windows ends a process soon after it has answered WM_ENDSESSION, and sends
// no WM_QUIT: the exit path must have run by then, or the open session keeps
// the end of its last periodic write.
TEST_F(ShellTest, LogOffClosesTheOpenSessionAtItsExactEndBeforeAnswering) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  consent(shell);
  shell.probe().set_foreground("C:\\Tools\\editor.exe", "Editor");
  // Read through a connection of the test's own: the program may be ending.
  const auto sessions = [&] {
    auto db = open_database(shell.data_dir());
    if (!db) return std::vector<ClippedSession>{};
    // The window runs from 0 to the largest time, so it takes in the whole history without
    // clipping a session.
    auto read = sessions_in_window(*db, 0, std::numeric_limits<std::int64_t>::max());
    return read ? *read : std::vector<ClippedSession>{};
  };
  // Waits until the open session has been written once. Advancing the clock earlier could move its
  // start as well.
  for (int attempt = 0; attempt < 200 && sessions().empty(); ++attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(sessions().empty());
  const std::int64_t start = sessions().front().start_ms;
  // The clock moves only by hand, so the session must end at exactly start + 7000 ms, a time that
  // no earlier write can hold.
  shell.clock().advance(7'000);

  const HWND owner = shell.on_ui([&] { return shell.desktop().ui_thread().window(); });
  EXPECT_EQ(SendMessageW(owner, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(owner, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  // Answered: from here on Windows may end the process at any moment.
  const auto written = sessions();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.front().end_ms, start + 7'000);
  EXPECT_EQ(shell.wait_for_exit(std::chrono::seconds(20)), 0);
}

TEST_F(ShellTest, ACancelledLogOffKeepsTracking) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  const HWND owner = shell.on_ui([&] { return shell.desktop().ui_thread().window(); });
  EXPECT_EQ(SendMessageW(owner, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  // FALSE in wParam says that the session is not ending after all, so the earlier yes must have
  // had no lasting effect.
  SendMessageW(owner, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // another program said no
  EXPECT_FALSE(shell.wait_for_exit(std::chrono::milliseconds(300)).has_value());
}

// At log-on the program may start before the taskbar takes icons.
TEST_F(ShellTest, ATrayIconRefusedAtLogOnIsAddedOnALaterTry) {
  // Counted on the UI thread and read by the test, hence atomic; shared because the function is
  // copied into the shell's options.
  auto adds = std::make_shared<std::atomic<int>>(0);
  ShellSetup early = setup({"--minimized"});
  early.notify_area = NotifyArea{};
  early.notify_area->first_retry = std::chrono::milliseconds(20);
  early.notify_area->call = [adds](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
    // The test for NIM_ADD comes first, so other messages are not counted. Adds 1 to 3 are refused
    // and the fourth reaches the real taskbar, which makes the count 4.
    if (message == NIM_ADD && ++*adds <= 3) return FALSE;
    return Shell_NotifyIconW(message, data);
  };
  RunningShell shell(early);
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.eventually([&] { return shell.desktop().tray()->added(); }));
  EXPECT_EQ(adds->load(), 4);
  // The icon did arrive, so a program started hidden stays hidden.
  shell.on_ui([&] { EXPECT_FALSE(visible(shell.window("main"))); });
}

TEST_F(ShellTest, WithNoTrayIconAfterEveryTryTheHiddenStartShowsItsWindow) {
  ShellSetup refused = setup({"--minimized"});
  refused.notify_area = NotifyArea{};
  refused.notify_area->first_retry = std::chrono::milliseconds(5);
  refused.notify_area->call = [](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
    // Each add is refused for good; without an icon or a window the user would have no way to
    // reach the program.
    return message == NIM_ADD ? FALSE : Shell_NotifyIconW(message, data);
  };
  RunningShell shell(refused);
  ASSERT_TRUE(shell.started());
  shell.on_ui([&] { EXPECT_FALSE(visible(shell.window("main"))); });
  EXPECT_TRUE(shell.eventually([&] { return visible(shell.window("main")); }));
  shell.on_ui([&] { EXPECT_FALSE(shell.desktop().tray()->added()); });
}

// A colour-keyed layered window passes every click on its keyed pixels to the
// window beneath, and a transparent view shows just those: the widget is
// opaque and cut to its rounded shape, collapsed and opened into its panel.
TEST_F(ShellTest, TheWidgetTakesClicksOnItsPillAndPanelAndLetsItsCornersThrough) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  click_menu(shell, kWidgetItem);
  ASSERT_TRUE(shell.eventually([&] { return visible(shell.window("widget")); }));
  const HWND widget = shell.on_ui([&] { return shell.window("widget"); });
  struct Size {
    const char* name;
    double width;
    double height;
  };
  // Two sizes in turn: the shape is a region of fixed size, so it has to be cut again after each
  // resize.
  for (const Size size : {Size{"expanded", kWidgetExpandedWidth, kWidgetExpandedHeight},
                          Size{"collapsed", kWidgetCollapsedWidth, kWidgetCollapsedHeight}}) {
    SCOPED_TRACE(size.name);
    ASSERT_TRUE(shell.desktop().set_window_size("widget", size.width, size.height).has_value());
    const UINT dpi = shell.on_ui([&] { return GetDpiForWindow(widget); });
    const int width = MulDiv(static_cast<int>(size.width), static_cast<int>(dpi), 96);
    const int height = MulDiv(static_cast<int>(size.height), static_cast<int>(dpi), 96);
    // The size is given in layout units and may be applied later on the UI thread, so the test
    // waits for the scaled client area before it probes points.
    ASSERT_TRUE(shell.eventually([&] {
      RECT client{};
      GetClientRect(widget, &client);
      return client.right == width && client.bottom == height;
    }));
    RECT rect{};
    GetWindowRect(widget, &rect);
    struct Point {
      const char* where;
      int x;
      int y;
      bool hits;
    };
    // Points 1 pixel in from a corner fall in the part cut away, while a point 3 pixels from the
    // left at half height is inside the rounded end.
    for (const Point point : {Point{"the middle", width / 2, height / 2, true},
                              Point{"the last row", width / 2, height - 2, true},
                              Point{"the left end", 3, height / 2, true},
                              Point{"outside the top-left corner", 1, 1, false},
                              Point{"outside the bottom-right corner", width - 2, height - 2, false}}) {
      SCOPED_TRACE(point.where);
      shell.on_ui([&] {
        // GetWindowRgn copies into a region that must already exist. It returns ERROR for a window
        // without one, which would mean that the widget is a plain rectangle.
        HRGN shape = CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(GetWindowRgn(widget, shape), ERROR);
        EXPECT_EQ(PtInRegion(shape, point.x, point.y) != 0, point.hits);
        DeleteObject(shape);
      });
      // Asks the system which window a click there would reach; this needs screen coordinates,
      // while the region is relative to the window.
      const HWND hit = WindowFromPoint(POINT{rect.left + point.x, rect.top + point.y});
      EXPECT_EQ(hit == widget, point.hits);
    }
  }
  // A click never makes Hourloom the foreground application: it would be tracked.
  EXPECT_EQ(SendMessageW(widget, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(widget), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_NOACTIVATE);
}

// A view hosted in a window does not take the keyboard focus by itself when
// that window is activated; the host moves it in.
TEST_F(ShellTest, TheShownMainWindowGivesItsPageTheKeyboardFocus) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  const HWND owner = shell.on_ui([&] { return shell.desktop().ui_thread().window(); });
  const HWND main = shell.on_ui([&] { return shell.window("main"); });
  const auto moves = [&] {
    return shell.on_ui([&] {
      const auto view = shell.view("main");
      // -1 stands for no view, so a window that opened without one fails the first comparison.
      return view != nullptr ? view->focus_moves : -1;
    });
  };

  SendMessageW(owner, NotifyIcon::kCallbackMessage, 0, MAKELPARAM(NIN_SELECT, 1));  // open from the tray
  const int opened = moves();
  EXPECT_GT(opened, 0);

  SendMessageW(main, WM_CLOSE, 0, 0);
  // The release delay is the default 60 seconds, so the window reopens with the same view and its
  // count goes on rising.
  shell.on_ui([&] { shell.app().on_second_instance(); });  // the second start's hand-over
  const int handed_over = moves();
  EXPECT_GT(handed_over, opened);

  // Sent directly to the window, as no second application is there to switch back from.
  SendMessageW(main, WM_ACTIVATE, WA_CLICKACTIVE, 0);  // back from another application
  EXPECT_GT(moves(), handed_over);
}

TEST_F(ShellTest, MinimisingNeverGivesThePageAnEmptyArea) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  const HWND main = shell.on_ui([&] { return shell.window("main"); });
  // Minimises once from the normal and once from the maximised state, with a restore after each. A
  // minimised window's client area is empty, and passing that on would make the page lay itself
  // out at no size.
  for (const int command : {SW_MINIMIZE, SW_RESTORE, SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE}) {
    shell.on_ui([&] { ShowWindow(main, command); });
  }
  shell.on_ui([&] {
    const auto view = shell.view("main");
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->bounds.empty());
    for (const RECT& bounds : view->bounds) EXPECT_FALSE(IsRectEmpty(&bounds));
    RECT client{};
    GetClientRect(main, &client);
    // Skipping the empty sizes must not lose the last real one: the final fit matches the restored
    // window.
    EXPECT_TRUE(EqualRect(&view->bounds.back(), &client) != 0);
  });
}

// A dark-theme user must not see white while a page loads: the view starts
// with the theme's background and the window paints its own in it.
TEST_F(ShellTest, BeforeThePagePaintsEverythingShowsTheThemesBackground) {
  RunningShell shell(setup({"--minimized"}));
  ASSERT_TRUE(shell.started());
  const HWND main = shell.on_ui([&] { return shell.window("main"); });
  const auto painted = [&] {
    return shell.on_ui([&] {
      HDC screen = GetDC(nullptr);
      HDC memory = CreateCompatibleDC(screen);
      // Made compatible with the screen, not with the memory DC: a new memory DC holds a
      // monochrome bitmap, and one made to match it could not hold the theme's colours.
      HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
      HGDIOBJ old = SelectObject(memory, bitmap);
      // The window erases into the memory DC, so its colour can be read while it is hidden.
      SendMessageW(main, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
      const COLORREF pixel = GetPixel(memory, 2, 2);
      // The old bitmap goes back first, because a bitmap still selected into a DC cannot be
      // deleted.
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      ReleaseDC(nullptr, screen);
      return pixel;
    });
  };
  const COLORREF dark = RGB(0x0e, 0x0f, 0x13);
  const COLORREF light = RGB(0xf6, 0xf6, 0xf8);
  ASSERT_TRUE(shell.on_ui([&] { return shell.app().invoke("set_theme", json{{"theme", "dark"}}).has_value(); }));
  // The window has no view yet, so this colour is the window's own.
  EXPECT_EQ(painted(), dark);
  shell.on_ui([&] { shell.app().on_second_instance(); });
  shell.on_ui([&] {
    const auto view = shell.view("main");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->setup.background, dark);
  });
  ASSERT_TRUE(shell.on_ui([&] { return shell.app().invoke("set_theme", json{{"theme", "light"}}).has_value(); }));
  EXPECT_EQ(painted(), light);
  // The view shown meanwhile shows the new theme's background where the page leaves it uncovered.
  shell.on_ui([&] {
    const auto view = shell.view("main");
    ASSERT_NE(view, nullptr);
    // The setup's background was fixed at creation; this is the one handed over by the theme
    // change.
    EXPECT_EQ(view->background, light);
    // The title bar follows the theme too.
    BOOL dark_frame = TRUE;
    // A system that does not know this attribute makes the call fail, and the title bar is then
    // left unchecked. Starting from TRUE means that an untouched value cannot pass.
    if (SUCCEEDED(DwmGetWindowAttribute(main, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark_frame, sizeof dark_frame))) {
      EXPECT_FALSE(dark_frame);
    }
  });
}

TEST_F(ShellTest, AfterItsRenderProcessFailsTheReloadedPageIsANewPage) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  const auto view = shell.on_ui([&] { return shell.view("main"); });
  ASSERT_NE(view, nullptr);
  shell.on_ui([&] {
    testing::RecordingEngine::ready(*view);
    // Lets the page speak, so events flow freely before the failure and their being held
    // afterwards is due to the reload.
    testing::RecordingEngine::play(*view, R"({"id":1,"cmd":"get_settings","args":{}})");
  });
  ASSERT_TRUE(shell.eventually([&] { return !answer_to(*view, 1).is_null(); }));

  // The old page asks, and its process ends before the question is run.
  shell.on_ui([&] {
    // Both steps are in one UI task: the message is queued, and the loop gets no turn to run it
    // before the renderer fails.
    testing::RecordingEngine::play(*view, R"({"id":2,"cmd":"get_settings","args":{}})");
    testing::RecordingEngine::renderer_failed(*view);
  });
  shell.desktop().emit("navigate", "settings");
  shell.on_ui([&] {
    const auto events = dispatched(*view);
    // The reloaded page has to speak again first, although the view object is the same one as
    // before.
    EXPECT_TRUE(events.empty() || events.back() != R"("navigate", "settings")") << "delivered to a page still loading";
  });
  shell.on_ui([&] { testing::RecordingEngine::play(*view, R"({"id":3,"cmd":"get_settings","args":{}})"); });
  ASSERT_TRUE(shell.eventually([&] { return !answer_to(*view, 3).is_null(); }));
  shell.on_ui([&] {
    // Question 3 was asked later and has its answer, so the silence on 2 is not mere delay. An
    // answer would reach a page that never asked.
    EXPECT_TRUE(answer_to(*view, 2).is_null()) << "answered a page that is gone";
    EXPECT_EQ(dispatched(*view).back(), R"("navigate", "settings")");
  });
}

TEST_F(ShellTest, WhenTheBrowserProcessEndsAShownWindowGetsANewViewAtOnce) {
  RunningShell shell(setup());
  ASSERT_TRUE(shell.started());
  const auto first = shell.on_ui([&] { return shell.view("main"); });
  ASSERT_NE(first, nullptr);
  shell.on_ui([&] {
    // Marks the view as one that has worked, which sets this case apart from the failing views
    // further down.
    testing::RecordingEngine::ready(*first);
    testing::RecordingEngine::browser_ended(*first);
  });
  ASSERT_TRUE(shell.eventually([&] {
    const auto now = shell.view("main");
    // All three are needed: the old view destroyed, a view present, and that view a new one.
    return first->released && now != nullptr && now != first;
  }));
  const auto second = shell.on_ui([&] { return shell.view("main"); });
  EXPECT_TRUE(second->visible);

  // A view that never worked is tried again a few times, not without end:
  // then the window waits for its next show.
  const std::size_t made = shell.on_ui([&] { return shell.engine().views().size(); });
  auto failing = second;
  for (int round = 0; round < 10 && failing != nullptr; ++round) {
    // These views end without ready having been played, so they count as never having worked.
    shell.on_ui([&] { testing::RecordingEngine::browser_ended(*failing); });
    ASSERT_TRUE(shell.eventually([&] { return failing->released; }));
    // Gives a retry time to make its view before the next look; a null view afterwards is taken as
    // the end of the tries and leaves the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    failing = shell.on_ui([&] { return shell.view("main"); });
  }
  shell.on_ui([&] {
    EXPECT_EQ(shell.view("main"), nullptr) << "still retrying";
    EXPECT_GT(shell.engine().views().size(), made) << "never tried again";
    // Two bounds: at least one new view after the second, and at most three. Without an upper
    // limit a broken runtime would be restarted over and over.
    EXPECT_LE(shell.engine().views().size(), made + 3);
  });
}

TEST_F(ShellTest, AWidgetWhosePageWasReleasedWhileOpenComesBackCollapsed) {
  // The short delay makes the hidden widget lose its page within the test.
  ShellSetup quick = releasing_after(std::chrono::milliseconds(300));
  quick.args = {"--minimized"};
  RunningShell shell(quick);
  ASSERT_TRUE(shell.started());
  click_menu(shell, kWidgetItem);
  ASSERT_TRUE(shell.eventually([&] { return visible(shell.window("widget")); }));
  const HWND widget = shell.on_ui([&] { return shell.window("widget"); });
  const auto view = shell.on_ui([&] { return shell.view("widget"); });
  const int dpi = static_cast<int>(shell.on_ui([&] { return GetDpiForWindow(widget); }));
  const auto client_is = [&](double width, double height) {
    RECT client{};
    GetClientRect(widget, &client);
    // Layout units are scaled by the DPI before comparing, so the check holds on scaled monitors
    // too.
    return client.right == MulDiv(static_cast<int>(width), dpi, 96) && client.bottom == MulDiv(static_cast<int>(height), dpi, 96);
  };
  ASSERT_TRUE(shell.desktop().set_window_size("widget", kWidgetExpandedWidth, kWidgetExpandedHeight).has_value());
  ASSERT_TRUE(shell.eventually([&] { return client_is(kWidgetExpandedWidth, kWidgetExpandedHeight); }));
  ASSERT_TRUE(shell.desktop().hide_window("widget").has_value());
  ASSERT_TRUE(shell.eventually([&] { return view->released; }));
  // A new page starts collapsed, so a window left at the panel's size would show it in the wrong
  // shape. The size goes back while the widget is still hidden.
  EXPECT_TRUE(shell.eventually([&] { return client_is(kWidgetCollapsedWidth, kWidgetCollapsedHeight); }));
}

TEST_F(ShellTest, ANewPageStartsFromTheViewStateItsWindowsLastPageTold) {
  RunningShell shell(releasing_after(std::chrono::milliseconds(300)));
  ASSERT_TRUE(shell.started());
  const auto first = shell.on_ui([&] { return shell.view("main"); });
  ASSERT_NE(first, nullptr);
  // A window's first page has no predecessor, so its start script hands over no state.
  EXPECT_TRUE(start_view_state(first->setup.init_script).is_null());
  const auto tell = [&](ViewRecord& view, int id, const std::string& state) {
    shell.on_ui([&] {
      // The state is pasted in as JSON text, which lets the cases send values that are not
      // objects.
      testing::RecordingEngine::play(view, R"({"id":)" + std::to_string(id) + R"(,"window":"view_state","state":)" + state + "}");
    });
    EXPECT_TRUE(shell.eventually([&] { return !answer_to(view, id).is_null(); })) << state;
    return shell.on_ui([&] { return answer_to(view, id); });
  };
  shell.on_ui([&] { testing::RecordingEngine::ready(*first); });
  EXPECT_EQ(tell(*first, 1, R"({"view":"analytics","range":30})"), json::parse(R"({"id":1,"ok":null})"));
  // 3000 characters of padding take the state over the size limit.
  EXPECT_EQ(tell(*first, 2, json{{"pad", std::string(3000, 'x')}}.dump()), json::parse(R"({"id":2,"error":"view state too large"})"));
  EXPECT_EQ(tell(*first, 3, R"("settings")"), json::parse(R"({"id":3,"error":"invalid view state"})"));

  // The render process ends: the page loaded again starts from the state told so far.
  shell.on_ui([&] { testing::RecordingEngine::renderer_failed(*first); });
  shell.on_ui([&] {
    ASSERT_EQ(first->reload_scripts.size(), 1u);
    // Still the state from the first message: the two refused ones have not replaced it.
    EXPECT_EQ(start_view_state(first->reload_scripts[0]), json::parse(R"({"view":"analytics","range":30})"));
  });

  // Closed and released: the tray opens a new page where the reloaded one was.
  EXPECT_FALSE(tell(*first, 4, R"({"view":"dashboard","day":"2026-12-01"})").contains("error"));
  // The close starts the 300 ms release; the state must outlast the view, since the window keeps
  // it and not the page.
  SendMessageW(shell.on_ui([&] { return shell.window("main"); }), WM_CLOSE, 0, 0);
  ASSERT_TRUE(shell.eventually([&] { return first->released; }));
  const HWND owner = shell.on_ui([&] { return shell.desktop().ui_thread().window(); });
  SendMessageW(owner, NotifyIcon::kCallbackMessage, 0, MAKELPARAM(NIN_SELECT, 1));
  const auto second = shell.on_ui([&] { return shell.view("main"); });
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  EXPECT_EQ(start_view_state(second->setup.init_script), json::parse(R"({"view":"dashboard","day":"2026-12-01"})"));

  // The browser process ends: the window's new view starts there as well.
  shell.on_ui([&] {
    // Played first so that the view counts as working before its browser process ends.
    testing::RecordingEngine::ready(*second);
    testing::RecordingEngine::browser_ended(*second);
  });
  ASSERT_TRUE(shell.eventually([&] {
    const auto now = shell.view("main");
    return second->released && now != nullptr && now != second;
  }));
  const auto third = shell.on_ui([&] { return shell.view("main"); });
  // The second page told no state of its own, so the stored one is handed on unchanged.
  EXPECT_EQ(start_view_state(third->setup.init_script), json::parse(R"({"view":"dashboard","day":"2026-12-01"})"));
}

}  // namespace
}  // namespace hourloom::win32
