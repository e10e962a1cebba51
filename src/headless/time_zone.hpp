#pragma once

namespace hourloom::testing {

// Makes local time follow Europe/Berlin for the rest of the process, so local
// days and hours mean the same on every machine. Where the zone is fixed
// before the process starts (Wine's comes from TZ when its server starts),
// this checks that it is Berlin's and stops the tests if not.
void use_berlin_time_zone();

}  // namespace hourloom::testing
