#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/stats/app_index.hpp"
#include "core/stats/day_summary.hpp"
#include "core/stats/range_summary.hpp"
#include "core/storage/database.hpp"

namespace hourloom {

// Another computer's imported data as the summaries read it. Where and how it
// is kept is the sync side's business; the summaries only ask for it.
struct ImportedApplication {
  std::int64_t id = 0;
  std::string name;
  std::string category;
};
// One of its local days totalled when it was imported, on its own ids.
struct ImportedDay {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::vector<std::int64_t> hourly_ms;  // ms per elapsed hour from `from`
  std::vector<std::int64_t> apps;       // (application id, ms, sessions) per application
};
struct ImportedProject {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  bool archived = false;
};
class ImportedComputer {
 public:
  // Called with (project id, start, end, whether it is time away) of time given to a project.
  using ProjectTimeVisitor = std::function<void(std::int64_t, std::int64_t, std::int64_t, bool)>;
  // Called with (application id, start, end) of a session.
  using SessionVisitor = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

  virtual ~ImportedComputer() = default;
  virtual const std::string& name() const = 0;
  // Whether its sessions reach [from, to) (a row without length touches only a window it lies inside).
  virtual bool reaches(std::int64_t from, std::int64_t to) const = 0;
  [[nodiscard]] virtual Result<std::vector<ImportedApplication>> applications() const = 0;
  // Every session overlapping [from, to), unclipped, in start order.
  [[nodiscard]] virtual Result<void> for_each_session(std::int64_t from, std::int64_t to,
                                                      const SessionVisitor& each) const = 0;
  [[nodiscard]] virtual Result<std::vector<ImportedProject>> projects() const = 0;
  // Its time given to a project overlapping [from, to), unclipped.
  [[nodiscard]] virtual Result<void> for_each_project_time(std::int64_t from, std::int64_t to,
                                                           const ProjectTimeVisitor& each) const = 0;
  // Its kept days that start in [from, to).
  [[nodiscard]] virtual Result<std::vector<ImportedDay>> kept_days(std::int64_t from, std::int64_t to) const = 0;
};

// Another computer with its application ids mapped onto the merged registry.
struct OtherComputer {
  std::unique_ptr<ImportedComputer> data;
  std::unordered_map<std::int64_t, std::int64_t> app_ids;  // its id -> merged id
};

// The registry of every computer: this computer's applications with their own
// ids, and each application only other computers know under a negative id. An
// application is one row across computers when its display name matches
// case-insensitively; its category is this computer's where it knows it.
// Without other computers it is this computer alone, and every summary below
// answers exactly as this computer's own.
struct AllComputers {
  std::string this_name;
  AppIndex apps;
  std::vector<OtherComputer> others;
};

// This computer's registry merged with the other computers' (none for this computer alone).
[[nodiscard]] Result<AllComputers> merge_computers(Connection& db, std::string this_name,
                                                   std::vector<std::unique_ptr<ImportedComputer>> others);

// A day summary over every computer; times add up across computers. The
// timeline's entries carry the name of the computer they came from.
struct AllDaySummary {
  DaySummary summary;
  std::vector<std::string> timeline_computers;  // beside summary.timeline
};
[[nodiscard]] Result<AllDaySummary> day_summary_all(Connection& db, const AllComputers& all, std::int64_t from,
                                                    std::int64_t to);
[[nodiscard]] Result<RangeSummary> summarize_range_all(Connection& db, const AllComputers& all,
                                                       std::span<const std::int64_t> bounds);
[[nodiscard]] Result<std::vector<std::int64_t>> window_totals_all(Connection& db, const AllComputers& all,
                                                                  std::span<const std::int64_t> bounds);

// Day summaries of one window from several computers, folded into one.
AllDaySummary merge_day_summaries(std::span<const DaySummary> parts, std::span<const std::string> computers);

void to_json(nlohmann::ordered_json& json, const AllDaySummary& summary);

}  // namespace hourloom
