#include "headless/time_zone.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace hourloom::testing {

// Windows programs cannot pick a zone for themselves: the local-time code
// follows the system's, which Wine sets from TZ when its wineserver starts.
// Berlin is one hour east of UTC, and one more from March to October.
void use_berlin_time_zone() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  const DWORD kind = GetDynamicTimeZoneInformation(&zone);
  const bool berlin = kind != TIME_ZONE_ID_INVALID && zone.Bias == -60 && zone.StandardBias == 0 &&
                      zone.DaylightBias == -60 && zone.DaylightDate.wMonth == 3 && zone.StandardDate.wMonth == 10;
  if (!berlin) {
    std::fprintf(stderr,
                 "the system time zone is not Europe/Berlin's (bias %ld); under Wine, stop the wineserver "
                 "(wineserver -k) and start the tests with TZ=Europe/Berlin\n",
                 zone.Bias);
    std::exit(2);
  }
}

}  // namespace hourloom::testing
