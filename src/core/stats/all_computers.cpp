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

Result<void> map_applications(OtherComputer& other, Registry& registry) {
  auto apps = other.data->applications();
  if (!apps) return pass_on(apps);
  for (const auto& app : *apps) other.app_ids[app.id] = registry.merged_id(app.name, app.category);
  return {};
}

std::int64_t merged_id_of(const OtherComputer& other, std::int64_t id) {
  const auto mapped = other.app_ids.find(id);
  // A session of an application its file does not list counts as unknown, as at home.
  return mapped == other.app_ids.end() ? std::numeric_limits<std::int64_t>::min() : mapped->second;
}

Result<DaySummary> other_day(const AllComputers& all, const OtherComputer& other, std::int64_t from, std::int64_t to) {
  DaySummaryBuilder builder(from, to, all.apps);
  auto done = other.data->for_each_session(from, to, [&](std::int64_t app, std::int64_t started, std::int64_t ended) {
    builder.add({merged_id_of(other, app), std::max(started, from), std::min(ended, to)});
  });
  if (!done) return pass_on(done);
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

// The kept days of one computer that start in [from, to): one query for a
// whole range, where reading the sessions took one per day.
Result<KeptDays> load_kept_days(const OtherComputer& other, std::int64_t from, std::int64_t to) {
  KeptDays kept;
  auto days = other.data->kept_days(from, to);
  if (!days) return pass_on(days);
  std::unordered_map<std::int64_t, std::size_t> positions;
  for (const ImportedDay& imported : *days) {
    KeptDay& day = kept[imported.from];
    day.to = imported.to;
    day.hourly_ms = imported.hourly_ms;
    positions.clear();
    for (std::size_t i = 0; i + 2 < imported.apps.size(); i += 3) {
      const std::int64_t id = merged_id_of(other, imported.apps[i]), ms = imported.apps[i + 1],
                         sessions = imported.apps[i + 2];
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

// The kept day that is exactly this window, if any: another time zone than at
// import, or a window that is not a day, is read from the sessions instead.
const KeptDay* kept_window(const KeptDays& kept, std::int64_t from, std::int64_t to) {
  const auto day = kept.find(from);
  if (day == kept.end() || day->second.to != to || day->second.hourly_ms.size() != hour_bucket_count(from, to))
    return nullptr;
  return &day->second;
}

// The same totals as other_day's, without the timeline.
Result<std::int64_t> other_total_seconds(const AllComputers& all, const OtherComputer& other, const KeptDays& kept,
                                         std::int64_t from, std::int64_t to) {
  if (!other.data->reaches(from, to)) return 0;
  if (const KeptDay* day = kept_window(kept, from, to)) return day->total_ms / 1000;
  auto day = other_day(all, other, from, to);
  if (!day) return pass_on(day);
  return day->total_seconds;
}

Result<std::vector<KeptDays>> load_all_kept_days(const AllComputers& all,
                                                 std::span<const std::int64_t> bounds) {
  std::vector<KeptDays> kept;
  if (bounds.size() < 2) return kept;
  for (const auto& other : all.others) {
    auto days = load_kept_days(other, bounds.front(), bounds.back());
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

Result<AllComputers> merge_computers(Connection& db, std::string this_name,
                                    std::vector<std::unique_ptr<ImportedComputer>> others) {
  AllComputers all;
  all.this_name = std::move(this_name);
  Registry registry;
  auto local = list_applications(db);
  if (!local) return pass_on(local);
  registry.rows = std::move(*local);
  // Names only match other computers' applications up, so this computer alone needs none lower-cased.
  if (!others.empty()) {
    for (const auto& row : registry.rows) registry.by_name.try_emplace(unicode_lowercase(row.display_name), row.id);
  }
  for (auto& data : others) {
    OtherComputer& other = all.others.emplace_back();
    other.data = std::move(data);
    if (auto done = map_applications(other, registry); !done) return pass_on(done);
  }
  all.apps = AppIndex(std::move(registry.rows));
  return all;
}

AllDaySummary merge_day_summaries(std::span<const DaySummary> parts, std::span<const std::string> computers) {
  AllDaySummary merged;
  DaySummary& out = merged.summary;
  if (parts.empty()) return merged;
  // One computer alone answers exactly as its own summary: ranking again could
  // swap applications of equal name and time.
  if (parts.size() == 1) {
    merged.summary = parts.front();
    merged.timeline_computers.assign(merged.summary.timeline.size(), computers.empty() ? std::string() : computers[0]);
    return merged;
  }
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
Result<AllDaySummary> window_of_all(const AllComputers& all, SessionWindowScan& scan, std::int64_t from,
                                    std::int64_t to) {
  std::vector<DaySummary> parts;
  std::vector<std::string> names{all.this_name};
  DaySummaryBuilder here(from, to, all.apps);
  if (auto done = scan.for_each(from, to, [&](const ClippedSession& session) { here.add(session); }); !done)
    return pass_on(done);
  parts.push_back(std::move(here).finish());
  for (const auto& other : all.others) {
    auto day = other_day(all, other, from, to);
    if (!day) return pass_on(day);
    parts.push_back(std::move(*day));
    names.push_back(other.data->name());
  }
  return merge_day_summaries(parts, names);
}

}  // namespace

Result<AllDaySummary> day_summary_all(Connection& db, const AllComputers& all, std::int64_t from, std::int64_t to) {
  SessionWindowScan scan(db);
  return window_of_all(all, scan, from, to);
}

namespace {

// This computer's day with every other computer's totals added, as
// merge_day_summaries adds them (seconds rounded per computer), but without
// their timelines and without building a summary per computer.
class TotalsOfAll {
 public:
  TotalsOfAll(DaySummary here, const AllComputers& all) : day_(std::move(here)), all_(all) {}

  void add(const KeptDay& kept) {
    begin_adding();
    day_.total_seconds += kept.total_ms / 1000;
    for (std::size_t h = 0; h < day_.hourly.size(); ++h) day_.hourly[h] += kept.hourly_ms[h] / 1000;
    for (const auto& app : kept.apps) add_app(app.id, app.ms / 1000, app.sessions);
  }
  void add(const DaySummary& part) {
    begin_adding();
    day_.total_seconds += part.total_seconds;
    for (std::size_t h = 0; h < day_.hourly.size() && h < part.hourly.size(); ++h) day_.hourly[h] += part.hourly[h];
    for (const auto& app : part.apps) add_app(app.app_id, app.seconds, app.sessions);
  }
  DaySummary finish() && {
    if (added_) sort_ranked(day_.apps);
    return std::move(day_);
  }

 private:
  // Most days no other computer reaches, so the positions are only made for a day one does.
  void begin_adding() {
    if (added_) return;
    added_ = true;
    positions_.reserve(day_.apps.size());
    for (std::size_t i = 0; i < day_.apps.size(); ++i) positions_.try_emplace(day_.apps[i].app_id, i);
  }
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
  bool added_ = false;
  std::unordered_map<std::int64_t, std::size_t> positions_;
};

}  // namespace

Result<RangeSummary> summarize_range_all(Connection& db, const AllComputers& all, std::span<const std::int64_t> bounds) {
  RangeSummaryBuilder builder;
  SessionWindowScan scan(db);
  auto kept = load_all_kept_days(all, bounds);
  if (!kept) return pass_on(kept);
  auto here = DaySummaryBuilder::totals_only(all.apps);
  for (std::size_t i = 1; i < bounds.size(); ++i) {
    const std::int64_t from = bounds[i - 1], to = bounds[i];
    here.restart(from, to);
    if (auto done = scan.for_each(from, to, [&](const ClippedSession& session) { here.add(session); }); !done)
      return pass_on(done);
    // A day no other computer reaches (every day without synced ones) goes
    // into the range straight from the window, without a day summary.
    if (std::ranges::none_of(all.others, [&](const OtherComputer& other) { return other.data->reaches(from, to); })) {
      builder.add(here);
      continue;
    }
    TotalsOfAll day(DaySummaryBuilder(here).finish(), all);
    for (std::size_t k = 0; k < all.others.size(); ++k) {
      const OtherComputer& other = all.others[k];
      if (!other.data->reaches(from, to)) continue;
      if (const KeptDay* kept_day = kept_window((*kept)[k], from, to)) {
        day.add(*kept_day);
        continue;
      }
      auto part = other_day(all, other, from, to);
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
  auto kept = load_all_kept_days(all, bounds);
  if (!kept) return pass_on(kept);
  for (std::size_t k = 0; k < all.others.size(); ++k) {
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      auto seconds = other_total_seconds(all, all.others[k], (*kept)[k], bounds[i - 1], bounds[i]);
      if (!seconds) return pass_on(seconds);
      (*totals)[i - 1] += *seconds;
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
