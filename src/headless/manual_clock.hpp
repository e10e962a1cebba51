#pragma once

#include "headless/given_clock.hpp"

namespace hourloom::testing {

// The tests' name for the clock they move by hand.
using ManualClock = hourloom::GivenClock;

}  // namespace hourloom::testing
