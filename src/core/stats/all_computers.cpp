#include "core/stats/all_computers.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/stats/ranking.hpp"
#include "core/stats/window_totals.hpp"
#include "core/storage/applications.hpp"
#include "core/storage/sessions.hpp"
#include "core/text.hpp"

namespace hourloom {

namespace {

constexpr const char* kHasComputers = "SELECT count(*) FROM pragma_database_list WHERE name = 'devices'";
constexpr const char* kComputers =
    "SELECT identity, name, longest_ms FROM devices.computers"
    " WHERE hidden_through < write_counter AND read_at > 0 ORDER BY name, identity";
constexpr const char* kComputerApplications =
    "SELECT id, display_name, category FROM devices.computer_applications WHERE identity = ?1 ORDER BY id";
// The window query of one other computer; ?4 is ?1 less its longest session.
constexpr const char* kComputerSessionsInWindow =
    "SELECT application_id, MAX(started_at, ?1), MIN(ended_at, ?2) FROM devices.computer_sessions"
    " WHERE identity = ?3 AND started_at >= ?4 AND started_at < ?2 AND ended_at > ?1 ORDER BY started_at";

std::int64_t saturating_minus(std::int64_t a, std::int64_t b) {
  if (b > 0 && a < std::numeric_limits<std::int64_t>::min() + b) return std::numeric_limits<std::int64_t>::min();
  return a - b;
}

Result<bool> computers_attached_here(Connection& db) {
  auto statement = db.prepare(kHasComputers);
  if (!statement) return pass_on(statement);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return *row && statement->column_int64(0) > 0;
}

struct Registry {
  std::vector<ApplicationRow> rows;
  std::unordered_map<std::string, std::int64_t> by_name;  // lower-cased display name -> merged id
  std::int64_t next_other_id = -1;

  std::int64_t merged_id(const std::string& name, const std::string& category) {
    auto [at, inserted] = by_name.try_emplace(unicode_lowercase(name), next_other_id);
    if (inserted) {
      ApplicationRow row;
      row.id = next_other_id--;
      row.display_name = name;
      row.category = category;
      rows.push_back(std::move(row));
    }
    return at->second;
  }
};

Result<void> load_other(Connection& db, OtherComputer& other, Registry& registry) {
  auto statement = db.prepare(kComputerApplications);
  if (!statement) return pass_on(statement);
  statement->bind(1, other.identity);
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) return {};
    other.app_ids[statement->column_int64(0)] = registry.merged_id(statement->column_text(1), statement->column_text(2));
  }
}

Result<DaySummary> other_day(Connection& db, const AllComputers& all, const OtherComputer& other, std::int64_t from,
                             std::int64_t to) {
  DaySummaryBuilder builder(from, to, all.apps);
  auto statement = db.prepare_cached(kComputerSessionsInWindow);
  if (!statement) return pass_on(statement);
  statement->bind(1, from).bind(2, to).bind(3, other.identity).bind(4, saturating_minus(from, other.longest_ms));
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) break;
    const auto mapped = other.app_ids.find(statement->column_int64(0));
    // A session of an application its file does not list counts as unknown, as at home.
    const std::int64_t app = mapped == other.app_ids.end() ? std::numeric_limits<std::int64_t>::min() : mapped->second;
    builder.add({app, statement->column_int64(1), statement->column_int64(2)});
  }
  return std::move(builder).finish();
}

void merge_apps(std::vector<AppTotal>& into, const std::vector<AppTotal>& apps) {
  for (const auto& app : apps) {
    auto at = std::ranges::find(into, app.app_id, &AppTotal::app_id);
    if (at == into.end()) {
      into.push_back(app);
    } else {
      at->seconds += app.seconds;
      at->sessions += app.sessions;
    }
  }
}

}  // namespace

Result<AllComputers> load_all_computers(Connection& db, std::string this_name) {
  AllComputers all;
  all.this_name = std::move(this_name);
  Registry registry;
  auto local = list_applications(db);
  if (!local) return pass_on(local);
  registry.rows = std::move(*local);
  for (const auto& row : registry.rows) registry.by_name.try_emplace(unicode_lowercase(row.display_name), row.id);

  auto attached = computers_attached_here(db);
  if (!attached) return pass_on(attached);
  if (*attached) {
    auto statement = db.prepare(kComputers);
    if (!statement) return pass_on(statement);
    for (;;) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      if (!*row) break;
      all.others.push_back({statement->column_text(0), statement->column_text(1), statement->column_int64(2), {}});
    }
    for (auto& other : all.others) {
      if (auto done = load_other(db, other, registry); !done) return pass_on(done);
    }
  }
  all.apps = AppIndex(std::move(registry.rows));
  return all;
}

AllDaySummary merge_day_summaries(std::span<const DaySummary> parts, std::span<const std::string> computers) {
  AllDaySummary merged;
  DaySummary& out = merged.summary;
  if (parts.empty()) return merged;
  out.from = parts.front().from;
  out.to = parts.front().to;
  out.hourly.assign(parts.front().hourly.size(), 0);
  std::vector<std::pair<TimelineEntry, std::size_t>> timeline;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const DaySummary& part = parts[i];
    out.total_seconds += part.total_seconds;
    out.switches += part.switches;
    if (part.longest && (!out.longest || part.longest->seconds > out.longest->seconds)) out.longest = part.longest;
    for (std::size_t h = 0; h < out.hourly.size() && h < part.hourly.size(); ++h) out.hourly[h] += part.hourly[h];
    merge_apps(out.apps, part.apps);
    for (const auto& entry : part.timeline) timeline.emplace_back(entry, i);
  }
  sort_ranked(out.apps);
  std::ranges::stable_sort(timeline, {}, [](const auto& item) { return item.first.start; });
  for (const auto& [entry, computer] : timeline) {
    out.timeline.push_back(entry);
    merged.timeline_computers.push_back(computer < computers.size() ? computers[computer] : std::string());
  }
  return merged;
}

namespace {

// One window of every computer; `scan` reads this computer's windows in turn.
Result<AllDaySummary> window_of_all(Connection& db, const AllComputers& all, SessionWindowScan& scan, std::int64_t from,
                                    std::int64_t to) {
  std::vector<DaySummary> parts;
  std::vector<std::string> names{all.this_name};
  DaySummaryBuilder here(from, to, all.apps);
  if (auto done = scan.for_each(from, to, [&](const ClippedSession& session) { here.add(session); }); !done)
    return pass_on(done);
  parts.push_back(std::move(here).finish());
  for (const auto& other : all.others) {
    auto day = other_day(db, all, other, from, to);
    if (!day) return pass_on(day);
    parts.push_back(std::move(*day));
    names.push_back(other.name);
  }
  return merge_day_summaries(parts, names);
}

}  // namespace

Result<AllDaySummary> day_summary_all(Connection& db, const AllComputers& all, std::int64_t from, std::int64_t to) {
  SessionWindowScan scan(db);
  return window_of_all(db, all, scan, from, to);
}

Result<RangeSummary> summarize_range_all(Connection& db, const AllComputers& all, std::span<const std::int64_t> bounds) {
  RangeSummaryBuilder builder;
  SessionWindowScan scan(db);
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    auto day = window_of_all(db, all, scan, bounds[i - 1], bounds[i]);
    if (!day) return pass_on(day);
    builder.add(day->summary);
  }
  return std::move(builder).finish();
}

Result<std::vector<std::int64_t>> window_totals_all(Connection& db, const AllComputers& all,
                                                    std::span<const std::int64_t> bounds) {
  auto totals = window_totals(db, bounds);
  if (!totals) return pass_on(totals);
  for (const auto& other : all.others) {
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      auto day = other_day(db, all, other, bounds[i - 1], bounds[i]);
      if (!day) return pass_on(day);
      (*totals)[i - 1] += day->total_seconds;
    }
  }
  return totals;
}

void to_json(nlohmann::ordered_json& json, const AllDaySummary& summary) {
  json = summary.summary;
  auto& timeline = json["timeline"];
  for (std::size_t i = 0; i < timeline.size() && i < summary.timeline_computers.size(); ++i)
    timeline[i]["computer"] = summary.timeline_computers[i];
}

}  // namespace hourloom
