#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

namespace setting_keys {
inline constexpr const char* kTrackingConsented = "tracking_consented";
inline constexpr const char* kWidgetEnabled = "widget_enabled";
inline constexpr const char* kWidgetPosition = "widget_position";
inline constexpr const char* kIdleThresholdMs = "idle_threshold_ms";
inline constexpr const char* kTheme = "theme";
}  // namespace setting_keys

inline constexpr std::int64_t kDefaultIdleThresholdMs = 300000;
inline constexpr std::int64_t kMinIdleThresholdMs = 60000;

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
