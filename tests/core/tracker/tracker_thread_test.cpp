/*
 * Runs a tracker on its own thread and checks the thread's name, its events and its final write.
 * The test does not control the ticks, so it waits for events to learn what the thread has seen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/tracker/thread_name.hpp"
#include "tracker_fixture.hpp"

namespace hourloom::tracker_test {
namespace {

using namespace std::chrono_literals;

// Stops and joins the tracker thread however the test leaves its scope.
class StopOnExit {
 public:
  StopOnExit(TrackerShared& shared, std::thread& thread) : shared_(shared), thread_(thread) {}
  StopOnExit(const StopOnExit&) = delete;
  StopOnExit& operator=(const StopOnExit&) = delete;
  // The flag must go up before the join, which would otherwise wait for a thread that keeps
  // ticking. After the test's own join, joinable() is false.
  ~StopOnExit() {
    shared_.stop_requested = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  TrackerShared& shared_;
  std::thread& thread_;
};

auto app_name_is(const std::string& name) {
  return [name](const testing::RecordingEvents::Event& event) { return event.payload["appName"] == name; };
}

TEST_F(TrackerTest, TheThreadTicksUntilStoppedAndClosesTheSession) {
  probe_.set_foreground(kEditorPath);
  auto spawned = spawn_tracker_thread(make_tracker());
  ASSERT_TRUE(spawned) << spawned.error().message;
  std::thread thread = std::move(*spawned);
  StopOnExit stop(*app_.tracker, thread);

  const std::string name = thread_name(thread);
  // Linux limits thread names to 15 characters, so a long enough prefix counts.
  EXPECT_TRUE(std::string(kTrackerThreadName).starts_with(name)) << name;
  EXPECT_GE(std::string(name).size(), 15u) << name;

  ASSERT_TRUE(events_.wait_for(app_name_is("Editor"), 10s));
  // Switching from this thread is seen by a later tick of the tracker's.
  probe_.set_foreground(kBrowserPath);
  ASSERT_TRUE(events_.wait_for(app_name_is("Browser"), 10s));

  // The clock stood at T0 until now, so both sessions start there. The new time must precede the
  // stop request, or the final tick could still close at T0.
  clock_.set(kT0 + 5 * kSecond);
  app_.tracker->stop_requested = true;
  thread.join();

  EXPECT_EQ(sessions(), (std::vector<SessionRow>{row(kEditorKey, kT0, kT0),
                                                 row(kBrowserKey, kT0, kT0 + 5 * kSecond)}));
  EXPECT_EQ(published().session_start_ms, std::nullopt);
}

}  // namespace
}  // namespace hourloom::tracker_test
