#include "platform/windows/display_name.hpp"

#include <gtest/gtest.h>

#include "core/text_utf16.hpp"
#include "core/tracker/probe.hpp"
#include "platform/windows/win32_probe.hpp"
#include "test_support.hpp"

namespace hourloom::win32 {
namespace {

using testing::fixture;

TEST(FileStem, DropsTheFolderAndTheLastExtension) {
  struct Case {
    std::wstring path;
    std::wstring stem;
  };
  const Case cases[] = {
      {L"C:\\Tools\\mytool.exe", L"mytool"},
      {L"C:\\Tools\\my.tool.exe", L"my.tool"},
      {L"C:\\Tools\\.hidden", L".hidden"},
      {L"C:\\Tools\\noextension", L"noextension"},
      {L"C:\\dotted.folder\\tool", L"tool"},
      {L"C:/Tools/forward.exe", L"forward"},
      {L"tool.exe", L"tool"},
      {L"C:\\Tools\\", L"C:\\Tools\\"},
      {L"C:\\Tools\\..", L"C:\\Tools\\.."},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_stem_or_path(c.path), c.stem) << utf16_to_utf8(c.path);
}

TEST(DisplayName, ComesFromTheVersionResourceOrTheFileStem) {
  struct Case {
    const wchar_t* executable;
    const char* name;
  };
  const Case cases[] = {
      // German only, padded with spaces: the trimmed German description.
      {L"version_german.exe", "Zeiterfassung für Prüfläufe"},
      // The second listed translation is the one with strings.
      {L"version_french.exe", "Outil de mesure"},
      // No translation list: US English in Unicode is tried.
      {L"window_helper.exe", "Hourloom window helper"},
      // A description only under a translation nobody asks for.
      {L"version_unlisted.exe", "version_unlisted"},
      // The first description found is blank; the later one is not consulted.
      {L"version_blank.exe", "version_blank"},
      {L"no_version.exe", "no_version"},
      {L"missing.exe", "missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_name_for(fixture(c.executable).wstring()), c.name) << c.name;
}

// The probe runs every second; an executable is read once per run, even when
// it is replaced on disk meanwhile.
TEST(DisplayNameCache, ReadsEachExecutableOncePerRun) {
  const testing::TempDir dir;
  const std::wstring tool = (dir.path() / L"Tool.exe").wstring();
  ASSERT_TRUE(CopyFileW(fixture(L"version_german.exe").c_str(), tool.c_str(), FALSE));
  DisplayNameCache names;

  const ForegroundApp first = foreground_app_for_image_path(tool, names);
  EXPECT_EQ(first.display_name, "Zeiterfassung für Prüfläufe");

  ASSERT_TRUE(CopyFileW(fixture(L"no_version.exe").c_str(), tool.c_str(), FALSE));
  ASSERT_EQ(display_name_for(tool), "Tool");  // the file itself did change
  const ForegroundApp again = foreground_app_for_image_path(tool, names);
  EXPECT_EQ(again, first);
  EXPECT_EQ(names.size(), 1u);
}

TEST(ForegroundAppForImagePath, KeepsThePathAndKeysItLowerCased) {
  const testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / L"Ärger";
  std::filesystem::create_directory(folder);
  const std::wstring tool = (folder / L"MyTool.EXE").wstring();
  ASSERT_TRUE(CopyFileW(fixture(L"version_german.exe").c_str(), tool.c_str(), FALSE));
  DisplayNameCache names;

  const ForegroundApp app = foreground_app_for_image_path(tool, names);
  EXPECT_EQ(app.executable_path, utf16_to_utf8(tool));
  EXPECT_EQ(app.exe_key, exe_key_for_path(app.executable_path));
  EXPECT_NE(app.exe_key.find("ärger\\mytool.exe"), std::string::npos) << app.exe_key;

  // The same file reached with other letter case is the same application.
  std::wstring upper = tool;
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  const ForegroundApp same = foreground_app_for_image_path(upper, names);
  EXPECT_EQ(same.exe_key, app.exe_key);
  EXPECT_EQ(same.display_name, app.display_name);
  EXPECT_EQ(names.size(), 1u);
}

}  // namespace
}  // namespace hourloom::win32
