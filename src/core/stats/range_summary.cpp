/*
 * Folds day windows into one range summary: time by application, category, day and local hour. A
 * day comes in through either add overload, as a finished DaySummary or as a window builder, and
 * both feed add_app and add_hour before end_day closes the day and clears its category scratch.
 * finish() ranks what has gathered and moves it out, so nothing may be added afterwards. When
 * reading from the database, one scan and one window builder serve all the windows in turn.
 */
#include "core/stats/range_summary.hpp"

#include <algorithm>
#include <utility>

#include "core/stats/local_hour.hpp"
#include "core/stats/ranking.hpp"

namespace hourloom {

// Returns a category's position, adding it on first sight. categories_, day_category_seconds_ and
// day_named_ share that position, so they must grow together; app_categories_ stores it too, so
// entries must not be reordered before finish().
std::size_t RangeSummaryBuilder::category_of(std::string_view name) {
  if (const auto known = category_positions_.find(name); known != category_positions_.end()) return known->second;
  category_positions_.emplace(std::string(name), categories_.size());
  categories_.push_back({std::string(name), 0});
  day_category_seconds_.push_back(0);
  day_named_.push_back(false);
  return categories_.size() - 1;
}

// A position of npos means the application is new to the range: it is appended with zero totals
// and then added to like a known one. For a known application the name is not read, so a caller
// may pass it empty.
void RangeSummaryBuilder::add_app(std::size_t position, std::int64_t app_id, std::string_view name,
                                  std::string_view category, std::int64_t seconds, std::int64_t sessions) {
  std::size_t category_position = 0;
  if (position == npos) {
    position = summary_.apps.size();
    app_positions_.emplace(app_id, position);
    summary_.apps.push_back(AppTotal{app_id, std::string(name), std::string(category), 0, 0});
    category_position = category_of(category);
    app_categories_.push_back(category_position);
  } else {
    category_position = app_categories_[position];
    // The range keeps an application's first category; a day naming another counts under that one.
    if (categories_[category_position].name != category) category_position = category_of(category);
  }
  AppTotal& range_app = summary_.apps[position];
  range_app.seconds += seconds;
  range_app.sessions += sessions;

  categories_[category_position].seconds += seconds;
  // A flag rather than a test for zero seconds, so a category with 0 s that day is still listed,
  // and listed once.
  if (!day_named_[category_position]) {
    day_named_[category_position] = true;
    day_categories_.push_back(category_position);
  }
  day_category_seconds_[category_position] += seconds;
}

void RangeSummaryBuilder::add_hour(std::int64_t hour_start, std::int64_t seconds) {
  // An empty hour adds nothing, so it needs no time zone lookup.
  if (seconds == 0) return;
  // The whole bucket counts under the local hour at its start. If clocks go back from 03:00 to
  // 02:00, buckets 2 and 3 of a day from midnight both add to hour 2.
  summary_.hour_of_day[static_cast<std::size_t>(local_hour(hour_start))] += seconds;
}

// Must follow all add_app calls of the day, since it takes the day's categories and resets them.
void RangeSummaryBuilder::end_day(std::int64_t from, std::int64_t total_seconds) {
  DayTotals totals{from, total_seconds, {}};
  std::ranges::sort(day_categories_, {}, [&](std::size_t category) -> const std::string& {
    return categories_[category].name;
  });
  totals.categories.reserve(day_categories_.size());
  for (const std::size_t category : day_categories_) {
    totals.categories.push_back({categories_[category].name, day_category_seconds_[category]});
    // Only the positions used today are reset, which is enough because the others are still zero.
    day_category_seconds_[category] = 0;
    day_named_[category] = false;
  }
  day_categories_.clear();

  summary_.total_seconds += total_seconds;
  // A day with 0 whole seconds gets its row but does not count as active.
  if (total_seconds > 0) summary_.active_days += 1;
  summary_.days.push_back(std::move(totals));
}

void RangeSummaryBuilder::add(const DaySummary& day) {
  for (const AppTotal& app : day.apps) {
    const auto known = app_positions_.find(app.app_id);
    add_app(known == app_positions_.end() ? npos : known->second, app.app_id, app.name, app.category, app.seconds,
            app.sessions);
  }
  for (std::size_t j = 0; j < day.hourly.size(); ++j)
    add_hour(day.from + static_cast<std::int64_t>(j) * kHourMs, day.hourly[j]);
  end_day(day.from, day.total_seconds);
}

// Reads the window builder without finishing it, so the caller can restart it. Applications, hours
// and the total are each cut to seconds on their own: two applications of 1,500 ms give 1 s each,
// while a total of 3,000 ms gives 3.
void RangeSummaryBuilder::add(const DaySummaryBuilder& window) {
  const auto apps = window.app_totals();
  const AppIndex& index = window.apps();
  const auto name_of = [&](std::int64_t app_id) -> std::string_view {
    const ApplicationRow* row = index.find(app_id);
    return row != nullptr ? std::string_view(row->display_name) : std::string_view(kUnknownAppName);
  };
  const auto category_of_app = [&](std::int64_t app_id) -> std::string_view {
    const ApplicationRow* row = index.find(app_id);
    return row != nullptr ? std::string_view(row->category) : std::string_view(kUnknownAppCategory);
  };

  // Holds one position per entry of apps, under the same index, for use by both branches below.
  window_positions_.clear();
  bool any_new = false;
  for (const auto& app : apps) {
    const auto known = app_positions_.find(app.app_id);
    window_positions_.push_back(known == app_positions_.end() ? npos : known->second);
    any_new = any_new || known == app_positions_.end();
  }
  if (!any_new) {
    // Only the order in which new applications arrive shows in the answer
    // (it decides between equal names and times), so known ones add in any order.
    for (std::size_t i = 0; i < apps.size(); ++i) {
      add_app(window_positions_[i], apps[i].app_id, {}, category_of_app(apps[i].app_id), apps[i].ms / 1000,
              apps[i].sessions);
    }
  } else {
    // New ones arrive in the day summary's ranked order, sorted as it sorts
    // (the same comparisons give the same order, even of equal names and times).
    struct Ranked {
      std::int64_t seconds;
      std::string_view name;
      // Leads from the sorted copy back to apps and window_positions_, which keep their order.
      std::size_t at;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) ranked.push_back({apps[i].ms / 1000, name_of(apps[i].app_id), i});
    std::ranges::sort(ranked, RankOrder{});
    for (const Ranked& app : ranked) {
      const auto& totals = apps[app.at];
      add_app(window_positions_[app.at], totals.app_id, app.name, category_of_app(totals.app_id), app.seconds,
              totals.sessions);
    }
  }

  const auto hour_ms = window.hour_ms();
  for (std::size_t j = 0; j < hour_ms.size(); ++j)
    add_hour(window.from() + static_cast<std::int64_t>(j) * kHourMs, hour_ms[j] / 1000);
  end_day(window.from(), window.total_ms() / 1000);
}

RangeSummary RangeSummaryBuilder::finish() && {
  // Equal ranks keep the order of the names, as they always have.
  summary_.categories.reserve(category_positions_.size());
  // Moves each category out under its own position, after which the stored positions no longer
  // lead to usable names.
  for (const auto& [name, position] : category_positions_) summary_.categories.push_back(std::move(categories_[position]));
  sort_ranked(summary_.categories);
  sort_ranked(summary_.apps);
  // A member is not moved on return by itself, so without std::move the summary would be copied.
  return std::move(summary_);
}

RangeSummary summarize_range(std::span<const DaySummary> days) {
  RangeSummaryBuilder builder;
  for (const DaySummary& day : days) builder.add(day);
  return std::move(builder).finish();
}

// `bounds` holds the edges of adjoining windows: three values give two windows, and fewer than two
// give a summary without days.
Result<RangeSummary> summarize_range(Connection& db, std::span<const std::int64_t> bounds, const AppIndex& apps) {
  RangeSummaryBuilder builder;
  // One scan for all windows: each window's rows bound the next window's query.
  SessionWindowScan scan(db);
  auto day = DaySummaryBuilder::totals_only(apps);
  // Written as k + 1 < size() because size() - 1 would wrap around on an empty span.
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    // Clears the previous window's totals, so it has to come before the scan adds sessions.
    day.restart(bounds[k], bounds[k + 1]);
    auto done = scan.for_each(bounds[k], bounds[k + 1], [&](const ClippedSession& session) { day.add(session); });
    if (!done) return pass_on(done);
    builder.add(day);
  }
  return std::move(builder).finish();
}

Result<RangeSummary> summarize_range(Connection& db, std::span<const std::int64_t> bounds) {
  auto apps = load_app_index(db);
  if (!apps) return pass_on(apps);
  // The index stays alive in this function until the call returns, which the window builder needs.
  return summarize_range(db, bounds, *apps);
}

void to_json(nlohmann::ordered_json& json, const CategoryTotal& category) {
  // Replaces whatever value json held, so no old keys remain.
  json = nlohmann::ordered_json::object();
  json["name"] = category.name;
  json["seconds"] = category.seconds;
}

void to_json(nlohmann::ordered_json& json, const DayTotals& day) {
  json = nlohmann::ordered_json::object();
  json["from"] = day.from;
  json["totalSeconds"] = day.total_seconds;
  // Starting from an object makes a day without categories come out as {} rather than null. The
  // keys follow the name order set by end_day.
  auto categories = nlohmann::ordered_json::object();
  for (const CategoryTotal& category : day.categories) categories[category.name] = category.seconds;
  json["categories"] = std::move(categories);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
void to_json(nlohmann::ordered_json& json, const RangeSummary& summary) {
  json = nlohmann::ordered_json::object();
  json["totalSeconds"] = summary.total_seconds;
  json["activeDays"] = summary.active_days;
  json["days"] = summary.days;
  json["categories"] = summary.categories;
  json["apps"] = summary.apps;
  json["hourOfDay"] = summary.hour_of_day;
}

}  // namespace hourloom
