/*
 * Overrides any inherited TZ, then has tzset apply it.
 */
#include "headless/time_zone.hpp"

#include <cstdlib>
#include <ctime>

namespace hourloom::testing {

void use_berlin_time_zone() {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

}  // namespace hourloom::testing
