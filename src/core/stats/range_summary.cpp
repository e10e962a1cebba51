#include "core/stats/range_summary.hpp"

#include <algorithm>
#include <utility>

#include "core/stats/local_hour.hpp"
#include "core/stats/ranking.hpp"

namespace hourloom {

std::size_t RangeSummaryBuilder::category_of(const std::string& name) {
  const auto [at, first] = category_positions_.try_emplace(name, categories_.size());
  if (first) {
    categories_.push_back({name, 0});
    day_category_seconds_.push_back(0);
    day_named_.push_back(false);
  }
  return at->second;
}

void RangeSummaryBuilder::add(const DaySummary& day) {
  for (const AppTotal& app : day.apps) {
    const auto [position, first] = app_positions_.try_emplace(app.app_id, summary_.apps.size());
    std::size_t category = 0;
    if (first) {
      summary_.apps.push_back(AppTotal{app.app_id, app.name, app.category, 0, 0});
      category = category_of(app.category);
      app_categories_.push_back(category);
    } else {
      category = app_categories_[position->second];
      // The range keeps an application's first category; a day naming another counts under that one.
      if (categories_[category].name != app.category) category = category_of(app.category);
    }
    AppTotal& range_app = summary_.apps[position->second];
    range_app.seconds += app.seconds;
    range_app.sessions += app.sessions;

    categories_[category].seconds += app.seconds;
    if (!day_named_[category]) {
      day_named_[category] = true;
      day_categories_.push_back(category);
    }
    day_category_seconds_[category] += app.seconds;
  }

  DayTotals totals{day.from, day.total_seconds, {}};
  std::ranges::sort(day_categories_, {}, [&](std::size_t category) -> const std::string& {
    return categories_[category].name;
  });
  totals.categories.reserve(day_categories_.size());
  for (const std::size_t category : day_categories_) {
    totals.categories.push_back({categories_[category].name, day_category_seconds_[category]});
    day_category_seconds_[category] = 0;
    day_named_[category] = false;
  }
  day_categories_.clear();

  for (std::size_t j = 0; j < day.hourly.size(); ++j) {
    // An empty hour adds nothing, so it needs no time zone lookup.
    if (day.hourly[j] == 0) continue;
    const std::int64_t hour_start = day.from + static_cast<std::int64_t>(j) * kHourMs;
    summary_.hour_of_day[static_cast<std::size_t>(local_hour(hour_start))] += day.hourly[j];
  }

  summary_.total_seconds += day.total_seconds;
  if (day.total_seconds > 0) summary_.active_days += 1;
  summary_.days.push_back(std::move(totals));
}

RangeSummary RangeSummaryBuilder::finish() && {
  // Equal ranks keep the order of the names, as they always have.
  summary_.categories.reserve(category_positions_.size());
  for (const auto& [name, position] : category_positions_) summary_.categories.push_back(std::move(categories_[position]));
  sort_ranked(summary_.categories);
  sort_ranked(summary_.apps);
  return std::move(summary_);
}

RangeSummary summarize_range(std::span<const DaySummary> days) {
  RangeSummaryBuilder builder;
  for (const DaySummary& day : days) builder.add(day);
  return std::move(builder).finish();
}

Result<RangeSummary> summarize_range(Connection& db, std::span<const std::int64_t> bounds, const AppIndex& apps) {
  RangeSummaryBuilder builder;
  // One scan for all windows: each window's rows bound the next window's query.
  SessionWindowScan scan(db);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    DaySummaryBuilder day(bounds[k], bounds[k + 1], apps);
    auto done = scan.for_each(bounds[k], bounds[k + 1], [&](const ClippedSession& session) { day.add(session); });
    if (!done) return pass_on(done);
    builder.add(std::move(day).finish());
  }
  return std::move(builder).finish();
}

Result<RangeSummary> summarize_range(Connection& db, std::span<const std::int64_t> bounds) {
  auto apps = load_app_index(db);
  if (!apps) return pass_on(apps);
  return summarize_range(db, bounds, *apps);
}

void to_json(nlohmann::ordered_json& json, const CategoryTotal& category) {
  json = nlohmann::ordered_json::object();
  json["name"] = category.name;
  json["seconds"] = category.seconds;
}

void to_json(nlohmann::ordered_json& json, const DayTotals& day) {
  json = nlohmann::ordered_json::object();
  json["from"] = day.from;
  json["totalSeconds"] = day.total_seconds;
  auto categories = nlohmann::ordered_json::object();
  for (const CategoryTotal& category : day.categories) categories[category.name] = category.seconds;
  json["categories"] = std::move(categories);
}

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
