/*
 * Exercises the desktop entry code in both directions: from an executable to its entry, and from
 * an app id to the executable. The first tests cover quoting and splitting of Exec lines, on which
 * the lookups depend. The lookup tests then write small entries into two temporary folders, given
 * in order of importance, and compare what is found. Two of them change PATH for the whole process
 * and put it back at the end.
 */
#include "platform/linux/desktop_entry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Creates missing parent folders and replaces an existing file, so a test can rewrite an entry in
// place.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The content is never run; the file only has to exist with execute permission, so that it can be
// found as a program.
fs::path make_executable(const fs::path& file) {
  write_file(file, "#!/bin/sh\n");
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// Inserts exec_line as it stands. Callers must do their own quoting and escaping; extra holds
// whole lines, each ending in a newline.
std::string entry(const std::string& name, const std::string& exec_line, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec_line + "\n" + extra;
}

TEST(ExecLine, QuotedArgumentSurvivesTheEntryFileAndItsQuotingRules) {
  const std::vector<std::string> paths = {
      "/usr/bin/plain",     "/opt/My App/run",      "/x/quo\"te",  "/x/back\\slash", "/x/dollar$HOME",
      "/x/tick`s",          "/x/100% sure",         "/x/tab\there", "/x/new\nline",   "/x/ünïcödé",
      "/x/'single quotes'", "/x/semi;colon & amp",
  };
  hourloom::testing::TempDir dir;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const fs::path file = dir.path() / "app.desktop";
    // Two layers are applied, in this order: quoting for the command line, then escaping for a
    // value in the file. Reading must undo them in reverse. A newline in a path would otherwise
    // end the Exec line early.
    write_file(file, entry("App", escape_entry_value(quote_exec_argument(path) + " --minimized")));
    const auto read = read_desktop_entry(file);
    ASSERT_TRUE(read);
    EXPECT_THAT(read->exec, ElementsAre(path, "--minimized"));
  }
}

TEST(ExecLine, SplitsLikeTheEntryFormat) {
  struct Case {
    std::string exec;
    std::vector<std::string> arguments;
  };
  // Field codes such as %u are kept as arguments, while %% becomes a single percent sign. Inside
  // quotes a backslash is dropped only before a quote, backslash, dollar or backtick, so \n stays
  // two characters. An unterminated quote gives no arguments at all.
  const std::vector<Case> cases = {
      {"firefox %u", {"firefox", "%u"}},
      {"  spaced   out  ", {"spaced", "out"}},
      {R"("/opt/My App/bin" --flag)", {"/opt/My App/bin", "--flag"}},
      {R"(pre"quoted part"post)", {"prequoted partpost"}},
      {R"("a\"b\\c\$d\`e")", {"a\"b\\c$d`e"}},
      {R"("keeps \n as is")", {"keeps \\n as is"}},
      {"100%% done", {"100%", "done"}},
      {R"("unterminated)", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(split_exec(c.exec), c.arguments);
  }
}

class DesktopEntryLookup : public ::testing::Test {
 protected:
  // Must stay the first member: the paths below are initialised from it, in order of declaration.
  hourloom::testing::TempDir dir;
  fs::path first = dir.path() / "home" / "applications";
  fs::path second = dir.path() / "system" / "applications";
  fs::path program = make_executable(dir.path() / "bin" / "tool");

  // Searches first before second and reduces the result to the entry's name, or nothing when no
  // entry matches.
  std::optional<std::string> name_for(const fs::path& executable) {
    const auto found = desktop_entry_for_executable(executable, {first, second});
    return found ? std::optional(found->name) : std::nullopt;
  }
};

TEST_F(DesktopEntryLookup, FindsTheEntryWhoseProgramIsTheExecutable) {
  write_file(second / "other.desktop", entry("Other", "/usr/bin/other"));
  // The %F after the program must not hinder the match, nor must the unrelated entry beside it.
  write_file(second / "tool.desktop", entry("Tool Deluxe", quote_exec_argument(program.string()) + " %F"));
  EXPECT_EQ(name_for(program), "Tool Deluxe");
}

TEST_F(DesktopEntryLookup, ResolvesSearchPathSymbolicLinksEnvAndTryExec) {
  const fs::path link = dir.path() / "links" / "tool-link";
  fs::create_directories(link.parent_path());
  fs::create_symlink(program, link);
  // Copied into a string because setenv may invalidate the pointer that getenv returned. The old
  // value is put back after the loop.
  const std::string original_path = std::getenv("PATH");
  ::setenv("PATH", ((dir.path() / "bin").string() + ":" + original_path).c_str(), 1);

  struct Case {
    std::string exec;
    std::string extra;
  };
  // Each row names the same program another way: by search path, by symbolic link, after env with
  // its assignments, and by TryExec alone, as the last row's Exec program does not exist.
  const std::vector<Case> cases = {
      {"tool --new-window", ""},
      {link.string(), ""},
      {"env GDK_BACKEND=x11 LANG=C tool", ""},
      {"launcher-that-does-not-exist", "TryExec=" + program.string() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    // Every case overwrites the same file, so only the current entry can match.
    write_file(first / "tool.desktop", entry("Found", c.exec, c.extra));
    EXPECT_EQ(name_for(program), "Found");
  }
  ::setenv("PATH", original_path.c_str(), 1);
}

TEST_F(DesktopEntryLookup, IgnoresHiddenShadowedAndNonApplicationEntries) {
  // A Hidden entry deletes the same id in less important folders.
  write_file(first / "vendor" / "tool.desktop", entry("Deleted", program.string(), "Hidden=true\n"));
  // An entry's id is its path below the folder with slashes turned into dashes.
  // vendor/tool.desktop in the first folder thus has the id vendor-tool.desktop, the same as this
  // file, and hides it.
  write_file(second / "vendor-tool.desktop", entry("Shadowed", program.string()));
  write_file(second / "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nExec=" + program.string() + "\n");
  write_file(second / "broken.desktop", "not a key file\n");
  EXPECT_EQ(name_for(program), std::nullopt);

  // One valid entry beside the rejected ones is found, so the empty result above came from
  // rejecting each file and not from giving up on the folder.
  write_file(second / "zz-tool.desktop", entry("Still here", program.string()));
  EXPECT_EQ(name_for(program), "Still here");
}

TEST_F(DesktopEntryLookup, MissingExecutableOrFoldersFindNothing) {
  write_file(first / "tool.desktop", entry("Tool", program.string()));
  // The folder has a valid entry, but the executable asked for does not exist.
  EXPECT_EQ(name_for(dir.path() / "bin" / "gone"), std::nullopt);
  // Here the executable exists and the only folder does not, which counts as no match.
  EXPECT_EQ(desktop_entry_for_executable(program, {dir.path() / "nowhere"}), std::nullopt);
}

// A Wayland compositor that gives no process names the window by its app id.
TEST_F(DesktopEntryLookup, AnAppIdLeadsToTheExecutableOfItsEntry) {
  // A second real program, so that a wrong choice between two entries shows up as a different
  // path, not as an empty result.
  const fs::path other = make_executable(dir.path() / "bin" / "other");
  const fs::path launcher = make_executable(dir.path() / "bin" / "launcher");
  const std::string original_path = std::getenv("PATH");
  ::setenv("PATH", ((dir.path() / "bin").string() + ":" + original_path).c_str(), 1);
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, std::string>> files;
    std::string app_id;
    std::optional<fs::path> executable;
  };
  // Two rows fix the order of preference. For "Tool", the exact id in the second folder beats
  // tool.desktop in the first, so an exact match outranks folder importance. When both folders
  // hold the exact id "tool", the first one wins and gives other.
  const std::vector<Case> cases = {
      {"the entry named by the app id, its Exec program found on the search path",
       {{first / "org.example.Tool.desktop", entry("Tool", "tool %U")}}, "org.example.Tool", program},
      {"env and its assignments before the program", {{first / "tool.desktop", entry("Tool", "env LANG=C tool")}}, "tool", program},
      {"TryExec names the program where Exec runs a launcher",
       {{first / "tool.desktop", entry("Tool", "launcher --app tool", "TryExec=" + program.string() + "\n")}}, "tool", program},
      {"an X11 class lower-cased, matched in any letter case", {{second / "Tool.desktop", entry("Tool", program.string())}}, "tool", program},
      {"StartupWMClass, where the entry's id differs",
       {{second / "vendor-tool.desktop", entry("Tool", program.string(), "StartupWMClass=ToolWindow\n")}}, "toolwindow", program},
      {"the exact id wins over a loose match",
       {{first / "tool.desktop", entry("Loose", other.string())}, {second / "Tool.desktop", entry("Exact", program.string())}}, "Tool", program},
      {"a more important folder shadows the same id", {{first / "tool.desktop", entry("Mine", other.string())},
                                                      {second / "tool.desktop", entry("System", program.string())}}, "tool", other},
      {"a program not on this computer", {{first / "tool.desktop", entry("Tool", "not-installed-anywhere")}}, "tool", std::nullopt},
      {"a hidden entry", {{first / "tool.desktop", entry("Tool", program.string(), "Hidden=true\n")}}, "tool", std::nullopt},
      {"no entry at all", {}, "tool", std::nullopt},
      {"an empty app id", {{first / ".desktop", entry("Tool", program.string())}}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case wrote, since a leftover entry could match. write_file
    // recreates the folders; in the cases without files they stay absent.
    fs::remove_all(first);
    fs::remove_all(second);
    for (const auto& [file, text] : c.files) write_file(file, text);
    EXPECT_EQ(executable_for_app_id(c.app_id, {first, second}), c.executable);
  }
  ::setenv("PATH", original_path.c_str(), 1);
}

}  // namespace
}  // namespace hourloom
