#include <gtest/gtest.h>

#include "core/stats/local_time.hpp"

namespace hourloom {
namespace {

// The tz database knows a zone's history before standard time; Windows' zone
// rules do not, so this holds on Linux only.
TEST(LocalTime, OldInstantsKeepTheirLocalMeanTimeOffsetWithSeconds) {
  EXPECT_EQ(format_local_iso(-2524524808000), "1890-01-01T00:00:00.000+00:53:28");
}

}  // namespace
}  // namespace hourloom
