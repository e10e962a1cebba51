/*
 * Pins how an executable key becomes a category and which category names are legal. The first test
 * feeds hand-picked keys through the lookup, the second walks the built-in table and sends each
 * stem back through that same lookup, and the third fixes the list of names that the table's
 * groups must draw from.
 */
#include "core/tracker/categories.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hourloom {
namespace {

TEST(CategoryForExeKey, MatchesTheWholeStemOfTheLastPathComponent) {
  // The folder part never counts, either slash ends it, and at most one lower-case ".exe" is
  // dropped before an exact match. So "c:\apps\code.exe.exe" leaves "code.exe", which is no stem
  // and gives "Other", while "c:\games\steam" matches without an ending.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"c:\\program files\\microsoft vs code\\code.exe", "Development"},
      {"c:\\windows\\system32\\cmd.exe", "Development"},
      {"c:\\windows\\explorer.exe", "System"},
      {"c:\\windows\\notepad.exe", "Productivity"},
      {"c:\\program files\\notepad++\\notepad++.exe", "Development"},
      {"c:\\tools\\chrome_proxy.exe", "Other"},
      {"c:\\games\\steam.com", "Other"},
      {"c:\\games\\steam", "Entertainment"},
      {"/usr/bin/firefox", "Browsing"},
      {"c:/program files/mozilla firefox/firefox.exe", "Browsing"},
      {"c:\\odd/mixed\\slack.exe", "Communication"},
      {"c:\\code.exe\\other.exe", "Other"},
      {"::protected", "Other"},
      {".exe", "Other"},
      {"c:\\tools\\.exe", "Other"},
      {"", "Other"},
      {"c:\\program files\\docker\\docker desktop.exe", "Development"},
      {"c:\\program files\\docker\\dockerdesktop.exe", "Other"},
      {"c:\\program files\\docker\\docker-desktop.exe", "Other"},
      {"c:\\program files\\gimp 2\\bin\\gimp-2.10.exe", "Design"},
      {"c:\\apps\\code.exe.exe", "Other"},
      {"c:\\apps\\code.EXE", "Other"},  // keys are lower-cased before this point
      {"c:\\apps\\Code.exe", "Other"},
      {"c:\\apps\\cod.exe", "Other"},
      {"c:\\apps\\codex.exe", "Other"},
      {"c:\\apps\\codexexe", "Other"},  // only a dotted ending is dropped
      {"c:\\apps\\control.exe", "System"},
  };
  for (const auto& [key, category] : cases) {
    EXPECT_EQ(category_for_exe_key(key), category) << key;
  }
}

TEST(CategoryForExeKey, EveryBuiltInStemSelectsItsOwnGroup) {
  std::set<std::string_view> seen;
  // The total is pinned at the end, so adding or removing a stem means updating that number too.
  std::size_t stems = 0;
  for (const auto& group : BUILTIN_CATEGORY_TABLE) {
    EXPECT_TRUE(is_category_name(group.category)) << group.category;
    // "Other" is the answer for an unmatched key, so a group of that name could not be told from a
    // miss.
    EXPECT_NE(group.category, "Other");
    for (const auto stem : group.stems) {
      ++stems;
      // insert reports false for a stem already seen, which catches repeats within one group as
      // well as across groups.
      EXPECT_TRUE(seen.insert(stem).second) << "stem in two groups: " << stem;
      EXPECT_EQ(category_for_exe_key("c:\\x\\" + std::string(stem) + ".exe"), group.category) << stem;
    }
  }
  EXPECT_EQ(stems, 67u);
}

TEST(CategoryNames, AreTheEightNamesInOrderAndOnlyExactSpellingsAreAccepted) {
  EXPECT_EQ(std::vector<std::string_view>(CATEGORY_NAMES.begin(), CATEGORY_NAMES.end()),
            (std::vector<std::string_view>{"Development", "Browsing", "Communication", "Design", "Productivity",
                                           "Entertainment", "System", "Other"}));
  // The explicit length 6 keeps the trailing NUL in the string, so the last case fails a
  // comparison that stops at the first NUL.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Other", true}, {"Development", true}, {"System", true},
      {"development", false}, {"Other ", false}, {" Other", false}, {"OTHER", false}, {"", false},
      {std::string("Other\0", 6), false},
  };
  for (const auto& [name, accepted] : cases) {
    EXPECT_EQ(is_category_name(name), accepted) << "'" << name << "'";
  }
}

}  // namespace
}  // namespace hourloom
