/*
 * Runs the whole application on a fake desktop, with a probe and a clock that the tests set, and
 * checks how recorded time is given to projects and how time away is noticed, asked about and
 * answered. Time moves only when a test moves it: the helpers tick the tracker and advance the
 * clock by a second in turn. Tests act through commands, tray entries and notification clicks,
 * then compare command answers, stored sessions, tray state and desktop events. The away tests
 * build on the same consented fixture as the project tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/app/away_question.hpp"
#include "core/app/tray.hpp"
#include "core/stats/local_time.hpp"
#include "core/tracker/tracker.hpp"

namespace hourloom {
namespace {

using nlohmann::ordered_json;
constexpr std::int64_t kMinute = 60'000;

// A consented application whose tracker the test ticks one second at a time.
class Recording : public AppFixture {
 protected:
  void SetUp() override {
    start({"--minimized"});
    // Recording depends on consent, so this comes before any tick.
    ok("set_tracking_consent", {{"consented", true}});
  }

  // Ticks first and advances afterwards: 3000 ms means ticks at 0, 1000 and 2000, with the clock
  // left at 3000 for the next caller. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void tick_for(std::int64_t ms) {
    for (std::int64_t spent = 0; spent < ms; spent += 1000) {
      ASSERT_TRUE(app.tracker()->tick());
      clock.advance(1000);
    }
  }

  std::int64_t project(const char* name) { return ok("create_project", {{"name", name}, {"color", "#123456"}})["id"]; }

  // The project of each stored session, in order; 0 for none.
  std::vector<std::int64_t> session_projects() {
    // The lock is held until the function returns. The statement is declared after it and so is
    // destroyed first, while the database is still locked.
    auto db = app.state().db.lock();
    // A missing project becomes 0, so that sessions without one can stand in a plain list of
    // numbers.
    auto statement = (**db).prepare("SELECT ifnull(project_id, 0) FROM activity_sessions ORDER BY id");
    std::vector<std::int64_t> projects;
    while (statement->step().value()) projects.push_back(statement->column_int64(0));
    return projects;
  }

  // Finds an application by path among those the program already lists, so a test must have had it
  // in the foreground first.
  ordered_json application(const char* path) {
    for (const auto& entry : ok("list_apps")) {
      if (entry["path"] == path) return entry;
    }
    ADD_FAILURE() << "no application " << path;
    return ordered_json::object();
  }
};

TEST_F(Recording, NewSessionsTakeTheCurrentProjectOverRulesUntilTheDayEnds) {
  const auto client = project("Client");
  const auto internal = project("Internal");
  // The first two sessions run before any rule exists. They also make both applications known,
  // which the rule commands below need for the id and the category.
  probe.set_foreground("/usr/bin/editor");
  tick_for(3000);
  probe.set_foreground("/usr/bin/browser");
  tick_for(3000);
  ok("set_application_project", {{"applicationId", application("/usr/bin/editor")["id"]}, {"projectId", internal}});
  ok("set_category_project", {{"category", application("/usr/bin/browser")["category"]}, {"projectId", client}});

  probe.set_foreground("/usr/bin/editor");  // its own rule
  tick_for(3000);
  probe.set_foreground("/usr/bin/browser");  // its category's rule
  tick_for(3000);
  // The choice lasts to the end of the local day of the program's clock, which these ticks stay inside.
  ok("set_current_project", {{"projectId", client}});
  EXPECT_EQ(ok("current_project")["name"], "Client");
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom \u00b7 tracking \u00b7 Client");
  probe.set_foreground("/usr/bin/editor");  // the current project wins over the rule
  tick_for(3000);
  ok("clear_current_project");
  EXPECT_EQ(ok("current_project"), nullptr);
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom \u00b7 tracking");
  probe.set_foreground("/usr/bin/browser");
  tick_for(3000);

  // In order: two sessions before the rules, the editor's rule, the browser's category rule, the
  // current project overriding the editor's rule, and the category rule again after the choice was
  // cleared.
  EXPECT_THAT(session_projects(), ::testing::ElementsAre(0, 0, internal, client, client, client));

  // Past sessions take the rules when asked, and the answer says how much time changed.
  const auto changed = ok("apply_project_rules", {{"from", 1'700'000'000'000}, {"to", clock.now_ms()}});
  EXPECT_EQ(changed["changedSeconds"], 3 + 3 + 3);  // the first two, and the editor's under the current project
  // Only the fifth session changes hands, from Client to Internal. The third, fourth and sixth
  // already agreed with the rules, so their nine seconds are not in the count.
  EXPECT_THAT(session_projects(), ::testing::ElementsAre(internal, client, internal, client, internal, client));
}

// The tray's project submenu as the fake desktop last received it: "*" marks the checked entry.
std::vector<std::string> tray_projects(const testing::FakeDesktop& desktop) {
  std::vector<std::string> entries;
  for (const auto& choice : desktop.tray_choices(kProjectItem)) entries.push_back((choice.checked ? "*" : "") + choice.text);
  return entries;
}

TEST_F(Recording, TheTrayChoosesTheCurrentProjectAndFollowsEveryChange) {
  using ::testing::ElementsAre;
  EXPECT_THAT(tray_projects(desktop), ElementsAre("*No project"));
  const auto beta = project("Beta");
  const auto alpha = project("alpha");
  EXPECT_THAT(tray_projects(desktop), ElementsAre("*No project", "alpha", "Beta")) << "by name, regardless of case";

  // A project's menu entry is named by the prefix and its id, while "project:none" further down
  // stands for no project.
  desktop.tray()->on_menu("project:" + std::to_string(beta));
  EXPECT_EQ(ok("current_project")["name"], "Beta");
  EXPECT_THAT(tray_projects(desktop), ElementsAre("No project", "alpha", "*Beta"));
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom · tracking · Beta");
  EXPECT_EQ(desktop.events().back().name, "projects://changed") << "the pages reread the current project";

  ok("rename_project", {{"id", beta}, {"name", "Gamma"}});
  ok("archive_project", {{"id", alpha}, {"archived", true}});
  ok("archive_project", {{"id", beta}, {"archived", true}});
  // Both projects are archived by now. Gamma stays listed only because it is the current project.
  EXPECT_THAT(tray_projects(desktop), ElementsAre("No project", "*Gamma")) << "archived ones go, unless new time goes to it";

  const auto delta = project("Delta");
  ok("delete_project", {{"id", delta}});
  // Four entries that match no project: a deleted id, an empty one, one that is no number, and a
  // real id with a zero appended, as 2 would become 20.
  for (const std::string& stale : std::vector<std::string>{"project:" + std::to_string(delta), "project:", "project:x",
                                                           "project:" + std::to_string(alpha) + "0"})
    desktop.tray()->on_menu(stale);
  EXPECT_EQ(ok("current_project")["name"], "Gamma") << "a choice that is gone changes nothing";
  EXPECT_THAT(tray_projects(desktop), ElementsAre("No project", "*Gamma"));

  const auto epsilon = project("Epsilon");
  ok("set_current_project", {{"projectId", epsilon}});  // from a page
  EXPECT_THAT(tray_projects(desktop), ElementsAre("No project", "*Epsilon")) << "the archived one went with the choice";
  desktop.tray()->on_menu("project:none");
  EXPECT_EQ(ok("current_project"), nullptr);
  EXPECT_THAT(tray_projects(desktop), ElementsAre("*No project", "Epsilon"));
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom · tracking");
}

TEST_F(Recording, TheTrayLetsTheCurrentProjectGoWhenTheDayEnds) {
  const auto client = project("Client");
  desktop.tray()->on_menu("project:" + std::to_string(client));
  // Holds the moment the tray's choice ends, in milliseconds on the program's clock, and goes back
  // to 0 once the choice has lapsed.
  const std::int64_t day_end = app.state().tray_project_lapses_at.load();
  ASSERT_GT(day_end, clock.now_ms());
  tick_for(2000);
  EXPECT_THAT(tray_projects(desktop), ::testing::ElementsAre("No project", "*Client"));

  // The ticks fall at day_end - 1000 and at day_end itself, so the second one is the first to see
  // the choice expired.
  clock.set(day_end - 1000);
  tick_for(2000);  // the last second of the day, then the first of the next
  EXPECT_THAT(tray_projects(desktop), ::testing::ElementsAre("*No project", "Client"));
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom · tracking");
  EXPECT_EQ(app.state().tray_project_lapses_at.load(), 0);
}

TEST_F(Recording, ACurrentProjectChosenYesterdayNoLongerApplies) {
  const auto client = project("Client");
  {
    auto db = app.state().db.lock();
    // Written straight into the settings as "id,end", because the command would set the end to the
    // close of the day. Here it ends two seconds from now.
    ASSERT_TRUE(set_setting(**db, setting_keys::kCurrentProject,
                            std::to_string(client) + "," + std::to_string(clock.now_ms() + 2000)));
  }
  probe.set_foreground("/usr/bin/editor");
  tick_for(3000);
  probe.set_foreground("/usr/bin/browser");  // starts after the day the choice was made on
  tick_for(3000);
  // The editor's session started before the end and keeps Client for its whole length. The
  // browser's starts at 3000 ms, past the end at 2000, and gets none.
  EXPECT_THAT(session_projects(), ::testing::ElementsAre(client, 0));
}

TEST_F(Recording, TotalsPerProjectAddAwayEntriesAndKeepNoProjectAsItsOwnRow) {
  const auto client = project("Client");
  const std::int64_t from = clock.now_ms();
  probe.set_foreground("/usr/bin/editor");
  tick_for(10'000);
  probe.set_foreground("/usr/bin/browser");
  tick_for(4000);
  probe.set_foreground("/usr/bin/terminal");  // ends the browser's session
  tick_for(1000);
  // The range covers half of the editor's ten seconds, so its session is split between Client and
  // no project.
  ASSERT_EQ(ok("assign_project", {{"from", from}, {"to", from + 5000}, {"projectId", client}})["changedSeconds"], 5);
  ok("answer_away", {{"start", from + 60'000}, {"end", from + 120'000}, {"label", "Meeting"}, {"projectId", client}});
  ok("answer_away", {{"start", from + 120'000}, {"end", from + 130'000}, {"label", "Break"}});

  const auto day_before = ok("day_summary", {{"from", from}, {"to", from + 3'600'000}});
  const auto totals = ok("project_totals", {{"from", from}, {"to", from + 3'600'000}});
  ASSERT_EQ(totals.size(), 2U);
  EXPECT_EQ(totals[0]["name"], "Client");
  // Five assigned seconds of the editor plus the 60-second meeting.
  EXPECT_EQ(totals[0]["seconds"], 65);
  EXPECT_EQ(totals[0]["awaySeconds"], 60);
  EXPECT_EQ(totals[1]["projectId"], nullptr);
  EXPECT_EQ(totals[1]["name"], "No project");
  // The editor's other five seconds plus the browser's four. The ten-second break has no project
  // either, but is not counted in this row.
  EXPECT_EQ(totals[1]["seconds"], 9);
  const auto apps = ok("project_applications", {{"from", from}, {"to", from + 3'600'000}});
  ASSERT_EQ(apps.size(), 2U) << "no project's applications";
  // Summed, so the check does not depend on which application is listed first.
  EXPECT_EQ(apps[0]["seconds"].get<int>() + apps[1]["seconds"].get<int>(), 9);

  // Away entries are not application time: every statistics answer stays.
  EXPECT_EQ(ok("day_summary", {{"from", from}, {"to", from + 3'600'000}}), day_before);
  // Ten seconds of editor and four of browser; the 70 seconds of away entries are left out.
  EXPECT_EQ(day_before["totalSeconds"], 14);
}

TEST_F(Recording, ProjectCommandsRejectBadInput) {
  const auto client = project("Client");
  struct Bad {
    const char* command;
    ordered_json args;
    const char* error;
  };
  // Client is the only project, so client + 9 is an id that does not exist. The lower-case
  // "client" shows that names clash regardless of case, and the single blank shows that a label of
  // spaces counts as empty.
  const Bad cases[] = {
      {"create_project", {{"name", ""}, {"color", "#000000"}}, "a project's name must be 1\u2013100 bytes"},
      {"create_project", {{"name", std::string(101, 'n')}, {"color", "#000000"}}, "a project's name must be 1\u2013100 bytes"},
      {"create_project", {{"name", "client"}, {"color", "#000000"}}, "a project named client already exists"},
      {"create_project", {{"name", "X"}, {"color", "#12345"}}, "a project's colour must be #rrggbb"},
      {"recolor_project", {{"id", client}, {"color", "blue"}}, "a project's colour must be #rrggbb"},
      {"rename_project", {{"id", client + 9}, {"name", "Y"}}, "unknown project"},
      {"delete_project", {{"id", client + 9}}, "unknown project"},
      {"assign_project", {{"from", 10}, {"to", 5}, {"projectId", client}}, "the range ends before it starts"},
      {"assign_project", {{"from", 5}, {"to", 5}}, "the range is empty"},
      {"assign_project", {{"from", 5}, {"to", 10}, {"projectId", client + 9}}, "unknown project"},
      {"set_current_project", {{"projectId", client + 9}}, "unknown project"},
      {"set_category_project", {{"category", "Games"}, {"projectId", client}}, "unknown category"},
      {"set_application_project", {{"applicationId", 999}, {"projectId", client}}, "unknown application"},
      {"project_totals", {{"from", 0}, {"to", 400LL * 86'400'000}}, "the range is longer than a year"},
      {"project_applications", {{"from", 0}, {"to", 10}, {"projectId", client + 9}}, "unknown project"},
      {"answer_away", {{"start", 10}, {"end", 5}, {"label", "Call"}}, "the range ends before it starts"},
      {"answer_away", {{"start", 5}, {"end", 10}, {"label", " "}}, "what you were doing must be 1\u2013100 bytes"},
      {"answer_away", {{"start", 5}, {"end", 10}, {"label", "Call"}, {"projectId", client + 9}}, "unknown project"},
      {"set_away_question", {{"minutes", -1}}, "the away question's threshold must be off or 1\u2013240 minutes"},
      {"set_away_question", {{"minutes", 241}}, "the away question's threshold must be off or 1\u2013240 minutes"},
      {"dismiss_away", {{"id", 77}}, "unknown stretch"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  // None of the refused creations left a project behind.
  EXPECT_EQ(ok("list_projects").size(), 1U);
}

// Goes away (no input) or locks for `minutes`, then comes back to the editor.
class AwayQuestion : public Recording {
 protected:
  enum class How { idle, locked };

  // The idle time starts at 0 and grows with the clock, so the last input stays fixed at the start
  // of the loop and the gap is exactly the minutes asked for. Locking instead sets a flag and
  // leaves the idle time alone.
  void be_away(How how, std::int64_t minutes) {
    probe.set_foreground("/usr/bin/editor");
    tick_for(5000);
    for (std::int64_t spent = 0; spent < minutes * kMinute; spent += 1000) {
      if (how == How::idle) probe.set_idle_ms(static_cast<std::uint32_t>(spent));
      if (how == How::locked) probe.set_locked(true);
      ASSERT_TRUE(app.tracker()->tick());
      clock.advance(1000);
    }
    // Both signs of absence are cleared before the final ticks, which are the ones that see the
    // user come back.
    probe.set_idle_ms(0);
    probe.set_locked(false);
    tick_for(2000);
  }

  std::vector<testing::FakeDesktop::Notification> notifications() { return desktop.notifications(); }
};

TEST_F(AwayQuestion, AskedOnceOnReturnFromIdleOrLockPastTheThreshold) {
  struct Case {
    How how;
    std::int64_t minutes;
    std::int64_t threshold;
    bool asked;
    const char* reason;
  };
  const Case cases[] = {
      {How::idle, 12, 10, true, "away"},
      {How::locked, 12, 10, true, "locked"},
      {How::idle, 8, 10, false, "away"},  // idle counts from the last input: 8 minutes
      {How::locked, 12, 0, false, "locked"},  // off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + " " + std::to_string(c.minutes) + " min, asking after " + std::to_string(c.threshold));
    ok("set_away_question", {{"minutes", c.threshold}});
    // Count and start time are taken anew for each row, so gaps and questions from earlier rows do
    // not interfere.
    const auto before = notifications().size();
    const std::int64_t from = clock.now_ms();
    be_away(c.how, c.minutes);
    const auto gaps = ok("away_gaps", {{"from", from}, {"to", clock.now_ms()}});
    // The gap is recorded in every row; the threshold decides only whether the question is asked.
    ASSERT_EQ(gaps.size(), 1U) << gaps.dump();
    EXPECT_EQ(gaps[0]["reason"], c.reason);
    // For 12 minutes that is 720,000 ms, for idle and locked alike.
    EXPECT_EQ(gaps[0]["end"].get<std::int64_t>() - gaps[0]["start"].get<std::int64_t>(), c.minutes * kMinute);
    ASSERT_EQ(notifications().size(), before + (c.asked ? 1 : 0));
    if (!c.asked) continue;
    const auto asked = notifications().back();
    EXPECT_EQ(asked.title, "Hourloom");
    const std::int64_t start = gaps[0]["start"], end = gaps[0]["end"];
    EXPECT_EQ(asked.body, "You were away " + away_stretch_text(start, end) + ". What were you doing?");
    std::vector<std::string> labels;
    for (const auto& action : asked.actions) labels.push_back(action.label);
    EXPECT_THAT(labels, ::testing::ElementsAre("Meeting", "Call", "Break", "Don't count it"));
    tick_for(5000);
    EXPECT_EQ(notifications().size(), before + 1) << "asked once";
  }
}

TEST_F(AwayQuestion, AnsweredDismissedAndIgnored) {
  const std::int64_t day = clock.now_ms();
  // Answered through the notification's action: kept as an entry, not application time.
  be_away(How::idle, 11);
  // Clicks name an action by its id, not its label: "dismiss" is "Don't count it", and an empty id
  // is a click on the body.
  desktop.click_notification("meeting");
  auto entries = ok("away_entries", {{"from", day}, {"to", clock.now_ms()}});
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0]["label"], "Meeting");
  // The notification offers no choice of project, so the entry has none.
  EXPECT_EQ(entries[0]["projectId"], nullptr);

  // Dismissed: "Don't count it" leaves nothing to answer.
  be_away(How::locked, 11);
  desktop.click_notification("dismiss");

  // Ignored: stays answerable on the dashboard; the body's click opens it on the question.
  be_away(How::idle, 11);
  const auto open = ok("unanswered_away", {{"from", day}, {"to", clock.now_ms()}});
  // Three absences lie in this range, but the first was answered and the second dismissed.
  ASSERT_EQ(open.size(), 1U) << open.dump();
  EXPECT_EQ(open[0]["reason"], "away");
  desktop.click_notification("");
  // The program was started minimized, so the click is what brings the window up.
  EXPECT_TRUE(desktop.window("main")->visible);
  const auto events = desktop.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, kAwayQuestionEvent);
  // The event carries the start of the stretch, which tells the page which question to open.
  EXPECT_EQ(events.back().payload["start"], open[0]["start"]);

  // Answered on the dashboard afterwards, with a project.
  const auto client = project("Client");
  // Answering with the gap's own bounds is what takes it off the unanswered list.
  ok("answer_away", {{"start", open[0]["start"]}, {"end", open[0]["end"]}, {"label", "Call"}, {"projectId", client}});
  EXPECT_EQ(ok("unanswered_away", {{"from", day}, {"to", clock.now_ms()}}).size(), 0U);
}

TEST_F(AwayQuestion, DeletingARangeOrEverythingTakesGapsAndEntriesWithIt) {
  const std::int64_t day = clock.now_ms();
  be_away(How::idle, 11);
  desktop.click_notification("call");
  const auto gap = ok("away_gaps", {{"from", day}, {"to", clock.now_ms()}})[0];
  const std::int64_t start = gap["start"], end = gap["end"];
  // A range across the stretch's middle: the parts outside it stay.
  ok("delete_range", {{"from", start + kMinute}, {"to", end - kMinute}});
  auto gaps = ok("away_gaps", {{"from", day}, {"to", clock.now_ms()}});
  // Of eleven minutes the middle nine are deleted, which leaves a one-minute piece at each end.
  ASSERT_EQ(gaps.size(), 2U);
  EXPECT_EQ(gaps[0]["end"], start + kMinute);
  EXPECT_EQ(gaps[1]["start"], end - kMinute);
  // The answered entry is cut in the same way as the gap beneath it.
  EXPECT_EQ(ok("away_entries", {{"from", day}, {"to", clock.now_ms()}}).size(), 2U);

  ok("delete_all_data");
  EXPECT_EQ(ok("away_gaps", {{"from", day}, {"to", clock.now_ms()}}).size(), 0U);
  EXPECT_EQ(ok("away_entries", {{"from", day}, {"to", clock.now_ms()}}).size(), 0U);
}

// The program stops (or dies), the clock moves on, and a second start on the same file explains the stretch.
TEST_F(Recording, AStartRecordsTheTimeTheProgramWasNotRunning) {
  enum class Before { active, idle };
  struct Case {
    const char* label;
    Before before;
    bool orderly_exit;
    std::int64_t stopped_ms;
    bool recorded;
  };
  // Fifty seconds is too short to be recorded, while an hour is enough. With the clock set back,
  // the new start lies before the last recorded time, so there is no stretch to record.
  const Case cases[] = {
      {"quit while active", Before::active, true, 2 * 60 * kMinute, true},
      {"quit while away", Before::idle, true, 60 * kMinute, true},
      {"died while active", Before::active, false, 60 * kMinute, true},
      {"a restart", Before::active, true, 50'000, false},
      {"the clock set back", Before::active, true, -60 * kMinute, false},
  };
  const std::int64_t day = clock.now_ms();
  probe.set_foreground("/usr/bin/editor");
  tick_for(5000);
  // The desktop is declared before the application that holds a reference to it, so at the end of
  // the test the application is destroyed first.
  std::unique_ptr<testing::FakeDesktop> next_desktop;
  std::unique_ptr<Application> running;
  Application* current = &app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    probe.set_idle_ms(0);
    probe.set_foreground("/usr/bin/editor");
    for (int i = 0; i < 95; ++i) {  // over three of the tracker's half-minute marks
      if (c.before == Before::idle) probe.set_idle_ms(static_cast<std::uint32_t>(10 * kMinute));
      ASSERT_TRUE(current->tracker()->tick());
      clock.advance(1000);
    }
    // An orderly exit ends with a tick of its own.
    const std::int64_t last_tick = c.orderly_exit ? clock.now_ms() : clock.now_ms() - 1000;
    if (c.orderly_exit) current->exit_path();
    // Asks the fixture's own application, not the current one. Both use the same data file, so it
    // sees the gaps of every run so far.
    const auto before = ok("away_gaps", {{"from", day}, {"to", day + 20 * 60 * kMinute}}).size();

    clock.advance(c.stopped_ms);
    const std::int64_t restart = clock.now_ms();
    auto desktop_after = std::make_unique<testing::FakeDesktop>(data_dir());
    // The new application gets a fresh desktop on the same data directory, but shares the probe
    // and the clock with the one it replaces.
    auto after = std::make_unique<Application>(Application::Seams{*desktop_after, probe, clock, icons});
    ASSERT_TRUE(after->start({"--minimized"}, false));
    const auto gaps = after->invoke("away_gaps", {{"from", day}, {"to", day + 20 * 60 * kMinute}}).value();
    ASSERT_EQ(gaps.size(), before + (c.recorded ? 1 : 0)) << gaps.dump();
    if (c.recorded) {
      const auto& gap = gaps.back();
      EXPECT_EQ(gap["reason"], "not_running");
      EXPECT_EQ(gap["end"], restart);
      // The final tick ends the session exactly; away, or without that tick, the last sign of life is at most 30 s old.
      const std::int64_t start = gap["start"];
      // After an orderly exit while active the start is exact. Otherwise it may lie up to, but not
      // including, 30 seconds before the last tick.
      if (c.orderly_exit && c.before == Before::active) {
        EXPECT_EQ(start, last_tick);
      } else {
        EXPECT_LE(start, last_tick);
        EXPECT_GT(start, last_tick - 30'000);
      }
    }
    if (c.stopped_ms < 0) clock.advance(-c.stopped_ms + 1000);  // back past what is recorded, for the cases after it
    // The order matters: this assignment destroys the previous application while its desktop is
    // still alive in next_desktop. Only then does the swap pass the old desktop to desktop_after,
    // which frees it when the iteration ends.
    running = std::move(after);
    next_desktop.swap(desktop_after);
    current = running.get();
  }
}

TEST_F(Recording, SettingsChangeThroughOneSetterThatTellsItsListeners) {
  ok("set_theme", {{"theme", "dark"}});
  ASSERT_FALSE(desktop.events().empty());
  EXPECT_EQ(desktop.events().back().name, "theme");
  EXPECT_EQ(desktop.events().back().payload, "dark");
  EXPECT_EQ(error("set_theme", {{"theme", "blue"}}), "invalid theme");
  EXPECT_EQ(setting("theme"), "dark");

  // Cleared first, so that finding it set afterwards proves this command asked the tracker to
  // reload.
  app.state().tracker->reload_requested.store(false);
  ok("set_idle_threshold", {{"minutes", 7}});
  EXPECT_TRUE(app.state().tracker->reload_requested.load());
  // Minutes are stored as milliseconds: 7 × 60,000.
  EXPECT_EQ(setting("idle_threshold_ms"), "420000");

  ok("set_tracking_consent", {{"consented", false}});
  // Withdrawing consent reaches the running tracker at once, without a tick in between.
  EXPECT_FALSE(app.state().tracker->consented.load());
  EXPECT_EQ(desktop.tray_tooltip(), "Hourloom \u00b7 tracking off");

  ok("set_away_question", {{"minutes", 0}});
  EXPECT_EQ(ok("away_settings")["questionMinutes"], 0);
  // get_settings answers as it always did: the away question is not among its members.
  EXPECT_FALSE(ok("get_settings").contains("awayQuestionMinutes"));
}

}  // namespace
}  // namespace hourloom
