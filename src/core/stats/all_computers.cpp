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
    "SELECT c.rowid, c.identity, c.name, c.longest_ms, s.first_start, s.last_end FROM devices.computers AS c"
    " LEFT JOIN devices.computer_spans AS s ON s.computer = c.rowid"
    " WHERE c.hidden_through < c.write_counter AND c.read_at > 0 ORDER BY c.name, c.identity";
constexpr const char* kComputerApplications =
    "SELECT id, display_name, category FROM devices.computer_applications WHERE computer = ?1 ORDER BY id";
// The totals of one local day of another computer, kept when it was imported.
constexpr const char* kComputerDays =
    "SELECT day_from, day_to, hourly_ms FROM devices.computer_days"
    " WHERE computer = ?1 AND day_from >= ?2 AND day_from < ?3";
constexpr const char* kComputerDayApps =
    "SELECT day_from, application_id, ms, sessions FROM devices.computer_day_apps"
    " WHERE computer = ?1 AND day_from >= ?2 AND day_from < ?3";
// The window query of one other computer; ?4 is ?1 less its longest session.
constexpr const char* kComputerSessionsInWindow =
    "SELECT application_id, MAX(started_at, ?1), MIN(ended_at, ?2) FROM devices.computer_sessions"
    " WHERE computer = ?3 AND started_at >= ?4 AND started_at < ?2 AND ended_at > ?1 ORDER BY started_at";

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
  statement->bind(1, other.key);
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
  statement->bind(1, from).bind(2, to).bind(3, other.key).bind(4, saturating_minus(from, other.longest_ms));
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

// One local day of another computer as totalled when it was imported.
struct KeptDay {
  std::int64_t to = 0;
  std::vector<std::int64_t> hourly_ms;
  struct App {
    std::int64_t id, ms, sessions;
  };
  std::vector<App> apps;
};
using KeptDays = std::unordered_map<std::int64_t, KeptDay>;  // by the day's start

// The kept days of one computer that start in [from, to): two queries for a
// whole range, where reading the sessions took one per day.
Result<KeptDays> load_kept_days(Connection& db, const OtherComputer& other, std::int64_t from, std::int64_t to) {
  KeptDays kept;
  if (!other.has_sessions) return kept;
  auto days = db.prepare_cached(kComputerDays);
  if (!days) return pass_on(days);
  days->bind(1, other.key).bind(2, from).bind(3, to);
  for (;;) {
    auto row = days->step();
    if (!row) return pass_on(row);
    if (!*row) break;
    KeptDay& day = kept[days->column_int64(0)];
    day.to = days->column_int64(1);
    const std::vector<std::uint8_t> hourly = days->column_blob(2);
    day.hourly_ms.resize(hourly.size() / 8);
    for (std::size_t h = 0; h < day.hourly_ms.size(); ++h) {
      std::uint64_t value = 0;
      for (std::size_t b = 0; b < 8; ++b) value |= static_cast<std::uint64_t>(hourly[h * 8 + b]) << (8 * b);
      day.hourly_ms[h] = static_cast<std::int64_t>(value);
    }
  }
  auto apps = db.prepare_cached(kComputerDayApps);
  if (!apps) return pass_on(apps);
  apps->bind(1, other.key).bind(2, from).bind(3, to);
  for (;;) {
    auto row = apps->step();
    if (!row) return pass_on(row);
    if (!*row) break;
    const auto day = kept.find(apps->column_int64(0));
    if (day == kept.end()) continue;
    day->second.apps.push_back({apps->column_int64(1), apps->column_int64(2), apps->column_int64(3)});
  }
  return kept;
}

// The same totals as other_day's, without the timeline: from the day's totals
// kept at import where the window is one of those days, else from the sessions
// (another time zone than at import, a window that is not a day).
Result<DaySummary> other_day_for_totals(Connection& db, const AllComputers& all, const OtherComputer& other,
                                        const KeptDays& kept, std::int64_t from, std::int64_t to) {
  DaySummary summary;
  summary.from = from;
  summary.to = to;
  summary.hourly.assign(hour_bucket_count(from, to), 0);
  // A window its sessions do not reach (a row without length touches only a window it lies inside).
  if (!other.has_sessions || to <= other.first_start || from >= other.last_end) return summary;
  const auto day = kept.find(from);
  if (day == kept.end() || day->second.to != to || day->second.hourly_ms.size() != summary.hourly.size())
    return other_day(db, all, other, from, to);
  for (std::size_t h = 0; h < summary.hourly.size(); ++h) summary.hourly[h] = day->second.hourly_ms[h] / 1000;
  std::vector<KeptDay::App> merged;  // an application the other computer lists twice under one name is one row
  std::int64_t total_ms = 0;
  for (const auto& app : day->second.apps) {
    const auto mapped = other.app_ids.find(app.id);
    const std::int64_t id = mapped == other.app_ids.end() ? std::numeric_limits<std::int64_t>::min() : mapped->second;
    total_ms += app.ms;
    auto at = std::ranges::find(merged, id, &KeptDay::App::id);
    if (at == merged.end()) {
      merged.push_back({id, app.ms, app.sessions});
    } else {
      at->ms += app.ms;
      at->sessions += app.sessions;
    }
  }
  summary.total_seconds = total_ms / 1000;
  for (const auto& app : merged) {
    const ApplicationRow* row = all.apps.find(app.id);
    summary.apps.push_back(AppTotal{app.id, row != nullptr ? row->display_name : kUnknownAppName,
                                    row != nullptr ? row->category : kUnknownAppCategory, app.ms / 1000,
                                    app.sessions});
  }
  sort_ranked(summary.apps);
  return summary;
}

Result<std::vector<KeptDays>> load_all_kept_days(Connection& db, const AllComputers& all,
                                                 std::span<const std::int64_t> bounds) {
  std::vector<KeptDays> kept;
  if (bounds.size() < 2) return kept;
  for (const auto& other : all.others) {
    auto days = load_kept_days(db, other, bounds.front(), bounds.back());
    if (!days) return pass_on(days);
    kept.push_back(std::move(*days));
  }
  return kept;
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
      OtherComputer other;
      other.key = statement->column_int64(0);
      other.identity = statement->column_text(1);
      other.name = statement->column_text(2);
      other.longest_ms = statement->column_int64(3);
      other.has_sessions = !statement->column_is_null(4);
      other.first_start = statement->column_int64(4);
      other.last_end = statement->column_int64(5);
      all.others.push_back(std::move(other));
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
// With `kept` (one entry per other computer), the other computers' days come
// from their kept totals where they can, and their sessions stay out of the timeline.
Result<AllDaySummary> window_of_all(Connection& db, const AllComputers& all, SessionWindowScan& scan, std::int64_t from,
                                    std::int64_t to, const std::vector<KeptDays>* kept = nullptr) {
  std::vector<DaySummary> parts;
  std::vector<std::string> names{all.this_name};
  DaySummaryBuilder here(from, to, all.apps);
  if (auto done = scan.for_each(from, to, [&](const ClippedSession& session) { here.add(session); }); !done)
    return pass_on(done);
  parts.push_back(std::move(here).finish());
  for (std::size_t k = 0; k < all.others.size(); ++k) {
    const OtherComputer& other = all.others[k];
    auto day = kept != nullptr ? other_day_for_totals(db, all, other, (*kept)[k], from, to)
                               : other_day(db, all, other, from, to);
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
  auto kept = load_all_kept_days(db, all, bounds);
  if (!kept) return pass_on(kept);
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    auto day = window_of_all(db, all, scan, bounds[i - 1], bounds[i], &*kept);
    if (!day) return pass_on(day);
    builder.add(day->summary);
  }
  return std::move(builder).finish();
}

Result<std::vector<std::int64_t>> window_totals_all(Connection& db, const AllComputers& all,
                                                    std::span<const std::int64_t> bounds) {
  auto totals = window_totals(db, bounds);
  if (!totals) return pass_on(totals);
  auto kept = load_all_kept_days(db, all, bounds);
  if (!kept) return pass_on(kept);
  for (std::size_t k = 0; k < all.others.size(); ++k) {
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      auto day = other_day_for_totals(db, all, all.others[k], (*kept)[k], bounds[i - 1], bounds[i]);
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
