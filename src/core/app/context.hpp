#pragma once

#include <optional>
#include <string>

#include "core/app/app_state.hpp"
#include "core/app/desktop.hpp"
#include "core/guarded.hpp"
#include "core/icons/icon_source.hpp"

namespace hourloom {

// Handles to the two tray items whose text changes.
struct TrayItems {
  std::string pause;
  std::string widget;
};

// What the tray, the widget and the commands reach through the application handle.
struct AppContext {
  Desktop& desktop;
  AppState& state;
  WidgetState& widget;
  IconSource& icons;
  Guarded<std::optional<TrayItems>>& tray_items;
};

}  // namespace hourloom
