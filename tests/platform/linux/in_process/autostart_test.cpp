/*
 * Checks how the start-up entry is parsed, written, read back and removed, using files in a
 * temporary folder. The parsing test works on text alone; the others go through the file system,
 * and one reads the written entry with the general desktop entry reader to prove that its command
 * line is well formed.
 */
#include "platform/linux/autostart.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/desktop_entry.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

namespace fs = std::filesystem;

TEST(AutostartEntry, EnabledUnlessHiddenOrSwitchedOff) {
  struct Case {
    std::string text;
    bool enabled;
  };
  const std::string head = "[Desktop Entry]\nType=Application\nExec=/x --minimized\n";
  // The switches count only with a clear value, so "maybe" leaves the entry enabled. Text without
  // a [Desktop Entry] group is disabled, even where another group says Hidden=false.
  const std::vector<Case> cases = {
      {head, true},
      {head + "Hidden=true\n", false},
      {head + "Hidden=false\n", true},
      {head + "X-GNOME-Autostart-enabled=false\n", false},
      {head + "X-GNOME-Autostart-enabled=true\n", true},
      {head + "X-GNOME-Autostart-enabled=maybe\n", true},
      {"[Other Group]\nHidden=false\n", false},
      {"garbage without groups", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(autostart_entry_enabled(c.text), c.enabled);
  }
}

TEST(AutostartEntry, WriteReadRemove) {
  hourloom::testing::TempDir dir;
  const fs::path file = dir.path() / "config" / "autostart" / "org.hourloom.Hourloom.desktop";
  // The space, quote and dollar sign each need quoting in an Exec line.
  const fs::path executable = "/opt/Hour loom/bin/hour\"loom$1";

  // The folders do not exist yet: an absent entry reads as false, not as an error, and writing
  // must create them.
  EXPECT_EQ(read_autostart_enabled(file), false);
  ASSERT_TRUE(write_autostart_entry(file, executable));
  EXPECT_EQ(read_autostart_enabled(file), true);
  const auto entry = read_desktop_entry(file);
  ASSERT_TRUE(entry);
  EXPECT_THAT(entry->exec, ::testing::ElementsAre(executable.string(), "--minimized"));

  // Switched off in the desktop's start-up settings.
  std::ofstream(file, std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(read_autostart_enabled(file), false);

  // Writing again must replace the file; the appended Hidden=true would otherwise keep it off.
  ASSERT_TRUE(write_autostart_entry(file, executable));
  EXPECT_EQ(read_autostart_enabled(file), true);
  ASSERT_TRUE(remove_autostart_entry(file));
  EXPECT_EQ(read_autostart_enabled(file), false);
  EXPECT_TRUE(remove_autostart_entry(file)) << "removing an absent entry is not an error";
}

TEST(AutostartEntry, FailuresCarryTheSystemMessage) {
  hourloom::testing::TempDir dir;
  std::ofstream(dir.path() / "config") << "a file where the folder should be";
  // A regular file stands where a folder is needed, so both writing and reading fail, unlike the
  // plain absent file above.
  const fs::path file = dir.path() / "config" / "autostart" / "org.hourloom.Hourloom.desktop";
  const auto written = write_autostart_entry(file, "/usr/bin/hourloom");
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().message.empty());
  const auto read = read_autostart_enabled(dir.path() / "config" / "x.desktop");
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().message.empty());
}

TEST(AutostartEntry, PointsAtThisExecutable) {
  const auto executable = own_executable();
  ASSERT_TRUE(executable);
  EXPECT_TRUE(fs::equivalent(*executable, "/proc/self/exe"));
}

}  // namespace
}  // namespace hourloom
