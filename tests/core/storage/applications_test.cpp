/*
 * Exercises the storage functions of the applications table against a new database in each test.
 * Rows are inserted through the public functions, changed through the setters and then read back
 * both through the list functions and with raw SQL, since the lists hide details such as NULL
 * against an empty blob. The local helpers reduce rows to names or ids so that a test can state
 * just the order or membership it is about. Expected failures are compared by the exact SQLite
 * message.
 */
#include "core/storage/applications.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fresh_database.hpp"

namespace hourloom {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::FreshDatabase;
using testing::query_int;

// Only the key has to be unique. Tests that pass nothing else get rows sharing the name "App" and
// the path C:\Apps\App.exe, which one of the icon checks relies on. A failed insert throws, so no
// test goes on with an invalid id.
std::int64_t add(Connection& db, const std::string& key, const std::string& name = "App",
                 std::int64_t first_seen_at = 1000) {
  auto id = insert_application(db, key, name, "C:\\Apps\\" + name + ".exe", "Other", first_seen_at);
  if (!id) throw std::runtime_error(id.error().message);
  return *id;
}

// Keeps the order in which the rows are listed, which the ordering test depends on.
std::vector<std::string> listed_names(Connection& db) {
  std::vector<std::string> names;
  // The rows get a local of their own because, before C++23, a range-for directly over the value
  // of a temporary result would read an object already destroyed.
  const auto rows = list_applications(db).value();
  for (const auto& row : rows) names.push_back(row.display_name);
  return names;
}

std::vector<std::int64_t> ids_without_icon(Connection& db) {
  std::vector<std::int64_t> ids;
  const auto rows = applications_without_icon(db).value();
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

std::vector<std::int64_t> ids_with_icon(Connection& db) {
  std::vector<std::int64_t> ids;
  const auto rows = application_icons(db).value();
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

// A key that is not there is a successful lookup holding nullopt, not an error, which is why
// value() can be called on it.
TEST(ApplicationRegistry, InsertedRowIsFoundByKeyAndListedWithAllFields) {
  FreshDatabase fresh;
  EXPECT_EQ(find_application_id(fresh.db, "c:\\apps\\code.exe").value(), std::nullopt);

  const auto id = insert_application(fresh.db, "c:\\apps\\code.exe", "Visual Studio Code", "C:\\Apps\\Code.exe",
                                     "Development", 1700000000123);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, 1);
  EXPECT_EQ(find_application_id(fresh.db, "c:\\apps\\code.exe").value(), 1);
  EXPECT_EQ(find_application_id(fresh.db, "C:\\Apps\\Code.exe").value(), std::nullopt) << "keys compare exactly";

  const auto rows = list_applications(fresh.db).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].display_name, "Visual Studio Code");
  EXPECT_EQ(rows[0].executable_path, "C:\\Apps\\Code.exe");
  EXPECT_EQ(rows[0].category, "Development");
  EXPECT_FALSE(rows[0].excluded);
  EXPECT_EQ(rows[0].first_seen_at, 1700000000123);
  // The list reports excluded as a bool, so the stored 0 is checked in the table itself, as is the
  // icon, which starts as NULL.
  EXPECT_EQ(query_int(fresh.db, "SELECT excluded FROM applications"), 0);
  EXPECT_EQ(query_int(fresh.db, "SELECT icon_png IS NULL FROM applications"), 1);
}

TEST(ApplicationRegistry, RowSurvivesARestartAndADuplicateKeyIsRejected) {
  FreshDatabase fresh;
  const auto id = add(fresh.db, "c:\\apps\\code.exe", "Code", 1000);
  {
    // A restart reopens the same file; the application keeps its row and first sighting.
    auto reopened = FreshDatabase::open_or_throw(fresh.dir);
    EXPECT_EQ(find_application_id(reopened, "c:\\apps\\code.exe").value(), id);
  }

  // Only the key repeats; name, path and time all differ. The checks after it show that the
  // rejected insert neither adds a row nor overwrites the first one.
  auto duplicate = insert_application(fresh.db, "c:\\apps\\code.exe", "Renamed", "D:\\code.exe", "Other", 9000);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: applications.exe_key");

  const auto rows = list_applications(fresh.db).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].display_name, "Code");
  EXPECT_EQ(rows[0].first_seen_at, 1000);
}

// The insertion order and the keys are chosen so that no other order passes. By key, "e" would put
// Émile before gamma; by plain bytes, Beta (0x42) would come before alpha (0x61). Émile starts
// with byte 0xC3, above the ASCII letters, and so comes last.
TEST(ApplicationRegistry, ListOrdersAsciiLettersWithoutCaseAndOtherLettersAfter) {
  FreshDatabase fresh;
  add(fresh.db, "e", "\xC3\x89mile");  // "Émile"
  add(fresh.db, "g", "gamma");
  add(fresh.db, "b", "Beta");
  add(fresh.db, "a", "alpha");
  EXPECT_THAT(listed_names(fresh.db), ElementsAre("alpha", "Beta", "gamma", "\xC3\x89mile"));
}

// A stored 2 reads as excluded in the list, yet the key query matches the value 1 alone and
// returns nothing.
TEST(ApplicationRegistry, ExcludedIsAnyNonZeroWhenListedButOnlyOneSelectsTheKey) {
  FreshDatabase fresh;
  add(fresh.db, "two");
  ASSERT_TRUE(fresh.db.execute_batch("UPDATE applications SET excluded = 2"));
  EXPECT_TRUE(list_applications(fresh.db).value().at(0).excluded);
  EXPECT_THAT(excluded_exe_keys(fresh.db).value(), IsEmpty());
}

TEST(ApplicationRegistry, ExcludeAndIncludeChangeTheExcludedKeys) {
  FreshDatabase fresh;
  const auto editor = add(fresh.db, "c:\\editor.exe", "Editor");
  const auto browser = add(fresh.db, "c:\\browser.exe", "Browser");
  EXPECT_THAT(excluded_exe_keys(fresh.db).value(), IsEmpty());

  ASSERT_TRUE(set_application_excluded(fresh.db, editor, true));
  ASSERT_TRUE(set_application_excluded(fresh.db, browser, true));
  EXPECT_THAT(excluded_exe_keys(fresh.db).value(), UnorderedElementsAre("c:\\editor.exe", "c:\\browser.exe"));
  // The setter has to write exactly 1, since any other non-zero value would drop out of the
  // excluded keys.
  EXPECT_EQ(query_int(fresh.db, "SELECT max(excluded) FROM applications"), 1);

  ASSERT_TRUE(set_application_excluded(fresh.db, editor, false));
  EXPECT_THAT(excluded_exe_keys(fresh.db).value(), ElementsAre("c:\\browser.exe"));
  const auto rows = list_applications(fresh.db).value();  // Browser, Editor
  EXPECT_TRUE(rows.at(0).excluded);
  EXPECT_FALSE(rows.at(1).excluded);
}

// Rows are listed by name, so index 0 is First and index 1 is Second. An update that matches no
// row succeeds in SQL, so the setters cannot tell a caller that the id was unknown.
TEST(ApplicationRegistry, SettersChangeOnlyTheirRowAndAMissingIdIsNotAnError) {
  FreshDatabase fresh;
  const auto first = add(fresh.db, "first", "First");
  add(fresh.db, "second", "Second");

  ASSERT_TRUE(set_application_category(fresh.db, first, "Design"));
  auto rows = list_applications(fresh.db).value();
  EXPECT_EQ(rows[0].category, "Design");
  EXPECT_EQ(rows[1].category, "Other");

  ASSERT_TRUE(set_application_excluded(fresh.db, 99, true));
  ASSERT_TRUE(set_application_category(fresh.db, 99, "System"));
  ASSERT_TRUE(set_application_icon(fresh.db, 99, {1, 2, 3}));
  // Id 99 must not create a row either, so the count stays at the two inserted.
  EXPECT_EQ(query_int(fresh.db, "SELECT count(*) FROM applications"), 2);
  EXPECT_EQ(query_int(fresh.db, "SELECT count(*) FROM applications WHERE excluded != 0 OR icon_png IS NOT NULL"), 0);
  EXPECT_EQ(query_int(fresh.db, "SELECT count(*) FROM applications WHERE category = 'System'"), 0);
}

// An icon has three states: NULL means none stored yet, a blob with bytes is an icon, and an empty
// blob counts as already handled but has nothing to show. Only NULL puts a row in the list without
// icons, and only a blob with bytes puts it in the list of icons.
TEST(ApplicationIcons, StoredBytesAreReturnedAndEmptyBytesAreABlobInNeitherList) {
  FreshDatabase fresh;
  const auto with_icon = add(fresh.db, "with");
  const auto empty_icon = add(fresh.db, "empty");
  const auto no_icon = add(fresh.db, "none");
  EXPECT_THAT(ids_without_icon(fresh.db), UnorderedElementsAre(with_icon, empty_icon, no_icon));
  EXPECT_THAT(ids_with_icon(fresh.db), IsEmpty());

  // The zero in fifth place would cut the value to four bytes if it were handled as a C string
  // anywhere on the way.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x00, 0xFF};
  ASSERT_TRUE(set_application_icon(fresh.db, with_icon, png));
  // An empty vector may have a null data pointer, and SQLite stores NULL when a blob is bound from
  // a null pointer, so this case needs its own handling to end up as an empty blob.
  ASSERT_TRUE(set_application_icon(fresh.db, empty_icon, {}));

  EXPECT_EQ(query_int(fresh.db, "SELECT count(*) FROM applications WHERE typeof(icon_png) = 'blob' AND "
                                "length(icon_png) = 0"),
            1);
  EXPECT_THAT(ids_without_icon(fresh.db), ElementsAre(no_icon));
  const auto icons = application_icons(fresh.db).value();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, with_icon);
  EXPECT_EQ(icons[0].png, png);
  EXPECT_EQ(applications_without_icon(fresh.db).value().at(0).executable_path, "C:\\Apps\\App.exe");
}

TEST(ApplicationRegistry, ErrorsCarrySqlitesMessage) {
  FreshDatabase fresh;
  // The sessions table refers to applications, so it is dropped first. SQLite reports a missing
  // table while compiling a statement, before values are bound, so the arguments below do not
  // affect the message.
  ASSERT_TRUE(fresh.db.execute_batch("DROP TABLE activity_sessions; DROP TABLE applications"));
  const std::string missing = "no such table: applications";
  EXPECT_EQ(find_application_id(fresh.db, "k").error().message, missing);
  EXPECT_EQ(insert_application(fresh.db, "k", "n", "p", "Other", 0).error().message, missing);
  EXPECT_EQ(list_applications(fresh.db).error().message, missing);
  EXPECT_EQ(set_application_category(fresh.db, 1, "Other").error().message, missing);
  EXPECT_EQ(set_application_excluded(fresh.db, 1, true).error().message, missing);
  EXPECT_EQ(excluded_exe_keys(fresh.db).error().message, missing);
  EXPECT_EQ(applications_without_icon(fresh.db).error().message, missing);
  EXPECT_EQ(set_application_icon(fresh.db, 1, {}).error().message, missing);
  EXPECT_EQ(application_icons(fresh.db).error().message, missing);
}

}  // namespace
}  // namespace hourloom
