/*
 * Stores settings as text, one row per key, and turns that text into typed values and back. Reads
 * go through get_setting, whose whole Result, failure included, is handed to a reader that picks a
 * fallback, so the readers themselves cannot fail. Writes run the other way: a writer checks a
 * JSON value and gives the text to store, or an error. The settings table pairs each key with its
 * reader, the listeners to tell and, where the generic setter may change it, a writer. The two
 * position and project parsers share the strict integer parsing used by the number readers.
 */
#include "core/storage/settings.hpp"

#include <charconv>
#include <limits>

#include "core/text.hpp"

namespace hourloom {

namespace {

constexpr const char* kGetSetting = "SELECT value FROM settings WHERE key = ?1";
// The conflict clause makes this insert or replace in one statement, so callers need not know
// whether the key exists. It relies on key being unique in the table.
constexpr const char* kSetSetting =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

}  // namespace

// Three outcomes stay apart: an error when the query fails, an empty optional when the key has no
// row, and the text otherwise. A NULL value would read as empty text, because column_text maps it
// so.
Result<std::optional<std::string>> get_setting(Connection& db, std::string_view key) {
  auto statement = db.prepare(kGetSetting);
  if (!statement) return pass_on(statement);
  // A failed bind is remembered by the statement and comes back from step(), so it is not checked
  // here.
  statement->bind(1, key);
  auto row = statement->step();
  if (!row) return pass_on(row);
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{statement->column_text(0)};
}

Result<void> set_setting(Connection& db, std::string_view key, std::string_view value) {
  auto statement = db.prepare(kSetSetting);
  if (!statement) return pass_on(statement);
  statement->bind(1, key).bind(2, value);
  return statement->run();
}

Result<void> store_setting(Guarded<Connection>& db, std::string_view key, std::string_view value) {
  // The guard lives until the function returns, so the write finishes before the lock is released.
  auto connection = db.lock();
  if (!connection) return pass_on(connection);
  return set_setting(**connection, key, value);
}

// Only the exact text "1" is true; "true", "1 " and a missing value are all false.
bool read_flag(const std::optional<std::string>& stored) { return stored.has_value() && *stored == "1"; }

std::string write_flag(bool value) { return value ? "1" : "0"; }

// from_chars takes a leading minus but no plus, so one plus is stripped by hand first: "+5" gives
// 5.
std::optional<std::int64_t> parse_int64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+-5" must not parse: from_chars would accept the "-" that follows.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars stops quietly at the first character it cannot use, so "12x" would give 12 without
  // the check that all the text was consumed.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Parsing in 64 bits first lets the range be checked before narrowing: "2147483648" is refused
// instead of wrapping to a negative number.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  const auto value = parse_int64(text);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::int64_t tracker_idle_threshold_ms(const Result<std::optional<std::string>>& stored) {
  if (!stored || !stored->has_value()) return kDefaultIdleThresholdMs;
  const auto value = parse_int64(**stored);
  // "59999" is one below the minimum and gives 300000. Only the lower limit applies here; the
  // upper one is enforced by idle_writer.
  return value && *value >= kMinIdleThresholdMs ? *value : kDefaultIdleThresholdMs;
}

std::int64_t settings_idle_threshold_minutes(const Result<std::optional<std::string>>& stored) {
  if (!stored || !stored->has_value()) return kDefaultIdleThresholdMinutes;
  // The division drops part minutes: "90000" shows as 1 and "59999" as 0, although the tracker
  // uses 5 minutes for the latter. Unparsable text becomes 300000 and so shows as 5.
  return parse_int64(**stored).value_or(kDefaultIdleThresholdMs) / kMsPerMinute;
}

std::int64_t away_question_minutes(const Result<std::optional<std::string>>& stored) {
  if (!stored || !stored->has_value()) return kDefaultAwayQuestionMinutes;
  const auto value = parse_int64(**stored);
  // Zero is a valid choice and must not fall back: "0" stays 0, while "-1" and "241" give 10.
  return value && *value >= 0 && *value <= kMaxAwayQuestionMinutes ? *value : kDefaultAwayQuestionMinutes;
}

namespace {

using nlohmann::ordered_json;

ordered_json flag_reader(const Result<std::optional<std::string>>& stored) { return stored && read_flag(*stored); }

// A failed read and a missing row both come out as empty text, so a caller cannot tell them apart
// here.
ordered_json text_reader(const Result<std::optional<std::string>>& stored) {
  return stored && stored->has_value() ? **stored : std::string();
}

// Stored text is passed on without checking it against the known themes; theme_writer does that on
// the way in.
ordered_json theme_reader(const Result<std::optional<std::string>>& stored) {
  return stored && stored->has_value() ? **stored : std::string("system");
}

ordered_json idle_reader(const Result<std::optional<std::string>>& stored) {
  return settings_idle_threshold_minutes(stored);
}

ordered_json away_reader(const Result<std::optional<std::string>>& stored) { return away_question_minutes(stored); }

// What the generic setter accepts for each setting. Booleans and numbers arrive
// typed from the command's arguments, so a wrong type here is a programming error
// reported like a bad value.
Result<std::string> flag_writer(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail("expected a boolean");
  return write_flag(value.get<bool>());
}

Result<std::string> theme_writer(const nlohmann::json& value) {
  if (!value.is_string()) return fail("invalid theme");
  const auto theme = value.get<std::string>();
  if (theme != "dark" && theme != "light" && theme != "system") return fail("invalid theme");
  return theme;
}

// Takes minutes but stores milliseconds, so 5 becomes "300000". The range check comes before the
// multiplication, which therefore cannot overflow. A JSON 5.0 is refused, being a float.
Result<std::string> idle_writer(const nlohmann::json& value) {
  if (!value.is_number_integer()) return fail(kIdleThresholdError);
  const auto minutes = value.get<std::int64_t>();
  if (minutes < kMinIdleThresholdMinutes || minutes > kMaxIdleThresholdMinutes) return fail(kIdleThresholdError);
  return std::to_string(minutes * kMsPerMinute);
}

// Stored in minutes as given, unlike the idle threshold, and 0 is accepted.
Result<std::string> away_writer(const nlohmann::json& value) {
  if (!value.is_number_integer()) return fail(kAwayQuestionError);
  const auto minutes = value.get<std::int64_t>();
  if (minutes < 0 || minutes > kMaxAwayQuestionMinutes) return fail(kAwayQuestionError);
  return std::to_string(minutes);
}

ordered_json count_reader(const Result<std::optional<std::string>>& stored) {
  if (!stored || !stored->has_value()) return 0;
  return parse_int64(**stored).value_or(0);
}

// A row's reader and writer must agree on the stored form, as the idle row does by converting both
// ways. Listeners are bits, joined with | when several must hear. Rows that end at the listeners
// leave write null.
constexpr SettingDef kSettings[] = {
    {setting_keys::kTrackingConsented, flag_reader, "consented", kTrackerConsent | kTray, flag_writer},
    {setting_keys::kTheme, theme_reader, "theme", kPage, theme_writer},
    {setting_keys::kIdleThresholdMs, idle_reader, "idleThresholdMinutes", kTrackerReload, idle_writer},
    // Not stored here: the desktop's own start-at-login registration answers.
    {"", nullptr, "autostart", kNoListener},
    {setting_keys::kWidgetEnabled, flag_reader, "widget", kWidget | kTray, flag_writer},
    {setting_keys::kWidgetPosition, text_reader, "", kNoListener},
    {setting_keys::kSyncFolder, text_reader, "", kNoListener},
    {setting_keys::kDeviceName, text_reader, "", kNoListener},
    {setting_keys::kDeviceIdentity, text_reader, "", kNoListener},
    {setting_keys::kSyncWriteCounter, count_reader, "", kNoListener},
    {setting_keys::kSyncWrittenAt, count_reader, "", kNoListener},
    // Set through the project commands, which check the project.
    {setting_keys::kCurrentProject, text_reader, "", kTray},
    // Answered with the rest of time away, not by get_settings, whose answer stays as it was.
    {setting_keys::kAwayQuestionMinutes, away_reader, "", kNoListener, away_writer},
    {setting_keys::kLastRunningAt, count_reader, "", kNoListener},
};

}  // namespace

std::span<const SettingDef> setting_table() { return kSettings; }

// Rows without a key are skipped, so an empty search key finds nothing. Keys absent from the
// table, such as kSyncSplitAt, give null. The pointer refers to static data and stays valid.
const SettingDef* find_setting(std::string_view key) {
  for (const auto& def : kSettings) {
    if (!def.key.empty() && def.key == key) return &def;
  }
  return nullptr;
}

// "7,5000" gives project 7 until 5000. Spaces are not trimmed, a second comma makes the later
// number unparsable, and ids below 1 are refused. Whether the time has passed is not checked here,
// so the caller must compare until_ms.
std::optional<CurrentProject> parse_current_project(std::string_view stored) {
  const auto comma = stored.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto id = parse_int64(stored.substr(0, comma));
  const auto until = parse_int64(stored.substr(comma + 1));
  if (!id || !until || *id <= 0) return std::nullopt;
  return CurrentProject{*id, *until};
}

// Spaces around either number are tolerated, and negative coordinates are valid: " 10 , -20" gives
// x 10 and y -20.
std::optional<WidgetPosition> parse_widget_position(std::string_view stored) {
  const auto comma = stored.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = parse_int32(trim_unicode_space(stored.substr(0, comma)));
  const auto y = parse_int32(trim_unicode_space(stored.substr(comma + 1)));
  if (!x || !y) return std::nullopt;
  return WidgetPosition{*x, *y};
}

// Must stay readable by parse_widget_position.
std::string format_widget_position(WidgetPosition position) {
  return std::to_string(position.x) + "," + std::to_string(position.y);
}

}  // namespace hourloom
