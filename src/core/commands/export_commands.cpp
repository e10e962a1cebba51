#include <string>

#include "core/commands/registry.hpp"
#include "core/export/export_file.hpp"
#include "core/stats/local_time.hpp"

namespace hourloom {

namespace {

// Asks where to save, then writes the same file as `hourloom-cli export`. Runs
// on the main thread: the platform's dialog belongs there. The database is
// locked only for the writing, never while the dialog waits for the user.
CommandResult export_sessions_command(AppContext& app, const Args& args) {
  const std::string& from = args.string("from");
  const std::string& to = args.string("to");
  const auto first = parse_iso_date(from);
  const auto last = parse_iso_date(to);
  if (!first || !last) return fail("invalid date: use YYYY-MM-DD");
  if (*last < *first) return fail("invalid range");
  const std::string& extension = args.string("format");
  const auto format = parse_export_format(extension);
  if (!format) return fail("unknown format: use csv or json");

  auto chosen = app.desktop.choose_save_path("hourloom-" + from + "-to-" + to + "." + extension, extension);
  if (!chosen) return pass_on(chosen);
  if (!*chosen) return nlohmann::ordered_json(nullptr);

  auto db = app.state.db.lock();
  if (!db) return pass_on(db);
  if (auto written = export_to_file(**db, *first, *last, *format, **chosen); !written)
    return pass_on(written);
  nlohmann::ordered_json result;
  result["path"] = (*chosen)->string();
  return result;
}

}  // namespace

void add_export_commands(std::vector<CommandDef>& registry) {
  registry.push_back({"export_sessions",
                      {{"from", ArgType::string}, {"to", ArgType::string}, {"format", ArgType::string}},
                      export_sessions_command});
}

}  // namespace hourloom
