#include "core/stats/range_summary.hpp"

#include <algorithm>
#include <utility>

#include "core/stats/local_hour.hpp"
#include "core/stats/ranking.hpp"

namespace hourloom {

namespace {

void add_category(std::vector<CategoryTotal>& categories, const std::string& name, std::int64_t seconds) {
  const auto hit = std::ranges::find(categories, name, &CategoryTotal::name);
  if (hit != categories.end()) {
    hit->seconds += seconds;
  } else {
    categories.push_back({name, seconds});
  }
}

}  // namespace

void RangeSummaryBuilder::add(const DaySummary& day) {
  DayTotals totals{day.from, day.total_seconds, {}};
  for (const AppTotal& app : day.apps) {
    add_category(totals.categories, app.category, app.seconds);

    auto category = categories_.find(app.category);
    if (category == categories_.end()) category = categories_.emplace(app.category, 0).first;
    category->second += app.seconds;

    const auto [position, first] = app_positions_.try_emplace(app.app_id, summary_.apps.size());
    if (first) summary_.apps.push_back(AppTotal{app.app_id, app.name, app.category, 0, 0});
    AppTotal& range_app = summary_.apps[position->second];
    range_app.seconds += app.seconds;
    range_app.sessions += app.sessions;
  }
  std::ranges::sort(totals.categories, {}, &CategoryTotal::name);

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
  summary_.categories.reserve(categories_.size());
  for (const auto& [name, seconds] : categories_) summary_.categories.push_back({name, seconds});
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
