#include "core/stats/ranking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hourloom {
namespace {

struct Ranked {
  std::string name;
  std::int64_t seconds;
};

TEST(Ranking, MoreSecondsFirstThenNamesInByteOrder) {
  // Byte order, not locale order: digits, then upper case, then lower case, then
  // multi-byte UTF-8 (whose lead bytes are above 0x7f, so a signed compare would fail).
  std::vector<Ranked> records = {
      {"サクラエディタ", 5}, {"Übersetzer Pro", 5}, {"calibre", 5}, {"Zoom", 5},
      {"1Password", 5},     {"Word", 2},            {"excel", 9},   {"Zoom", 0},
  };
  sort_ranked(records);
  std::vector<std::string> order;
  for (const Ranked& r : records) order.push_back(r.name + ":" + std::to_string(r.seconds));
  EXPECT_EQ(order, (std::vector<std::string>{"excel:9", "1Password:5", "Zoom:5", "calibre:5", "Übersetzer Pro:5",
                                             "サクラエディタ:5", "Word:2", "Zoom:0"}));
}

TEST(Ranking, EqualRecordsDoNotRankBeforeEachOther) {
  EXPECT_FALSE(ranks_before(3, "Slack", 3, "Slack"));
  EXPECT_TRUE(ranks_before(3, "Slack", 2, "Arc"));
  EXPECT_FALSE(ranks_before(2, "Arc", 3, "Slack"));
}

}  // namespace
}  // namespace hourloom
