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
    "SELECT day_from, day_to, hourly_ms, apps FROM devices.computer_days"
    " WHERE computer = ?1 AND day_from >= ?2 AND day_from < ?3";
// The blocks of one other computer that may hold a session starting in
// [?2, ?3): from the last block starting before ?2 (earlier ones start and end
// their starts before it) to the last starting before ?3.
constexpr const char* kComputerSessionBlocks =
    "SELECT sessions FROM devices.computer_session_blocks WHERE computer = ?1 AND first_start < ?3"
    " AND first_start >= ifnull((SELECT max(first_start) FROM devices.computer_session_blocks"
    " WHERE computer = ?1 AND first_start < ?2), ?2) ORDER BY first_start";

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
  // Starts from its longest session before the window, as for this computer's own window query.
  const std::int64_t earliest = saturating_minus(from, other.longest_ms);
  auto statement = db.prepare_cached(kComputerSessionBlocks);
  if (!statement) return pass_on(statement);
  statement->bind(1, other.key).bind(2, earliest).bind(3, to);
  for (;;) {
    auto row = statement->step();
    if (!row) return pass_on(row);
    if (!*row) break;
    const std::vector<std::int64_t> block = unpack_int64s(statement->column_blob(0));
    for (std::size_t i = 0; i + 2 < block.size(); i += 3) {
      const std::int64_t started = block[i], ended = block[i + 1];
      if (started < earliest || started >= to || ended <= from) continue;
      const auto mapped = other.app_ids.find(block[i + 2]);
      // A session of an application its file does not list counts as unknown, as at home.
      const std::int64_t app = mapped == other.app_ids.end() ? std::numeric_limits<std::int64_t>::min() : mapped->second;
      builder.add({app, std::max(started, from), std::min(ended, to)});
    }
  }
  return std::move(builder).finish();
}

// One local day of another computer as totalled when it was imported, its
// applications already on the merged registry's ids.
struct KeptDay {
  std::int64_t to = 0;
  std::int64_t total_ms = 0;
  std::vector<std::int64_t> hourly_ms;
  struct App {
    std::int64_t id, ms, sessions;
  };
  std::vector<App> apps;  // one row per merged id, however many of its applications share the name
};
using KeptDays = std::unordered_map<std::int64_t, KeptDay>;  // by the day's start

std::int64_t merged_id_of(const OtherComputer& other, std::int64_t id) {
  const auto mapped = other.app_ids.find(id);
  // A session of an application its file does not list counts as unknown, as at home.
  return mapped == other.app_ids.end() ? std::numeric_limits<std::int64_t>::min() : mapped->second;
}

// The kept days of one computer that start in [from, to): one query for a
// whole range, where reading the sessions took one per day.
Result<KeptDays> load_kept_days(Connection& db, const OtherComputer& other, std::int64_t from, std::int64_t to) {
  KeptDays kept;
  if (!other.has_sessions) return kept;
  auto days = db.prepare_cached(kComputerDays);
  if (!days) return pass_on(days);
  days->bind(1, other.key).bind(2, from).bind(3, to);
  std::unordered_map<std::int64_t, std::size_t> positions;
  for (;;) {
    auto row = days->step();
    if (!row) return pass_on(row);
    if (!*row) break;
    KeptDay& day = kept[days->column_int64(0)];
    day.to = days->column_int64(1);
    day.hourly_ms = unpack_int64s(days->column_blob(2));
    const std::vector<std::int64_t> apps = unpack_int64s(days->column_blob(3));
    positions.clear();
    for (std::size_t i = 0; i + 2 < apps.size(); i += 3) {
      const std::int64_t id = merged_id_of(other, apps[i]), ms = apps[i + 1], sessions = apps[i + 2];
      day.total_ms += ms;
      const auto [at, first] = positions.try_emplace(id, day.apps.size());
      if (first) {
        day.apps.push_back({id, ms, sessions});
      } else {
        day.apps[at->second].ms += ms;
        day.apps[at->second].sessions += sessions;
      }
    }
  }
  return kept;
}

// Whether the computer's sessions reach the window (a row without length
// touches only a window it lies inside).
bool reaches(const OtherComputer& other, std::int64_t from, std::int64_t to) {
  return other.has_sessions && to > other.first_start && from < other.last_end;
}

// The kept day that is exactly this window, if any: another time zone than at
// import, or a window that is not a day, is read from the sessions instead.
const KeptDay* kept_window(const KeptDays& kept, std::int64_t from, std::int64_t to) {
  const auto day = kept.find(from);
  if (day == kept.end() || day->second.to != to || day->second.hourly_ms.size() != hour_bucket_count(from, to))
    return nullptr;
  return &day->second;
}

// The same totals as other_day's, without the timeline.
Result<std::int64_t> other_total_seconds(Connection& db, const AllComputers& all, const OtherComputer& other,
                                         const KeptDays& kept, std::int64_t from, std::int64_t to) {
  if (!reaches(other, from, to)) return 0;
  if (const KeptDay* day = kept_window(kept, from, to)) return day->total_ms / 1000;
  auto day = other_day(db, all, other, from, to);
  if (!day) return pass_on(day);
  return day->total_seconds;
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

// `positions` indexes `into` by application, so eleven computers' days merge in linear time.
void merge_apps(std::vector<AppTotal>& into, std::unordered_map<std::int64_t, std::size_t>& positions,
                const std::vector<AppTotal>& apps) {
  for (const auto& app : apps) {
    const auto [at, first] = positions.try_emplace(app.app_id, into.size());
    if (first) {
      into.push_back(app);
    } else {
      into[at->second].seconds += app.seconds;
      into[at->second].sessions += app.sessions;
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
  std::unordered_map<std::int64_t, std::size_t> positions;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const DaySummary& part = parts[i];
    out.total_seconds += part.total_seconds;
    out.switches += part.switches;
    if (part.longest && (!out.longest || part.longest->seconds > out.longest->seconds)) out.longest = part.longest;
    for (std::size_t h = 0; h < out.hourly.size() && h < part.hourly.size(); ++h) out.hourly[h] += part.hourly[h];
    merge_apps(out.apps, positions, part.apps);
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

namespace {

// This computer's day with every other computer's totals added, as
// merge_day_summaries adds them (seconds rounded per computer), but without
// their timelines and without building a summary per computer.
class TotalsOfAll {
 public:
  TotalsOfAll(DaySummary here, const AllComputers& all) : day_(std::move(here)), all_(all) {
    for (std::size_t i = 0; i < day_.apps.size(); ++i) positions_.try_emplace(day_.apps[i].app_id, i);
  }

  void add(const KeptDay& kept) {
    day_.total_seconds += kept.total_ms / 1000;
    for (std::size_t h = 0; h < day_.hourly.size(); ++h) day_.hourly[h] += kept.hourly_ms[h] / 1000;
    for (const auto& app : kept.apps) add_app(app.id, app.ms / 1000, app.sessions);
  }
  void add(const DaySummary& part) {
    day_.total_seconds += part.total_seconds;
    for (std::size_t h = 0; h < day_.hourly.size() && h < part.hourly.size(); ++h) day_.hourly[h] += part.hourly[h];
    for (const auto& app : part.apps) add_app(app.app_id, app.seconds, app.sessions);
  }
  DaySummary finish() && {
    sort_ranked(day_.apps);
    return std::move(day_);
  }

 private:
  void add_app(std::int64_t id, std::int64_t seconds, std::int64_t sessions) {
    const auto [at, first] = positions_.try_emplace(id, day_.apps.size());
    if (first) {
      const ApplicationRow* row = all_.apps.find(id);
      day_.apps.push_back(AppTotal{id, row != nullptr ? row->display_name : kUnknownAppName,
                                   row != nullptr ? row->category : kUnknownAppCategory, 0, 0});
    }
    day_.apps[at->second].seconds += seconds;
    day_.apps[at->second].sessions += sessions;
  }

  DaySummary day_;
  const AllComputers& all_;
  std::unordered_map<std::int64_t, std::size_t> positions_;
};

}  // namespace

Result<RangeSummary> summarize_range_all(Connection& db, const AllComputers& all, std::span<const std::int64_t> bounds) {
  RangeSummaryBuilder builder;
  SessionWindowScan scan(db);
  auto kept = load_all_kept_days(db, all, bounds);
  if (!kept) return pass_on(kept);
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    const std::int64_t from = bounds[i - 1], to = bounds[i];
    DaySummaryBuilder here(from, to, all.apps);
    if (auto done = scan.for_each(from, to, [&](const ClippedSession& session) { here.add(session); }); !done)
      return pass_on(done);
    TotalsOfAll day(std::move(here).finish(), all);
    for (std::size_t k = 0; k < all.others.size(); ++k) {
      const OtherComputer& other = all.others[k];
      if (!reaches(other, from, to)) continue;
      if (const KeptDay* kept_day = kept_window((*kept)[k], from, to)) {
        day.add(*kept_day);
        continue;
      }
      auto part = other_day(db, all, other, from, to);
      if (!part) return pass_on(part);
      day.add(*part);
    }
    builder.add(std::move(day).finish());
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
      auto seconds = other_total_seconds(db, all, all.others[k], (*kept)[k], bounds[i - 1], bounds[i]);
      if (!seconds) return pass_on(seconds);
      (*totals)[i - 1] += *seconds;
    }
  }
  return totals;
}

std::vector<std::uint8_t> pack_int64s(std::span<const std::int64_t> values) {
  std::vector<std::uint8_t> bytes(values.size() * 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto value = static_cast<std::uint64_t>(values[i]);
    for (std::size_t b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<std::uint8_t>(value >> (8 * b));
  }
  return bytes;
}

std::vector<std::int64_t> unpack_int64s(std::span<const std::uint8_t> bytes) {
  std::vector<std::int64_t> values(bytes.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t value = 0;
    for (std::size_t b = 0; b < 8; ++b) value |= static_cast<std::uint64_t>(bytes[i * 8 + b]) << (8 * b);
    values[i] = static_cast<std::int64_t>(value);
  }
  return values;
}

void to_json(nlohmann::ordered_json& json, const AllDaySummary& summary) {
  json = summary.summary;
  auto& timeline = json["timeline"];
  for (std::size_t i = 0; i < timeline.size() && i < summary.timeline_computers.size(); ++i)
    timeline[i]["computer"] = summary.timeline_computers[i];
}

}  // namespace hourloom
