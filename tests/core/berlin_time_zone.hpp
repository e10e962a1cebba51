#pragma once

#include <gtest/gtest.h>

#include "headless/time_zone.hpp"

namespace {

// Included by one file of each test executable that needs it. Every test there runs
// under one fixed zone with daylight-saving changes, so local days and hours mean the
// same on every machine.
class BerlinTimeZone : public ::testing::Environment {
 public:
  void SetUp() override { hourloom::testing::use_berlin_time_zone(); }
};

[[maybe_unused]] const auto* const kBerlin = ::testing::AddGlobalTestEnvironment(new BerlinTimeZone);

}  // namespace
