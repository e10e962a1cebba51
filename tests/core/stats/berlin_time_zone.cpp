#include "../berlin_time_zone.hpp"
