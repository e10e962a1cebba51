#include "core/tracker/session_writes.hpp"

#include "core/storage/applications.hpp"
#include "core/storage/sessions.hpp"
#include "core/tracker/categories.hpp"

namespace hourloom {

namespace {

// An existing row is used as it is: the user may have changed its category,
// and its name and path are those of the first sighting.
[[nodiscard]] Result<std::int64_t> register_application(Connection& db, const ForegroundApp& app, std::int64_t first_seen_at) {
  auto existing = find_application_id(db, app.exe_key);
  if (!existing) return pass_on(existing);
  if (*existing) return **existing;
  return insert_application(db, app.exe_key, app.display_name, app.executable_path,
                            category_for_exe_key(app.exe_key), first_seen_at);
}

void apply(Connection& db, const StartAction& start, OpenSession& open) {
  open = {};
  auto application_id = register_application(db, start.app, start.at);
  auto session_id = application_id ? insert_session(db, *application_id, start.at) : pass_on(application_id);
  if (!session_id) {
    open.unwritten_start = start;
    return;
  }
  open.id = *session_id;
  open.app_name = start.app.display_name;
}

void apply(Connection& db, const ExtendAction& extend, OpenSession& open) {
  if (open.id) (void)set_session_end(db, *open.id, extend.at);
}

void apply(Connection& db, const CloseAction& close, OpenSession& open) {
  if (open.id) (void)set_session_end(db, *open.id, close.at);
  open = {};
}

}  // namespace

void retry_unwritten_start(Connection& db, OpenSession& open, std::int64_t end) {
  if (!open.unwritten_start) return;
  const StartAction start = *open.unwritten_start;
  apply(db, start, open);
  if (open.id) (void)set_session_end(db, *open.id, end);
}

void apply_session_actions(Connection& db, std::span<const SessionAction> actions, OpenSession& open) {
  for (const auto& action : actions) {
    std::visit([&](const auto& a) { apply(db, a, open); }, action);
  }
}

}  // namespace hourloom
