// app_icons extracts with the database lock released. Meanwhile all data can be
// deleted and the tracker can register a different application, which gets a
// freed row id again: the icon extracted for the old row must not land on it.
// (Found by tests/core/stress, where it showed as an application carrying an
// icon extracted for another executable.)

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/storage/applications.hpp"

namespace hourloom {
namespace {

using nlohmann::json;

class IconRace : public AppFixture {
 protected:
  void SetUp() override { start({"--minimized"}); }

  std::int64_t add_app(const std::string& path) {
    auto db = app.state().db.lock();
    return insert_application(**db, exe_key_for_path(path), path, path, "Other", 0).value();
  }
};

TEST_F(IconRace, AnIconExtractedForADeletedRowNeverLandsOnTheRowThatReusesItsId) {
  const auto old_id = add_app("/opt/old");
  icons.set("/opt/old", {1});
  icons.set("/opt/new", {2});
  // While the command extracts, everything is deleted and a new application comes first.
  std::int64_t new_id = 0;
  icons.before_extract_ = [&] {
    if (new_id != 0) return;
    ASSERT_TRUE(app.invoke("delete_all_data", json::object()));
    new_id = add_app("/opt/new");
  };
  EXPECT_EQ(ok("app_icons"), json::object());
  ASSERT_EQ(new_id, old_id) << "the race needs the freed id to be given out again";

  // The new application still counts as never processed, and gets its own icon.
  EXPECT_EQ(ok("app_icons"), (json{{std::to_string(new_id), "Ag=="}}));
  EXPECT_EQ(icons.asked("/opt/new"), 1);
}

}  // namespace
}  // namespace hourloom
