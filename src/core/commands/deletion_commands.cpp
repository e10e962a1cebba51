#include "core/commands/registry.hpp"
#include "core/storage/deletion.hpp"

namespace hourloom {

namespace {

CommandResult delete_range(AppContext& app, const Args& args) {
  const std::int64_t from = args.integer("from");
  const std::int64_t to = args.integer("to");
  if (from >= to) return fail("invalid range");
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto done = delete_sessions_in_range(**db, from, to); !done) return pass_on(done);
  // Raised under the lock: the tracker checks it under the same lock before any write.
  app.state.tracker->reset_requested.store(true);
  return null_result();
}

CommandResult delete_all_data(AppContext& app, const Args&) {
  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  bool committed = false;
  auto done = delete_all(**db, committed);
  // A failed compaction comes after the commit: the rows are gone all the
  // same, so the tracker must forget its open row before the error is reported.
  if (committed) {
    app.state.tracker->reset_requested.store(true);
    app.state.tracker->reload_requested.store(true);
  }
  if (!done) return pass_on(done);
  return null_result();
}

}  // namespace

void add_deletion_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"delete_range", {{"from", ArgType::integer}, {"to", ArgType::integer}}, delete_range});
  registry.push_back({"delete_all_data", {}, delete_all_data});
}

}  // namespace hourloom
