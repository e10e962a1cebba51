#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Every test here runs under one fixed zone with daylight-saving changes, so local
// days and hours mean the same on every machine.
class BerlinTimeZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
};

[[maybe_unused]] const auto* const kBerlin = ::testing::AddGlobalTestEnvironment(new BerlinTimeZone);

}  // namespace
