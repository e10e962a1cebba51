/*
 * Reports the tracker's published state, records consent and pauses tracking. Consent goes through
 * change_setting, whereas pausing only sets an atomic flag shared with the tracker and stores no
 * setting here.
 */
#include "core/app/setting_change.hpp"
#include "core/app/tray.hpp"
#include "core/commands/registry.hpp"
#include "core/storage/settings.hpp"

namespace hourloom {

namespace {

using nlohmann::ordered_json;

CommandResult tracker_state(AppContext& app, const Args&) {
  auto published = app.state.tracker->published.lock();
  if (!published) return pass_on(published);
  // The guard lives until the function returns, so the copy and its conversion to JSON both happen
  // under the lock.
  const TrackerState copy = **published;
  return to_json(copy);
}

CommandResult set_tracking_consent(AppContext& app, const Args& args) {
  if (auto changed = change_setting(app, setting_keys::kTrackingConsented, args.boolean("consented")); !changed)
    return pass_on(changed);
  return null_result();
}

CommandResult set_tracking_paused(AppContext& app, const Args& args) {
  app.state.tracker->paused.store(args.boolean("paused"));
  // Refreshed after the flag is stored, so a tray that reads it shows the new value.
  refresh_tray(app);
  return null_result();
}

}  // namespace

void add_tracking_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"tracker_state", {}, tracker_state});
  registry.push_back({"set_tracking_consent", {{"consented", ArgType::boolean}}, set_tracking_consent});
  registry.push_back({"set_tracking_paused", {{"paused", ArgType::boolean}}, set_tracking_paused});
}

}  // namespace hourloom
