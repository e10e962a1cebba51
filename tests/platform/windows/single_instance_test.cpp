/*
 * Checks that the first claim on a name holds it and that later claims, from a helper process or
 * from the test's own, hand over to it. The first claim's callback sets an event, the test waits
 * on that event after each later start, and the helper's exit code tells which role it got.
 */
#include "platform/windows/single_instance.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

using testing::ChildProcess;
using testing::fixture;

constexpr DWORD kHandedOver = 0;
constexpr DWORD kFirstInstance = 2;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Auto-reset and unset at first: a successful wait clears the event, so a second check passes
  // only if it was set again.
  SingleInstanceTest() : shown_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  std::function<void()> show_main_window() {
    return [this] { SetEvent(shown_.get()); };
  }

  bool main_window_shown() const { return WaitForSingleObject(shown_.get(), 10000) == WAIT_OBJECT_0; }

  std::optional<DWORD> start_again() const {
    ChildProcess second(fixture(L"instance_helper.exe").wstring(), name_);
    return second.wait_for_exit(20000);
  }

  // The process id keeps test programs running at the same time off each other's name.
  std::wstring name_ = L"Local\\HourloomTest" + std::to_wstring(GetCurrentProcessId());
  KernelHandle shown_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverAndTheFirstShowsItsWindow) {
  const Result<std::unique_ptr<SingleInstance>> first = SingleInstance::claim(name_, show_main_window());
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_NE(*first, nullptr);

  EXPECT_EQ(start_again(), kHandedOver);
  EXPECT_TRUE(main_window_shown());
  EXPECT_EQ(start_again(), kHandedOver) << "every later start hands over too";
  EXPECT_TRUE(main_window_shown());
}

TEST_F(SingleInstanceTest, AClaimInTheSameSessionAlsoHandsOver) {
  const auto first = SingleInstance::claim(name_, show_main_window());
  ASSERT_TRUE(first.has_value() && *first != nullptr);
  const auto second = SingleInstance::claim(name_, [] {});
  // Handing over is a success that holds null, not an error, so both levels are checked.
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(main_window_shown());
}

TEST_F(SingleInstanceTest, TheNameIsFreeAgainOnceTheFirstInstanceEnds) {
  auto first = SingleInstance::claim(name_, show_main_window());
  ASSERT_TRUE(first.has_value() && *first != nullptr);
  first->reset();
  EXPECT_EQ(start_again(), kFirstInstance);
}

}  // namespace
}  // namespace hourloom::win32
