/*
 * Stores projects and gives recorded sessions to them, by hand or by rule. Names and colours are
 * first brought to one stored form, and a name is compared with those of the other projects before
 * it is written. Giving out time runs in one transaction with a fixed order: split the sessions
 * that cross an edge of the range, add up the milliseconds about to change, update the rows,
 * commit. Default projects are kept per application and per category. The project chosen for the
 * moment is a single setting with an expiry, checked again at every read.
 */
#include "core/storage/projects.hpp"

#include <algorithm>

#include "core/storage/sessions.hpp"
#include "core/storage/settings.hpp"
#include "core/text.hpp"

namespace hourloom {

namespace {

constexpr const char* kUnknownProject = "unknown project";

// The archived flag is not listed, so a new row takes the column's default.
constexpr const char* kInsertProject = "INSERT INTO projects (name, color, created_at) VALUES (?1, ?2, ?3)";
// The column order here, in kSelectProject and in kRecentProjects must match the positions
// read_project reads.
constexpr const char* kSelectProjects = "SELECT id, name, color, archived, created_at FROM projects";
constexpr const char* kSelectProject = "SELECT id, name, color, archived, created_at FROM projects WHERE id = ?1";
// Never given time sorts last; ties go to the newest.
constexpr const char* kRecentProjects =
    "SELECT p.id, p.name, p.color, p.archived, p.created_at FROM projects AS p WHERE p.archived = 0 "
    "ORDER BY (SELECT max(s.started_at) FROM activity_sessions AS s WHERE s.project_id = p.id) DESC NULLS LAST, "
    "p.created_at DESC, p.id DESC LIMIT ?1";
// In this and the next two statements ?1 is the id and ?2 the new value, the order change_existing
// binds them in.
constexpr const char* kRename = "UPDATE projects SET name = ?2 WHERE id = ?1";
constexpr const char* kRecolor = "UPDATE projects SET color = ?2 WHERE id = ?1";
constexpr const char* kArchive = "UPDATE projects SET archived = ?2 WHERE id = ?1";
constexpr const char* kDelete = "DELETE FROM projects WHERE id = ?1";

// The assignment's splits, each at one edge ?1, at the same edges as a deletion's.
// The part before the edge becomes a new row and the row itself keeps the part
// after it: the tracker goes on moving the end of the row it opened, which must
// stay the latest part, or it would stretch an earlier part over the later one.
constexpr const char* kSplitHead =
    "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds, project_id) "
    "SELECT application_id, started_at, ?1, (?1 - started_at) / 1000, project_id FROM activity_sessions "
    "WHERE started_at >= ?2 AND started_at < ?1 AND ended_at > ?1";
// Must run after kSplitHead: once the start has moved, the row no longer crosses the edge and the
// part before it could not be copied. Each part's seconds are rounded down anew: 1000 to 4500
// split at 2700 gives 1700 / 1000 = 1 and 1800 / 1000 = 1, where the whole had 3.
constexpr const char* kStartAtEdge =
    "UPDATE activity_sessions SET started_at = ?1, duration_seconds = (ended_at - ?1) / 1000 "
    "WHERE started_at >= ?2 AND started_at < ?1 AND ended_at > ?1";
// Sums the timestamps, not duration_seconds, so the rounding of split parts does not matter. IS
// NOT treats NULL as a value: with <> a session without a project would never match. The sum over
// no rows is NULL, hence ifnull. The WHERE clause must stay the same as in kAssignInside, or the
// figure returned would not be the time updated.
constexpr const char* kChangedMs =
    "SELECT ifnull(sum(ended_at - started_at), 0) FROM activity_sessions "
    "WHERE started_at >= ?1 AND started_at <= ?2 AND ended_at <= ?2 AND project_id IS NOT ?3";
constexpr const char* kAssignInside =
    "UPDATE activity_sessions SET project_id = ?3 "
    "WHERE started_at >= ?1 AND started_at <= ?2 AND ended_at <= ?2 AND project_id IS NOT ?3";

// A session's rule: its application's own default, else its category's.
#define HOURLOOM_RULE_OF_SESSION                                                                             \
  "coalesce((SELECT a.default_project_id FROM applications AS a WHERE a.id = activity_sessions.application_id), " \
  "(SELECT c.project_id FROM category_projects AS c JOIN applications AS a ON a.category = c.category "          \
  "WHERE a.id = activity_sessions.application_id))"
// An application with default 3 in a category with project 5 gives 3; without its own default it
// gives 5. When both are missing the rule is NULL, and the IS NOT NULL test leaves the session
// out.
constexpr const char* kRuleChangedMs =
    "SELECT ifnull(sum(ended_at - started_at), 0) FROM activity_sessions WHERE started_at >= ?1 AND ended_at <= ?2 "
    "AND " HOURLOOM_RULE_OF_SESSION " IS NOT NULL AND project_id IS NOT " HOURLOOM_RULE_OF_SESSION;
// Takes the same rows as kRuleChangedMs. Without the IS NOT NULL test, sessions that have no rule
// would lose the project they already have.
constexpr const char* kApplyRules =
    "UPDATE activity_sessions SET project_id = " HOURLOOM_RULE_OF_SESSION " WHERE started_at >= ?1 AND ended_at <= ?2 "
    "AND " HOURLOOM_RULE_OF_SESSION " IS NOT NULL AND project_id IS NOT " HOURLOOM_RULE_OF_SESSION;
#undef HOURLOOM_RULE_OF_SESSION

// With ?2 left unbound, and so NULL, this removes the application's default.
constexpr const char* kSetApplicationProject = "UPDATE applications SET default_project_id = ?2 WHERE id = ?1";
// A category has at most one row, so a second choice replaces the first.
constexpr const char* kSetCategoryProject =
    "INSERT INTO category_projects (category, project_id) VALUES (?1, ?2) "
    "ON CONFLICT(category) DO UPDATE SET project_id = excluded.project_id";
constexpr const char* kClearCategoryProject = "DELETE FROM category_projects WHERE category = ?1";
constexpr const char* kApplicationRules =
    "SELECT id, default_project_id FROM applications WHERE default_project_id IS NOT NULL ORDER BY id";
constexpr const char* kCategoryRules = "SELECT category, project_id FROM category_projects ORDER BY category";

// Tests ASCII ranges directly, so the result does not depend on the locale.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Project read_project(const sqlite::Statement& statement) {
  return {statement.column_int64(0), statement.column_text(1), statement.column_text(2), statement.column_int64(3) != 0,
          statement.column_int64(4)};
}

// Another project (not `except`) whose name is the same regardless of case.
Result<bool> name_taken(Connection& db, const std::string& name, std::int64_t except) {
  // The list includes archived projects, so an archived one still holds its name. Both sides are
  // folded by unicode_lowercase, the same folding list_projects sorts by.
  auto projects = list_projects(db);
  if (!projects) return pass_on(projects);
  const std::string folded = unicode_lowercase(name);
  for (const auto& project : *projects) {
    if (project.id != except && unicode_lowercase(project.name) == folded) return true;
  }
  return false;
}

// Runs one of the updates that take an id and a value. SQLite counts a matched row as changed even
// when the new value equals the old, so a count of zero means there is no such id, and writing the
// same value again succeeds.
Result<void> change_existing(Connection& db, const char* sql, std::int64_t id, auto value) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  statement->bind(1, id).bind(2, value);
  if (auto done = statement->run(); !done) return done;
  if (sqlite3_changes(db.handle()) == 0) return fail(kUnknownProject);
  return {};
}

// ?2 is the earliest start of the sessions across the edge, so SQLite reads the
// start index between two ends instead of all the history before the edge.
Result<void> run_at_edge(Connection& db, const char* sql, std::int64_t edge, std::int64_t lowest_start) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  return statement->bind(1, edge).bind(2, lowest_start).run();
}

// The new head rows end at the edge, so the update after each insert leaves them alone.
Result<void> split_at_edges(Connection& db, std::int64_t from, std::int64_t to) {
  // The start is looked up again for the second edge because the first split moves rows. A session
  // from 0 to 10000 with edges 3000 and 7000 first leaves a new row 0–3000 and itself as
  // 3000–10000, then a new row 3000–7000 and itself as 7000–10000. Sessions that only touch an
  // edge are not split.
  for (const std::int64_t edge : {from, to}) {
    auto lowest = earliest_start_across(db, edge);
    if (!lowest) return pass_on(lowest);
    if (auto done = run_at_edge(db, kSplitHead, edge, *lowest); !done) return done;
    if (auto done = run_at_edge(db, kStartAtEdge, edge, *lowest); !done) return done;
  }
  return {};
}

// Only for queries that return a row whatever the data, such as a sum without GROUP BY: the column
// is read without checking that a row came.
Result<std::int64_t> single_integer(Connection& db, const char* sql, std::int64_t from, std::int64_t to) {
  auto statement = db.prepare(sql);
  if (!statement) return pass_on(statement);
  statement->bind(1, from).bind(2, to);
  auto row = statement->step();
  if (!row) return pass_on(row);
  return statement->column_int64(0);
}

// No project passes, as it means clearing a choice; an unknown id fails with find_project's error.
Result<void> check_project(Connection& db, std::optional<std::int64_t> project) {
  if (!project) return {};
  auto found = find_project(db, *project);
  if (!found) return pass_on(found);
  return {};
}

}  // namespace

// Decodes one sequence at a time: the lead byte gives the length and the top bits, and each
// following byte adds six more. E2 82 AC starts at 2, becomes 0x82, then 0x20AC, which is at least
// 0x800 and so is accepted. Empty text passes.
bool is_utf8_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code point that needs this many bytes; anything below it is an overlong form.
    char32_t least = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2, code = byte & 0x1F, least = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, code = byte & 0x0F, least = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      // The mask also lets F5 to F7 through; their code points lie above 0x10FFFF and are refused
      // after decoding.
      length = 4, code = byte & 0x07, least = 0x10000;
    } else {
      // A continuation byte without a lead byte, or F8 to FF.
      return false;
    }
    // Has to come before the loop, which would otherwise read past the end of a sequence cut
    // short.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below 0x80, and is refused here, as is F4 90 80 80, which decodes to
    // 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

Result<std::string> project_name(std::string_view name) {
  const std::string trimmed(trim_unicode_space(name));
  // The limit counts bytes after trimming, not characters: fifty two-byte letters fit, fifty-one
  // do not. A name of white space alone is empty by now.
  if (trimmed.empty() || trimmed.size() > kMaxProjectNameBytes) return fail("a project's name must be 1\u2013100 bytes");
  // NUL needs its own test because it is valid UTF-8 and is_utf8_text accepts it.
  if (trimmed.find('\0') != std::string::npos || !is_utf8_text(trimmed))
    return fail("a project's name must be text without NUL characters");
  return trimmed;
}

// Lower case gives each colour one spelling: #1E90FF is stored as #1e90ff. The length is tested
// first, so color[0] exists.
Result<std::string> project_color(std::string_view color) {
  if (color.size() != 7 || color[0] != '#') return fail("a project's colour must be #rrggbb");
  std::string lowered = "#";
  for (char c : color.substr(1)) {
    if (!is_hex(c)) return fail("a project's colour must be #rrggbb");
    lowered.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return lowered;
}

// A value returned is the reason for refusal; nullopt means the range can be used.
std::optional<std::string> bad_range(std::int64_t from, std::int64_t to) {
  if (from > to) return "the range ends before it starts";
  if (from == to) return "the range is empty";
  return std::nullopt;
}

// The order test comes first, so the unsigned difference below is the true length. A range of
// exactly longest_ms is accepted. longest_ms must not be negative, as the cast would turn it into
// a huge limit.
std::optional<std::string> bad_window(std::int64_t from, std::int64_t to, std::int64_t longest_ms, std::string_view too_long) {
  if (auto bad = bad_range(from, to)) return bad;
  // Unsigned: the difference of two far-apart instants overflows a signed one.
  if (static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from) > static_cast<std::uint64_t>(longest_ms))
    return std::string(too_long);
  return std::nullopt;
}

Result<std::int64_t> create_project(Connection& db, std::string_view name, std::string_view color, std::int64_t now_ms) {
  auto stored_name = project_name(name);
  if (!stored_name) return pass_on(stored_name);
  auto stored_color = project_color(color);
  if (!stored_color) return pass_on(stored_color);
  // 0 leaves no project out of the comparison, since SQLite numbers rows from 1.
  auto taken = name_taken(db, *stored_name, 0);
  if (!taken) return pass_on(taken);
  if (*taken) return fail("a project named " + *stored_name + " already exists");
  auto statement = db.prepare(kInsertProject);
  if (!statement) return pass_on(statement);
  statement->bind(1, *stored_name).bind(2, *stored_color).bind(3, now_ms);
  if (auto done = statement->run(); !done) return pass_on(done);
  // Read straight after the insert, as a later insert on this connection would replace it.
  return db.last_insert_rowid();
}

Result<void> rename_project(Connection& db, std::int64_t id, std::string_view name) {
  auto stored_name = project_name(name);
  if (!stored_name) return pass_on(stored_name);
  // Passing its own id lets a project change only the case of its name, such as acme to Acme.
  auto taken = name_taken(db, *stored_name, id);
  if (!taken) return pass_on(taken);
  if (*taken) return fail("a project named " + *stored_name + " already exists");
  return change_existing(db, kRename, id, std::string_view(*stored_name));
}

Result<void> recolor_project(Connection& db, std::int64_t id, std::string_view color) {
  auto stored_color = project_color(color);
  if (!stored_color) return pass_on(stored_color);
  return change_existing(db, kRecolor, id, std::string_view(*stored_color));
}

Result<void> set_project_archived(Connection& db, std::int64_t id, bool archived) {
  return change_existing(db, kArchive, id, std::int64_t{archived ? 1 : 0});
}

// No statement here touches sessions, away entries or rules, so what happens to those that refer
// to the project rests on the schema.
Result<void> delete_project(Connection& db, std::int64_t id) {
  auto statement = db.prepare(kDelete);
  if (!statement) return pass_on(statement);
  if (auto done = statement->bind(1, id).run(); !done) return done;
  // Counts only the projects row itself; rows changed by foreign key actions are not included.
  if (sqlite3_changes(db.handle()) == 0) return fail(kUnknownProject);
  return {};
}

// A limit of 0 gives no projects; SQLite takes a negative one as no limit.
Result<std::vector<Project>> recent_projects(Connection& db, std::int64_t limit) {
  auto statement = db.prepare(kRecentProjects);
  if (!statement) return pass_on(statement);
  statement->bind(1, limit);
  return sqlite::collect_rows(*statement, read_project);
}

Result<std::vector<Project>> list_projects(Connection& db) {
  auto read = sqlite::collect_rows(db, kSelectProjects, read_project);
  if (!read) return pass_on(read);
  std::vector<Project> projects = std::move(*read);
  std::ranges::sort(projects, [](const Project& a, const Project& b) {
    const auto fa = unicode_lowercase(a.name);
    const auto fb = unicode_lowercase(b.name);
    // The id settles names that fold to the same text, so the order is the same on every call.
    return fa != fb ? fa < fb : a.id < b.id;
  });
  return projects;
}

Result<Project> find_project(Connection& db, std::int64_t id) {
  auto statement = db.prepare(kSelectProject);
  if (!statement) return pass_on(statement);
  statement->bind(1, id);
  auto row = statement->step();
  if (!row) return pass_on(row);
  // Two different outcomes: the step itself failing is passed on above, while a step that finds no
  // row means the id is unknown.
  if (!*row) return fail(kUnknownProject);
  return read_project(*statement);
}

// A return before the commit rolls back the splits too, so a failure leaves no session cut in two.
// For a session from 09:00 to 11:00 and a range from 10:00 to 12:00, the row is split at 10:00 and
// the result is 3600000 if its project differed. When the result is 0, splits may still have been
// made.
Result<std::int64_t> assign_project(Connection& db, std::int64_t from, std::int64_t to, std::optional<std::int64_t> project) {
  if (auto bad = bad_range(from, to)) return fail(*bad);
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  if (project) {
    if (auto found = find_project(db, *project); !found) return pass_on(found);
  }
  if (auto done = split_at_edges(db, from, to); !done) return pass_on(done);
  std::int64_t changed = 0;
  // The sum has to come first: after the update no row differs from the project any more and it
  // would be 0.
  for (const char* sql : {kChangedMs, kAssignInside}) {
    auto statement = db.prepare(sql);
    if (!statement) return pass_on(statement);
    statement->bind(1, from).bind(2, to);
    // Left unbound, ?3 is NULL: no project.
    if (project) statement->bind(3, *project);
    // Compares pointers, not text: sql is one of the two constants in the list, which is enough to
    // tell the passes apart.
    if (sql == kChangedMs) {
      auto row = statement->step();
      if (!row) return pass_on(row);
      changed = statement->column_int64(0);
    } else if (auto done = statement->run(); !done) {
      return pass_on(done);
    }
  }
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return changed;
}

Result<void> set_application_project(Connection& db, std::int64_t application_id, std::optional<std::int64_t> project) {
  if (auto known = check_project(db, project); !known) return known;
  auto statement = db.prepare(kSetApplicationProject);
  if (!statement) return pass_on(statement);
  statement->bind(1, application_id);
  if (project) statement->bind(2, *project);
  if (auto done = statement->run(); !done) return done;
  // An application that already has this default still counts as changed, so zero means the id is
  // unknown.
  if (sqlite3_changes(db.handle()) == 0) return fail("unknown application");
  return {};
}

// Whether an application has the category is not checked, so a rule can be set before one does.
// Clearing a rule that does not exist succeeds.
Result<void> set_category_project(Connection& db, std::string_view category, std::optional<std::int64_t> project) {
  if (auto known = check_project(db, project); !known) return known;
  auto statement = db.prepare(project ? kSetCategoryProject : kClearCategoryProject);
  if (!statement) return pass_on(statement);
  statement->bind(1, category);
  // The statement that clears has no second parameter, so the project is bound only when there is
  // one.
  if (project) statement->bind(2, *project);
  return statement->run();
}

Result<ProjectRules> project_rules(Connection& db) {
  auto applications = sqlite::collect_rows(db, kApplicationRules, [](const sqlite::Statement& s) {
    return std::pair{s.column_int64(0), s.column_int64(1)};
  });
  if (!applications) return pass_on(applications);
  auto categories = sqlite::collect_rows(db, kCategoryRules, [](const sqlite::Statement& s) {
    return std::pair{s.column_text(0), s.column_int64(1)};
  });
  if (!categories) return pass_on(categories);
  return ProjectRules{std::move(*applications), std::move(*categories)};
}

// Works in the same order as assign_project, with the project worked out for each row. The split
// knows nothing of rules: a session without one is also cut at the edges, though its parts keep
// their project.
Result<std::int64_t> apply_project_rules(Connection& db, std::int64_t from, std::int64_t to) {
  if (auto bad = bad_range(from, to)) return fail(*bad);
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return pass_on(transaction);
  if (auto done = split_at_edges(db, from, to); !done) return pass_on(done);
  auto changed = single_integer(db, kRuleChangedMs, from, to);
  if (!changed) return pass_on(changed);
  auto statement = db.prepare(kApplyRules);
  if (!statement) return pass_on(statement);
  if (auto done = statement->bind(1, from).bind(2, to).run(); !done) return pass_on(done);
  if (auto done = transaction->commit(); !done) return pass_on(done);
  return *changed;
}

Result<void> set_current_project(Connection& db, std::optional<std::int64_t> project, std::int64_t until_ms) {
  if (auto known = check_project(db, project); !known) return known;
  // Project 7 until 5000 is stored as 7,5000, the form parse_current_project has to read back in
  // chosen_project. Choosing none overwrites the setting with an empty string instead of removing
  // it.
  const std::string value = project ? std::to_string(*project) + "," + std::to_string(until_ms) : std::string();
  return set_setting(db, setting_keys::kCurrentProject, value);
}

// No project is a normal result here, not an error. Nothing clears the setting when it lapses; it
// is only ignored.
Result<std::optional<ChosenProject>> chosen_project(Connection& db, std::int64_t now_ms) {
  auto stored = get_setting(db, setting_keys::kCurrentProject);
  if (!stored) return pass_on(stored);
  const auto current = parse_current_project(stored->value_or(""));
  // The end is exclusive: at until_ms itself the choice has already lapsed.
  if (!current || now_ms >= current->until_ms) return std::optional<ChosenProject>{};
  auto project = find_project(db, current->project_id);
  if (!project) return std::optional<ChosenProject>{};  // deleted since: none
  return std::optional<ChosenProject>{ChosenProject{std::move(*project), current->until_ms}};
}

Result<std::optional<Project>> current_project(Connection& db, std::int64_t now_ms) {
  auto chosen = chosen_project(db, now_ms);
  if (!chosen) return pass_on(chosen);
  // The outer test above is for a failed read, this one for no project being in force.
  if (!*chosen) return std::optional<Project>{};
  return std::optional<Project>{std::move((*chosen)->project)};
}

}  // namespace hourloom
