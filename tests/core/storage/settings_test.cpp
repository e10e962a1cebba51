/*
 * Tests the settings store and the functions that turn its text into flags, idle thresholds,
 * widget positions, away minutes and the current project. The store tests use a fresh database and
 * check what is written, replaced and reported on failure. The parser tests mostly skip the
 * database and feed text straight in, as tables of input and expected result. A stored value can
 * be absent, unreadable or malformed, and much of the file pins down which fallback each reader
 * then chooses.
 */
#include "core/storage/settings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fresh_database.hpp"

namespace hourloom {
namespace {

using testing::FreshDatabase;
using testing::query_int;
using Stored = Result<std::optional<std::string>>;

// The explicit optional matters: this is a successful read that found no row, as opposed to the
// failed read below. Readers receive both through the same Result type.
Stored absent() { return std::optional<std::string>{}; }
Stored stored(std::string text) { return std::optional<std::string>{std::move(text)}; }
Stored read_failed() { return fail("database is locked"); }

constexpr std::int32_t kMinInt32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();

TEST(SettingsStore, AbsentKeyReadsAsNothingAndWrittenValueReadsBack) {
  FreshDatabase fresh;
  EXPECT_EQ(get_setting(fresh.db, setting_keys::kTheme).value(), std::nullopt);

  ASSERT_TRUE(set_setting(fresh.db, setting_keys::kTheme, "dark"));
  EXPECT_EQ(get_setting(fresh.db, setting_keys::kTheme).value(), "dark");
  // Writing one key must not make another appear.
  EXPECT_EQ(get_setting(fresh.db, setting_keys::kWidgetEnabled).value(), std::nullopt);
}

TEST(SettingsStore, WritingAKeyTwiceLeavesOneRowWithTheSecondValue) {
  FreshDatabase fresh;
  ASSERT_TRUE(set_setting(fresh.db, setting_keys::kTheme, "light"));
  ASSERT_TRUE(set_setting(fresh.db, setting_keys::kTheme, "dark"));

  // Counts the whole table, so it would also notice a second row under the same key that
  // get_setting might not reveal.
  EXPECT_EQ(query_int(fresh.db, "SELECT count(*) FROM settings"), 1);
  EXPECT_EQ(get_setting(fresh.db, setting_keys::kTheme).value(), "dark");
}

TEST(SettingsStore, EmptyValueIsStoredAsEmptyTextNotNull) {
  FreshDatabase fresh;
  // A default-constructed view has no data pointer; it must still be text.
  ASSERT_TRUE(set_setting(fresh.db, setting_keys::kTheme, std::string_view{}));
  EXPECT_EQ(get_setting(fresh.db, setting_keys::kTheme).value(), "");
  // In SQL a comparison with NULL is never true, so a row holding NULL would not be counted.
  EXPECT_EQ(query_int(fresh.db, "SELECT count(*) FROM settings WHERE value = ''"), 1);
}

TEST(SettingsStore, ValuesKeepUnicodeAndEmbeddedCommas) {
  FreshDatabase fresh;
  // The bytes E3 80 80 are U+3000, a wide space that the position parser trims. The store must
  // hand back such characters, and commas, untouched, since any splitting or trimming belongs to
  // the parsers.
  const std::string value = "Ünïcode,\xE3\x80\x80 text";
  ASSERT_TRUE(set_setting(fresh.db, "anything", value));
  EXPECT_EQ(get_setting(fresh.db, "anything").value(), value);
}

TEST(SettingsStore, FailuresCarrySqlitesMessage) {
  FreshDatabase fresh;
  ASSERT_TRUE(fresh.db.execute_batch("DROP TABLE settings"));
  auto read = get_setting(fresh.db, setting_keys::kTheme);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "no such table: settings");
  auto write = set_setting(fresh.db, setting_keys::kTheme, "dark");
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().message, "no such table: settings");
}

// The match is exact, with no trimming and no numeric reading, so " 1" and "01" are false. An
// absent value is false too, which leaves a flag off until it is written.
TEST(FlagSetting, OnlyTheSingleCharacterOneIsTrue) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"1 ", false},
      {"01", false}, {"", false}, {std::nullopt, false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(read_flag(text), expected) << text.value_or("<absent>");
  }
  EXPECT_EQ(write_flag(true), "1");
  EXPECT_EQ(write_flag(false), "0");
}

TEST(FlagSetting, RoundTripsThroughTheStore) {
  FreshDatabase fresh;
  // True goes first, so reading false on the second pass proves that the write replaced the
  // earlier row.
  for (const bool value : {true, false}) {
    ASSERT_TRUE(set_setting(fresh.db, setting_keys::kTrackingConsented, write_flag(value)));
    EXPECT_EQ(read_flag(get_setting(fresh.db, setting_keys::kTrackingConsented).value()), value);
  }
}

// One stored value with the answers of both readers, since they may differ for the same text.
struct IdleCase {
  const char* label;
  Stored stored;
  std::int64_t tracker_ms;
  std::int64_t settings_minutes;
};

// Text that does not parse completely as a 64-bit number gives both readers the default, 300000 ms
// or 5 minutes. For a number below 60000 they part: the tracker still falls back, while the
// settings reader divides by 60000 and drops the fraction. So "30000" gives 300000 and 0, and
// "-60000" gives 300000 and -1. Nothing caps large values; the int64 maximum passes through the
// tracker unchanged.
TEST(IdleThresholdSetting, TrackerAndSettingsReadersApplyTheirOwnFallbacks) {
  const std::vector<IdleCase> cases = {
      {"absent", absent(), 300000, 5},
      {"read failure", read_failed(), 300000, 5},
      {"empty", stored(""), 300000, 5},
      {"not a number", stored("abc"), 300000, 5},
      {"sign only", stored("+"), 300000, 5},
      {"double sign", stored("+-60000"), 300000, 5},
      {"space inside", stored(" 60000"), 300000, 5},
      {"trailing text", stored("60000ms"), 300000, 5},
      {"int64 overflow", stored("9223372036854775808"), 300000, 5},
      {"int64 max", stored("9223372036854775807"), 9223372036854775807, 153722867280912},
      {"below a minute", stored("30000"), 300000, 0},
      {"negative", stored("-60000"), 300000, -1},
      {"negative part minute", stored("-59999"), 300000, 0},
      {"one minute", stored("60000"), 60000, 1},
      {"plus sign", stored("+120000"), 120000, 2},
      {"not whole minutes", stored("119999"), 119999, 1},
      {"two hours", stored("7200000"), 7200000, 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tracker_idle_threshold_ms(c.stored), c.tracker_ms) << c.label;
    EXPECT_EQ(settings_idle_threshold_minutes(c.stored), c.settings_minutes) << c.label;
  }
}

TEST(IdleThresholdSetting, NewDatabaseGivesFiveMinutes) {
  FreshDatabase fresh;
  // The Result goes to the readers unopened, because they handle the absent key themselves.
  const auto read = get_setting(fresh.db, setting_keys::kIdleThresholdMs);
  EXPECT_EQ(tracker_idle_threshold_ms(read), 300000);
  EXPECT_EQ(settings_idle_threshold_minutes(read), 5);
}

TEST(WidgetPositionSetting, ParsesTwoTrimmedSigned32BitNumbersAroundTheFirstComma) {
  // The text is split at the first comma, so "1,2,3" leaves "2,3" as the second part, which is no
  // number. Each part must fit 32 bits: 2147483647 is accepted and 2147483648 refused, not wrapped
  // or clamped. In the U+00A0 case the literal is broken before the 7, because a hex escape would
  // otherwise take that digit in as well.
  const std::vector<std::pair<std::string, std::optional<WidgetPosition>>> cases = {
      {" 12 , -40 ", WidgetPosition{12, -40}},
      {"-20,300", WidgetPosition{-20, 300}},
      {"+5,+6", WidgetPosition{5, 6}},
      {"\xC2\xA0" "7\xE3\x80\x80,\t8\n", WidgetPosition{7, 8}},  // U+00A0, U+3000, tab, newline
      {"2147483647,-2147483648", WidgetPosition{kMaxInt32, kMinInt32}},
      {"0,0", WidgetPosition{0, 0}},
      {"12;-40", std::nullopt},
      {"12,", std::nullopt},
      {",12", std::nullopt},
      {"1,2,3", std::nullopt},
      {"12345678901,5", std::nullopt},
      {"2147483648,0", std::nullopt},
      {"0,-2147483649", std::nullopt},
      {"1.5,2", std::nullopt},
      {"1 2,3", std::nullopt},
      {"x,y", std::nullopt},
      {"+-1,2", std::nullopt},
      {"\xE2\x80\x8B" "1,2", std::nullopt},  // U+200B is not white space
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_widget_position(text), expected) << text;
  }
}

// Formatting is compared with the exact text and then parsed again, so the two functions cannot
// drift apart. The extremes check that the sign and all ten digits survive.
TEST(WidgetPositionSetting, FormatsWithoutSpacesAndParsesBack) {
  const std::vector<std::pair<WidgetPosition, std::string>> cases = {
      {{-20, 300}, "-20,300"},
      {{0, 0}, "0,0"},
      {{kMinInt32, kMaxInt32}, "-2147483648,2147483647"},
  };
  for (const auto& [position, text] : cases) {
    EXPECT_EQ(format_widget_position(position), text);
    EXPECT_EQ(parse_widget_position(text), position) << text;
  }
}

// Hand-edited or damaged values fall back rather than change what the program does.
TEST(AwayAndCurrentProjectSettings, ReadersFallBackOnAnythingUnusable) {
  // Whole numbers from 0 to 240 are kept, and anything else gives 10. Zero is a real setting, not
  // a missing one, and 241 falls back to 10 instead of being cut to 240. Unlike widget positions,
  // the text is not trimmed, so " 5" is refused.
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> away = {
      {std::nullopt, 10}, {"0", 0}, {"30", 30}, {"240", 240}, {"241", 10}, {"-1", 10}, {"abc", 10}, {"", 10}, {" 5", 10},
  };
  for (const auto& [stored, minutes] : away)
    EXPECT_EQ(away_question_minutes(Result<std::optional<std::string>>(stored)), minutes) << stored.value_or("(none)");

  // Exactly two numbers are needed, and the first must be above zero: "0,5" and "-2,5" give
  // nothing. The second goes well beyond 32 bits, as 1700000000000 shows.
  const std::vector<std::pair<std::string, std::optional<CurrentProject>>> current = {
      {"3,1700000000000", CurrentProject{3, 1700000000000}},
      {"", std::nullopt},
      {"3", std::nullopt},
      {"0,5", std::nullopt},
      {"-2,5", std::nullopt},
      {"x,5", std::nullopt},
      {"3,", std::nullopt},
      {"3,5,6", std::nullopt},
  };
  for (const auto& [stored, expected] : current) EXPECT_EQ(parse_current_project(stored), expected) << stored;
}

}  // namespace
}  // namespace hourloom
