#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Included by one file of each test executable that needs it. Every test there runs
// under one fixed zone with daylight-saving changes, so local days and hours mean the
// same on every machine.
class BerlinTimeZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
};

[[maybe_unused]] const auto* const kBerlin = ::testing::AddGlobalTestEnvironment(new BerlinTimeZone);

}  // namespace
