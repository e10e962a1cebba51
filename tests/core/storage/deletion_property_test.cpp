// Random session sets against random ranges. Whatever the mix of adjacent,
// overlapping and zero-length sessions, a range deletion must remove exactly
// the time inside the range and leave every other moment as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/applications.hpp"
#include "core/storage/deletion.hpp"
#include "fresh_database.hpp"
#include "headless/test_run.hpp"

namespace hourloom {
namespace {

using testing::execute_or_throw;
using testing::FreshDatabase;

using Row = testing::SessionRow;
using testing::all_sessions;

std::string describe(const std::vector<Row>& rows, std::int64_t origin) {
  std::ostringstream out;
  for (const auto& r : rows) {
    out << "  #" << r.id << " app " << r.application_id << " project " << r.project_id << " [" << r.started_at - origin
        << ", " << r.ended_at - origin << "] " << r.duration_seconds << "s\n";
  }
  return out.str();
}

using testing::long_run;
using testing::seed_for_run;

constexpr int kApplications = 4;
// Not a whole second, so durations are truncated differently at every cut.
constexpr std::int64_t kOrigin = 1700006400000 + 123;

// One random case: sessions on a coarse grid (so starts, ends and range
// boundaries coincide often) with some off-grid milliseconds, and a range.
struct Case {
  std::vector<Row> sessions;  // id unset
  std::int64_t from = 0;
  std::int64_t to = 0;
};

class CaseMaker {
 public:
  explicit CaseMaker(std::uint64_t seed) : random_(seed) {}

  Case next() {
    Case c;
    const std::int64_t count = between(0, 14);
    for (std::int64_t i = 0; i < count; ++i) {
      Row s;
      s.application_id = between(1, kApplications);
      s.project_id = chance(0.3) ? between(1, 2) : 0;
      // A session that starts where the previous one ended, like a switch.
      s.started_at = !c.sessions.empty() && chance(0.2) ? c.sessions.back().ended_at : instant();
      if (chance(0.15)) {
        s.ended_at = s.started_at;
      } else if (chance(0.1)) {
        s.ended_at = s.started_at + between(10, 60) * 1000 + between(0, 999);
      } else {
        s.ended_at = std::max(s.started_at, instant());
      }
      s.duration_seconds = (s.ended_at - s.started_at) / 1000;
      c.sessions.push_back(s);
    }

    if (chance(0.05)) {  // everything and more
      c.from = kOrigin - between(1, 5000);
      c.to = kOrigin + 200000 + between(0, 5000);
    } else {
      c.from = boundary(c);
      c.to = chance(0.05) ? c.from + 1 : boundary(c);
      if (c.from > c.to) std::swap(c.from, c.to);
      if (c.from == c.to) c.to += between(1, 3) * 1000;
    }
    return c;
  }

 private:
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  std::int64_t instant() {
    std::int64_t t = kOrigin + between(0, 40) * 1000;
    if (chance(0.3)) t += between(-999, 999);
    return t;
  }

  // Often exactly a session's start or end, the edges where off-by-one mistakes live.
  std::int64_t boundary(const Case& c) {
    if (!c.sessions.empty() && chance(0.4)) {
      const Row& s = c.sessions[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(c.sessions.size()) - 1))];
      return chance(0.5) ? s.started_at : s.ended_at;
    }
    return instant();
  }

  std::mt19937_64 random_;
};

using CoverageKey = std::pair<std::int64_t, std::int64_t>;  // application, project

// How many sessions of each application and project cover the open interval (a, b),
// where no session starts or ends strictly inside it.
std::map<CoverageKey, int> coverage(const std::vector<Row>& rows, std::int64_t a, std::int64_t b) {
  std::map<CoverageKey, int> counts;
  for (const auto& r : rows) {
    if (r.started_at <= a && b <= r.ended_at) ++counts[{r.application_id, r.project_id}];
  }
  return counts;
}

std::string coverage_text(const std::map<CoverageKey, int>& counts) {
  std::ostringstream out;
  out << "{";
  for (const auto& [key, n] : counts) out << " app " << key.first << "/project " << key.second << ": " << n;
  out << " }";
  return out.str();
}

// The first broken property, or an empty string.
std::string violation(const std::vector<Row>& before, const std::vector<Row>& after, std::int64_t from,
                      std::int64_t to) {
  std::ostringstream out;
  for (const auto& r : after) {
    if (r.ended_at < r.started_at) {
      out << "#" << r.id << " ends before it starts";
      return out.str();
    }
    if (r.duration_seconds != (r.ended_at - r.started_at) / 1000) {
      out << "#" << r.id << " has duration " << r.duration_seconds << ", not (ended_at - started_at) / 1000";
      return out.str();
    }
    if (r.started_at < to && r.ended_at > from) {
      out << "#" << r.id << " still covers time inside the range";
      return out.str();
    }
    if (r.zero_length() && from <= r.started_at && r.started_at <= to) {
      out << "#" << r.id << " is a zero-length session inside the range (edges included)";
      return out.str();
    }
  }

  // A session the range does not reach into is the same row as before, under the same id.
  std::size_t pieces = 0;
  for (const auto& r : before) {
    const bool outside =
        r.zero_length() ? (r.started_at < from || r.started_at > to) : (r.ended_at <= from || r.started_at >= to);
    if (outside) {
      ++pieces;
      if (std::ranges::find(after, r) == after.end()) {
        out << "#" << r.id << " lies outside the range but was changed or removed";
        return out.str();
      }
    } else if (!r.zero_length()) {
      pieces += (r.started_at < from ? 1u : 0u) + (r.ended_at > to ? 1u : 0u);
    }
  }
  // Each session keeps at most its one part before and its one part after the range.
  if (after.size() != pieces) {
    out << after.size() << " rows remain where the sessions leave " << pieces << " pieces outside the range";
    return out.str();
  }

  // Every moment outside the range is covered by the same applications (with the
  // same projects) as often as before; every moment inside by none.
  std::vector<std::int64_t> edges = {from, to};
  for (const auto* rows : {&before, &after}) {
    for (const auto& r : *rows) {
      edges.push_back(r.started_at);
      edges.push_back(r.ended_at);
    }
  }
  std::ranges::sort(edges);
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const std::int64_t a = edges[i];
    const std::int64_t b = edges[i + 1];
    const bool inside = a >= from && b <= to;
    const auto expected = inside ? std::map<CoverageKey, int>{} : coverage(before, a, b);
    const auto actual = coverage(after, a, b);
    if (expected != actual) {
      out << "(" << a - kOrigin << ", " << b - kOrigin << ") is covered " << coverage_text(actual) << ", expected "
          << coverage_text(expected);
      return out.str();
    }
  }
  return {};
}

TEST(DeletionProperty, RandomSessionsLoseExactlyTheTimeInsideTheRange) {
  const std::uint64_t seed = seed_for_run();
  const int cases = long_run() ? 30000 : 3000;
  std::cout << "deletion property: seed " << seed << " (HOURLOOM_TEST_SEED=" << seed << " repeats it), " << cases
            << " cases\n";

  FreshDatabase fresh;
  Connection& db = fresh.db;
  for (int app = 1; app <= kApplications; ++app) {
    const std::string key = "/usr/bin/app" + std::to_string(app);
    ASSERT_EQ(insert_application(db, key, key, key, "Other", 0).value(), app);
  }
  execute_or_throw(
      db, "INSERT INTO projects (id, name, color, created_at) VALUES (1, 'a', '#000', 0), (2, 'b', '#fff', 0)");

  CaseMaker maker(seed);
  const auto started = std::chrono::steady_clock::now();
  int split_cases = 0;
  for (int n = 0; n < cases; ++n) {
    const Case c = maker.next();
    // Cleared rather than recreated: a fresh file per case would cost more than the case.
    execute_or_throw(db, "BEGIN; DELETE FROM activity_sessions");
    for (const auto& s : c.sessions) {
      auto insert = db.prepare(
          "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds, project_id) "
          "VALUES (?1, ?2, ?3, ?4, NULLIF(?5, 0))");
      insert->bind(1, s.application_id).bind(2, s.started_at).bind(3, s.ended_at);
      insert->bind(4, s.duration_seconds).bind(5, s.project_id);
      ASSERT_TRUE(insert->run());
    }
    execute_or_throw(db, "COMMIT");
    const auto before = all_sessions(db);

    ASSERT_TRUE(delete_sessions_in_range(db, c.from, c.to));
    const auto after = all_sessions(db);
    const std::string broken = violation(before, after, c.from, c.to);
    ASSERT_EQ(broken, "") << "seed " << seed << ", case " << n << ": range [" << c.from - kOrigin << ", "
                          << c.to - kOrigin << "] (ms after " << kOrigin << ")\nbefore:\n"
                          << describe(before, kOrigin) << "after:\n"
                          << describe(after, kOrigin);

    ASSERT_TRUE(delete_sessions_in_range(db, c.from, c.to));
    ASSERT_EQ(all_sessions(db), after) << "seed " << seed << ", case " << n
                                       << ": deleting the range again changed rows";
    if (after.size() > before.size()) ++split_cases;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "deletion property: " << cases << " cases (" << split_cases << " with a split) in " << elapsed.count()
            << " ms\n";
}

}  // namespace
}  // namespace hourloom
