/*
 * Pins down when a `Guarded` value becomes unusable: an exception that leaves a section while its
 * guard is held poisons it, and so does an explicit call to `poison`. `lock` returns a result, so
 * each section checks it before reaching the value through the guard.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hourloom {
namespace {

TEST(Guarded, NormalSectionsShareTheValueAndDoNotPoison) {
  // The arguments go to the vector's constructor as (2, 7), giving two sevens and not the list {2,
  // 7}.
  Guarded<std::vector<int>> guarded(std::size_t{2}, 7);
  {
    auto guard = guarded.lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->push_back(8);
  }
  auto again = guarded.lock();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(**again, (std::vector<int>{7, 7, 8}));
}

TEST(Guarded, ReturningAnErrorValueInsideASectionDoesNotPoison) {
  Guarded<int> guarded(0);
  auto section = [&]() -> Result<void> {
    auto guard = guarded.lock();
    if (!guard) return pass_on(guard);
    **guard = 1;
    // The value has already been changed here, but an ordinary return is not a failure for the
    // lock.
    return fail("database is locked");
  };
  EXPECT_FALSE(section().has_value());
  ASSERT_TRUE(guarded.lock().has_value());
}

TEST(Guarded, AnExceptionLeavingASectionPoisonsEveryLaterLock) {
  Guarded<int> guarded(0);
  EXPECT_THROW(
      {
        auto guard = guarded.lock();
        **guard = 1;
        throw std::runtime_error("failed halfway");
      },
      std::runtime_error);

  // The second attempt shows that a refused lock neither clears the poison nor keeps the mutex
  // held.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto later = guarded.lock();
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().message, "poisoned lock: another task failed inside");
  }
}

TEST(Guarded, AnExceptionCaughtInsideTheSectionDoesNotPoison) {
  Guarded<int> guarded(0);
  {
    // The guard lives outside the `try`, so it is released normally after the exception has been
    // handled.
    auto guard = guarded.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_TRUE(guarded.lock().has_value());
}

TEST(Guarded, ASectionEnteredDuringUnwindingPoisonsOnlyIfItFailsItself) {
  // A destructor that runs while another exception unwinds may still use the value.
  Guarded<int> guarded(0);
  struct Cleanup {
    Guarded<int>& guarded;
    // An exception is already in flight when this section begins and still is when it ends.
    // Poisoning must therefore depend on a new one arising inside, not on any being active.
    ~Cleanup() {
      auto guard = guarded.lock();
      if (guard) **guard = 2;
    }
  };
  try {
    Cleanup cleanup{guarded};
    throw std::runtime_error("outside any section");
  } catch (const std::runtime_error&) {
  }
  auto later = guarded.lock();
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(**later, 2);
}

TEST(Guarded, PoisonAfterAFailureOnAnotherThreadIsSeenHere) {
  Guarded<int> guarded(0);
  std::thread worker([&] {
    try {
      auto guard = guarded.lock();
      throw std::runtime_error("worker failed");
    } catch (const std::runtime_error&) {
    }
  });
  // Joining first ensures that the worker has left its section before the lock is tried here.
  worker.join();
  EXPECT_FALSE(guarded.lock().has_value());
}

TEST(Guarded, ExplicitPoisonBreaksTheLock) {
  Guarded<std::string> guarded("value");
  guarded.poison();
  EXPECT_EQ(guarded.lock().error().message, kPoisonedLock);
}

}  // namespace
}  // namespace hourloom
