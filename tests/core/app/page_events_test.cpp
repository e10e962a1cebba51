/*
 * Checks how events for a page are held back until the page is ready to hear them. While accept
 * returns false the event is kept, the latest payload for each name; page_spoke hands over what
 * was kept, and from then on accept returns true. A page that loads again goes back to holding,
 * and a page that is gone loses what was held.
 */
#include "core/app/page_events.hpp"

#include <gtest/gtest.h>

namespace hourloom {
namespace {

using Events = std::vector<PageEvents::Event>;

std::vector<std::string> names_and_payloads(const Events& events) {
  std::vector<std::string> out;
  for (const auto& event : events) out.push_back(event.name + "=" + event.payload_json);
  return out;
}

TEST(PageEventsTest, HoldsTheLatestOfEachEventUntilThePageSpeaksThenPassesEverythingOn) {
  PageEvents events;
  EXPECT_FALSE(events.accept("theme", R"("dark")"));
  EXPECT_FALSE(events.accept("navigate", R"("settings")"));
  EXPECT_FALSE(events.accept("theme", R"("light")"));
  // The newer theme replaces the older payload but keeps its place ahead of navigate.
  EXPECT_EQ(names_and_payloads(events.page_spoke()), (std::vector<std::string>{R"(theme="light")", R"(navigate="settings")"}));
  EXPECT_TRUE(events.accept("theme", R"("dark")"));
  EXPECT_TRUE(events.page_spoke().empty()) << "what was held is delivered once";
}

TEST(PageEventsTest, APageLoadingAgainHearsWhatWasHeldButAPageGoneTakesNothingAlong) {
  PageEvents reloaded;
  ASSERT_FALSE(reloaded.accept("tracker://state", "1"));
  reloaded.page_loading();  // the first page's load starting, after the window already held news
  EXPECT_EQ(reloaded.page_spoke().size(), 1u);
  reloaded.page_loading();  // its process ended and the page loads anew
  // Loading ends listening.
  EXPECT_FALSE(reloaded.listening());
  EXPECT_FALSE(reloaded.accept("tracker://state", "2"));
  EXPECT_EQ(names_and_payloads(reloaded.page_spoke()), (std::vector<std::string>{"tracker://state=2"}));

  PageEvents released;
  ASSERT_FALSE(released.accept("tracker://state", "1"));
  released.page_gone();
  EXPECT_TRUE(released.page_spoke().empty());
}

}  // namespace
}  // namespace hourloom
