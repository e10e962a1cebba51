/*
 * Answers the hour question by taking one field of the full local conversion.
 */
#include "core/stats/local_hour.hpp"

#include "core/stats/local_time.hpp"

namespace hourloom {

int local_hour(std::int64_t instant_ms) { return local_date_time(instant_ms).hour; }

}  // namespace hourloom
