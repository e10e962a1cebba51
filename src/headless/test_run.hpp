#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>

namespace hourloom::testing {

// True under `scripts/test --long`, which asks randomised and timed tests for longer runs.
inline bool long_run() {
  const char* value = std::getenv("HOURLOOM_TEST_LONG");
  return value != nullptr && std::string_view(value) == "1";
}

// A fresh seed, or HOURLOOM_TEST_SEED so that a failure a test printed the seed of can be repeated.
inline std::uint64_t seed_for_run() {
  if (const char* given = std::getenv("HOURLOOM_TEST_SEED"); given != nullptr && *given != '\0') {
    return std::strtoull(given, nullptr, 10);
  }
  return std::random_device{}();
}

}  // namespace hourloom::testing
