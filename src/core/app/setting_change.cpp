/*
 * Applies one setting change in a fixed order: validate, store, then notify. A failure in the
 * first two steps returns before any listener has heard of the change.
 */
#include "core/app/setting_change.hpp"

#include <string>

#include "core/app/tray.hpp"
#include "core/app/window_layout.hpp"
#include "core/storage/settings.hpp"

namespace hourloom {

Result<void> change_setting(AppContext& app, std::string_view key, const nlohmann::json& value) {
  const SettingDef* def = find_setting(key);
  if (def == nullptr || def->write == nullptr) return fail("the setting " + std::string(key) + " cannot be changed here");
  auto text = def->write(value);
  if (!text) return pass_on(text);
  {
    // The lock ends with this block, because refresh_tray below locks the database itself.
    auto db = app.state.db.lock();
    if (!db) return pass_on(db);
    if (auto stored = set_setting(**db, def->key, *text); !stored) return stored;
    // Raised before the lock is released, so the tracker's reload reads the new value.
    if ((def->listeners & kTrackerReload) != 0) app.state.tracker->reload_requested.store(true);
  }
  // Listeners get the value as read back from its stored text, not the caller's JSON.
  const std::optional<std::string> stored = *text;
  if ((def->listeners & kTrackerConsent) != 0) app.state.tracker->consented.store(read_flag(stored));
  if ((def->listeners & kWidget) != 0) {
    app.widget.enabled.store(read_flag(stored));
    sync_widget(app);
  }
  if ((def->listeners & kTray) != 0) refresh_tray(app);
  if ((def->listeners & kPage) != 0) app.desktop.emit(def->json_name, def->read(stored));
  return {};
}

}  // namespace hourloom
