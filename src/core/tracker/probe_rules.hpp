#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/tracker/probe.hpp"

namespace hourloom {

// What every probe does once it has the foreground process's executable: the
// key, and a display name computed only the first time the key is seen in a
// run, so that an executable's metadata is read at most once. `name_for` is
// called with no arguments on that first sight.
template <class NameFor>
ForegroundApp foreground_app_for(std::string executable_path, DisplayNameCache& names, NameFor&& name_for) {
  ForegroundApp app{exe_key_for_path(executable_path), std::move(executable_path), {}};
  auto known = names.find(app.exe_key);
  if (known == names.end()) known = names.emplace(app.exe_key, std::forward<NameFor>(name_for)()).first;
  app.display_name = known->second;
  return app;
}

// A process whose executable could not be read is the protected application,
// which never enters the cache.
template <class NameFor>
ForegroundApp foreground_app_for(std::optional<std::string> executable_path, DisplayNameCache& names, NameFor&& name_for) {
  if (!executable_path) return protected_application();
  return foreground_app_for(std::move(*executable_path), names, std::forward<NameFor>(name_for));
}

// A rectangle in screen pixels; right and bottom are exclusive.
struct ScreenRect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

// A window is full-screen when it reaches every edge of its monitor; a window
// larger than the monitor counts.
bool covers_monitor(const ScreenRect& window, const ScreenRect& monitor);

// The monitor a window belongs to: the one it overlaps most (the first of
// equals); none when it overlaps none.
std::optional<ScreenRect> monitor_of(const ScreenRect& window, std::span<const ScreenRect> monitors);

}  // namespace hourloom
