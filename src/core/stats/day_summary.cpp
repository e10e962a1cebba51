/*
 * Totals the sessions of one time window into per-application time, hourly buckets, a timeline and
 * the longest stretch. Sessions are fed one at a time to a DaySummaryBuilder, which sums in
 * milliseconds and converts to seconds only in finish(). The timeline step compares each session
 * with the last entry alone, so sessions must arrive in start order. The builder keeps a pointer
 * to the application index, which has to outlive it. The free functions wrap this for a list of
 * sessions or a database window, and the to_json overloads write the result out.
 */
#include "core/stats/day_summary.hpp"

#include <algorithm>
#include <utility>

#include "core/stats/ranking.hpp"

namespace hourloom {

std::size_t hour_bucket_count(std::int64_t from, std::int64_t to) {
  if (to <= from) return 0;
  // Unsigned, so even a window spanning most of the 64-bit range cannot overflow.
  const std::uint64_t length = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  const std::uint64_t hour = kHourMs;
  // A started hour gets its own bucket: 90 minutes make 2, and a local day of 23 or 25 hours gets
  // 23 or 25.
  return static_cast<std::size_t>(length / hour + (length % hour != 0 ? 1 : 0));
}

DaySummaryBuilder::DaySummaryBuilder(std::int64_t from, std::int64_t to, const AppIndex& apps)
    : from_(from), to_(to), apps_(&apps), bucket_ms_(hour_bucket_count(from, to), 0),
      accumulator_by_slot_(apps.size(), 0) {}

void DaySummaryBuilder::add(const ClippedSession& session) {
  const std::int64_t start = session.start_ms;
  // A session that ends before it starts counts as zero length, so it adds no time but still
  // counts as a session.
  const std::int64_t end = std::max(session.end_ms, session.start_ms);
  const std::int64_t duration = end - start;

  AppAccumulator& app = accumulator_for(session.application_id);
  app.ms += duration;
  app.sessions += 1;
  add_to_buckets(start, end);
  if (keep_timeline_) add_to_timeline(session.application_id, start, end);
  total_ms_ += duration;
}

// The window starts out empty, so restart() must set a real one before sessions are added. Without
// a timeline, finish() reports no longest stretch and 0 switches.
DaySummaryBuilder DaySummaryBuilder::totals_only(const AppIndex& apps) {
  DaySummaryBuilder builder(0, 0, apps);
  builder.keep_timeline_ = false;
  return builder;
}

void DaySummaryBuilder::restart(std::int64_t from, std::int64_t to) {
  from_ = from;
  to_ = to;
  total_ms_ = 0;
  bucket_ms_.assign(hour_bucket_count(from, to), 0);
  // Only slots used by the previous window are zeroed, which spares a pass over the whole
  // registry. This has to happen before accumulators_ is cleared, because that list is what names
  // the used slots.
  for (const AppAccumulator& app : accumulators_) {
    if (const std::size_t slot = apps_->slot(app.app_id); slot != AppIndex::npos) accumulator_by_slot_[slot] = 0;
  }
  accumulators_.clear();
  timeline_.clear();
}

// Registered ids are found through accumulator_by_slot_, which holds the position + 1, with 0 for
// an application not seen in this window. The returned reference holds only until another
// accumulator is added, as the vector may then move its elements.
DaySummaryBuilder::AppAccumulator& DaySummaryBuilder::accumulator_for(std::int64_t app_id) {
  const std::size_t slot = apps_->slot(app_id);
  if (slot != AppIndex::npos) {
    std::uint32_t& position = accumulator_by_slot_[slot];
    if (position == 0) {
      accumulators_.push_back({app_id, 0, 0});
      position = static_cast<std::uint32_t>(accumulators_.size());
    }
    return accumulators_[position - 1];
  }
  // An id without a registry row can never equal a known id, so searching by id is safe;
  // such rows are rare (a foreign key ties sessions to applications).
  const auto known = std::ranges::find(accumulators_, app_id, &AppAccumulator::app_id);
  if (known != accumulators_.end()) return *known;
  return accumulators_.emplace_back(AppAccumulator{app_id, 0, 0});
}

// Walks the stretch from one hour boundary to the next, counted from the window's start and not
// from the clock. With the window at minute 0, a stretch from minute 50 to minute 130 adds 10, 60
// and 10 minutes to buckets 0, 1 and 2.
void add_to_hour_buckets(std::span<std::int64_t> bucket_ms, std::int64_t from, std::int64_t start, std::int64_t end) {
  for (std::int64_t t = start; t < end;) {
    const std::uint64_t offset = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(from);
    const std::uint64_t bucket = offset / kHourMs;
    // Past the last bucket nothing is left to fill. A time before the window wraps to a huge
    // offset and also ends here, which is why add_to_buckets clips the start first.
    if (bucket >= bucket_ms.size()) return;
    const std::int64_t to_boundary = kHourMs - static_cast<std::int64_t>(offset % kHourMs);
    const std::int64_t step = std::min(to_boundary, end - t);
    bucket_ms[static_cast<std::size_t>(bucket)] += step;
    t += step;
  }
}

void DaySummaryBuilder::add_to_buckets(std::int64_t start, std::int64_t end) {
  // Only the buckets are cut to the window here; the totals and the timeline take the session as
  // it was given.
  add_to_hour_buckets(bucket_ms_, from_, std::max(start, from_), std::min(end, to_));
}

void DaySummaryBuilder::add_to_timeline(std::int64_t app_id, std::int64_t start, std::int64_t end) {
  if (!timeline_.empty()) {
    TimelineEntry& last = timeline_.back();
    // A start before the last end (overlapping rows) is a negative gap and also merges.
    if (last.app_id == app_id && start - last.end <= kTimelineMergeGapMs) {
      // The merged entry covers the gap too, so its length can exceed the time recorded. The max
      // keeps a session lying inside the last entry from shortening it.
      last.end = std::max(last.end, end);
      return;
    }
  }
  timeline_.push_back({app_id, start, end});
}

namespace {

std::optional<LongestStretch> longest_stretch(const std::vector<TimelineEntry>& timeline, const AppIndex& apps) {
  const TimelineEntry* best = nullptr;
  for (const TimelineEntry& entry : timeline) {
    // >= so that of equal stretches the later one wins.
    if (best == nullptr || entry.end - entry.start >= best->end - best->start) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  const ApplicationRow* row = apps.find(best->app_id);
  return LongestStretch{best->app_id, row != nullptr ? row->display_name : kUnknownAppName,
                        (best->end - best->start) / 1000, best->start};
}

}  // namespace

// Callable only on an rvalue, because it moves the timeline out; a builder meant for further
// windows is copied first.
DaySummary DaySummaryBuilder::finish() && {
  DaySummary summary;
  summary.from = from_;
  summary.to = to_;
  summary.total_seconds = total_ms_ / 1000;

  summary.apps.reserve(accumulators_.size());
  for (const AppAccumulator& app : accumulators_) {
    const ApplicationRow* row = apps_->find(app.app_id);
    // Each figure is rounded down on its own, so the parts can sum to less than the total: two
    // applications of 1500 ms show 1 second each beside a total of 3.
    summary.apps.push_back(AppTotal{app.app_id, row != nullptr ? row->display_name : kUnknownAppName,
                                    row != nullptr ? row->category : kUnknownAppCategory, app.ms / 1000,
                                    app.sessions});
  }
  sort_ranked(summary.apps);

  summary.hourly.reserve(bucket_ms_.size());
  for (const std::int64_t ms : bucket_ms_) summary.hourly.push_back(ms / 1000);

  summary.longest = longest_stretch(timeline_, *apps_);
  // Counts the borders between timeline entries, so an application that returns after too long a
  // gap to merge counts as well. Both this and the longest stretch must be read before the
  // timeline is moved away.
  summary.switches = timeline_.empty() ? 0 : static_cast<std::int64_t>(timeline_.size()) - 1;
  summary.timeline = std::move(timeline_);
  return summary;
}

DaySummary summarize_day(std::int64_t from, std::int64_t to, const std::vector<ClippedSession>& sessions,
                         const AppIndex& apps) {
  DaySummaryBuilder builder(from, to, apps);
  for (const ClippedSession& session : sessions) builder.add(session);
  return std::move(builder).finish();
}

Result<DaySummary> day_summary(Connection& db, std::int64_t from, std::int64_t to, const AppIndex& apps) {
  DaySummaryBuilder builder(from, to, apps);
  auto done = for_each_session_in_window(db, from, to, [&](const ClippedSession& session) { builder.add(session); });
  if (!done) return pass_on(done);
  return std::move(builder).finish();
}

// Loads the registry for this one call; with several windows, pass a shared index to the overload
// above instead.
Result<DaySummary> day_summary(Connection& db, std::int64_t from, std::int64_t to) {
  auto apps = load_app_index(db);
  if (!apps) return pass_on(apps);
  return day_summary(db, from, to, *apps);
}

void to_json(nlohmann::ordered_json& json, const AppTotal& app) {
  json = nlohmann::ordered_json::object();
  json["appId"] = app.app_id;
  json["name"] = app.name;
  json["category"] = app.category;
  json["seconds"] = app.seconds;
  json["sessions"] = app.sessions;
}

void to_json(nlohmann::ordered_json& json, const TimelineEntry& entry) {
  json = nlohmann::ordered_json::object();
  json["appId"] = entry.app_id;
  json["start"] = entry.start;
  json["end"] = entry.end;
}

void to_json(nlohmann::ordered_json& json, const LongestStretch& longest) {
  json = nlohmann::ordered_json::object();
  json["appId"] = longest.app_id;
  json["name"] = longest.name;
  json["seconds"] = longest.seconds;
  json["start"] = longest.start;
}

void to_json(nlohmann::ordered_json& json, const DaySummary& summary) {
  json = nlohmann::ordered_json::object();
  json["from"] = summary.from;
  json["to"] = summary.to;
  json["totalSeconds"] = summary.total_seconds;
  json["switches"] = summary.switches;
  // The key is always written, with null when the timeline was empty.
  json["longest"] = summary.longest ? nlohmann::ordered_json(*summary.longest) : nlohmann::ordered_json(nullptr);
  json["apps"] = summary.apps;
  json["hourly"] = summary.hourly;
  json["timeline"] = summary.timeline;
}

}  // namespace hourloom
