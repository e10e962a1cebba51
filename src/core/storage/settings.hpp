#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/guarded.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

namespace setting_keys {
inline constexpr const char* kTrackingConsented = "tracking_consented";
inline constexpr const char* kWidgetEnabled = "widget_enabled";
inline constexpr const char* kWidgetPosition = "widget_position";
inline constexpr const char* kIdleThresholdMs = "idle_threshold_ms";
inline constexpr const char* kTheme = "theme";
inline constexpr const char* kSyncFolder = "sync_folder";
inline constexpr const char* kDeviceName = "device_name";
inline constexpr const char* kDeviceIdentity = "device_identity";
inline constexpr const char* kSyncWriteCounter = "sync_write_counter";
inline constexpr const char* kSyncWrittenAt = "sync_written_at";
// The identities of the computers forgotten for good, separated by commas.
inline constexpr const char* kForgottenComputers = "sync_forgotten_computers";
// Where this computer's history parted from a copy of it (a cloned disk, a
// restored backup): the copy's file carries what came before, so this computer
// publishes only what it recorded after it.
inline constexpr const char* kSyncSplitAt = "sync_split_at";
// The same moment, kept until the user has read what happened.
inline constexpr const char* kSyncSplitNotice = "sync_split_notice";
// "<identity>:<ms>" for each copy this computer parted from, separated by
// commas: what that file holds before the moment is this computer's own too.
inline constexpr const char* kSyncPartedFrom = "sync_parted_from";
inline constexpr const char* kAwayQuestionMinutes = "away_question_minutes";
inline constexpr const char* kCurrentProject = "current_project";
// The tracker's last sign of life, so a start knows how long the program was not running.
inline constexpr const char* kLastRunningAt = "last_running_at";
}  // namespace setting_keys

// The idle threshold's limits: what set_idle_threshold accepts, what the
// tracker falls back to, and what the error says.
inline constexpr std::int64_t kMinIdleThresholdMinutes = 1;
inline constexpr std::int64_t kMaxIdleThresholdMinutes = 120;
inline constexpr std::int64_t kDefaultIdleThresholdMinutes = 5;
inline constexpr std::int64_t kMsPerMinute = 60000;
inline constexpr std::int64_t kDefaultIdleThresholdMs = kDefaultIdleThresholdMinutes * kMsPerMinute;
inline constexpr std::int64_t kMinIdleThresholdMs = kMinIdleThresholdMinutes * kMsPerMinute;
inline constexpr std::int64_t kMaxIdleThresholdMs = kMaxIdleThresholdMinutes * kMsPerMinute;
inline constexpr const char* kIdleThresholdError = "idle threshold must be 1\u2013120 minutes";

// The question asked on return from being away: after this long away, or never (0).
inline constexpr std::int64_t kDefaultAwayQuestionMinutes = 10;
inline constexpr std::int64_t kMaxAwayQuestionMinutes = 240;
inline constexpr const char* kAwayQuestionError = "the away question's threshold must be off or 1\u2013240 minutes";

// Who must hear of a changed setting, besides the store. Told in this order.
enum SettingListener : unsigned {
  kNoListener = 0,
  kTrackerReload = 1,    // the tracker rereads its settings (reload requested)
  kTray = 2,             // the tray's texts and checks
  kPage = 4,             // the pages, by an event named for the setting, with its value
  kTrackerConsent = 8,   // the tracker's consent flag, read at every tick
  kWidget = 16,          // whether the widget is shown
};

// One setting: its key, how its stored text reads (with the fallback for a
// missing, unreadable or damaged value), its member in get_settings (empty
// when the pages never see it there), who must be told when it changes, and
// how a value given to the generic setter becomes the stored text (or why it
// cannot; null for what only the program itself writes). An entry without a
// key and reader is kept by the desktop, not in the table.
struct SettingDef {
  std::string_view key;
  nlohmann::ordered_json (*read)(const Result<std::optional<std::string>>& stored);
  std::string_view json_name;
  unsigned listeners;
  Result<std::string> (*write)(const nlohmann::json& value) = nullptr;
};

// Every setting, in get_settings' member order.
std::span<const SettingDef> setting_table();
const SettingDef* find_setting(std::string_view key);

[[nodiscard]] Result<std::optional<std::string>> get_setting(Connection& db, std::string_view key);
[[nodiscard]] Result<void> set_setting(Connection& db, std::string_view key, std::string_view value);
// Takes the database lock, writes one setting and releases the lock again.
[[nodiscard]] Result<void> store_setting(Guarded<Connection>& db, std::string_view key, std::string_view value);

// Readers of stored values. They accept any stored text (or none) and apply
// the program's fallbacks, so that a hand-edited or damaged value never
// changes behaviour beyond what its key allows.
bool read_flag(const std::optional<std::string>& stored);
std::string write_flag(bool value);

// The tracker's reading: anything unusable, and anything under a minute, is 5 minutes.
std::int64_t tracker_idle_threshold_ms(const Result<std::optional<std::string>>& stored);
// The settings view's reading, in whole minutes, with no lower bound.
std::int64_t settings_idle_threshold_minutes(const Result<std::optional<std::string>>& stored);
// Minutes away before the question is asked; 0 is never. Anything unusable is the default.
std::int64_t away_question_minutes(const Result<std::optional<std::string>>& stored);

// The current project as stored: "<project id>,<until ms>"; empty when none.
// The session writer reads the same text in SQL.
struct CurrentProject {
  std::int64_t project_id = 0;
  std::int64_t until_ms = 0;
  bool operator==(const CurrentProject&) const = default;
};
std::optional<CurrentProject> parse_current_project(std::string_view stored);

struct WidgetPosition {
  std::int32_t x;
  std::int32_t y;
  bool operator==(const WidgetPosition&) const = default;
};
std::optional<WidgetPosition> parse_widget_position(std::string_view stored);
std::string format_widget_position(WidgetPosition position);

// Base-10 with an optional sign, digits only, no spaces; nothing on overflow.
std::optional<std::int64_t> parse_int64(std::string_view text);
std::optional<std::int32_t> parse_int32(std::string_view text);

}  // namespace hourloom
