#pragma once

#include "core/app/app_state.hpp"
#include "core/app/desktop.hpp"
#include "core/icons/icon_source.hpp"
#include "core/tracker/clock.hpp"
#include "core/tracker/probe.hpp"

namespace hourloom {

// What the tray, the widget and the commands reach through the application handle.
struct AppContext {
  Desktop& desktop;
  AppState& state;
  WidgetState& widget;
  IconSource& icons;
  ProbeChoice probe_choice;  // how the tracker reads the foreground on this desktop
  Clock& clock;              // the tracker's, so a current project lapses at the day the tracker sees
};

}  // namespace hourloom
