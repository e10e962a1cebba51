#include <gtest/gtest.h>

#include "core/tracker/probe.hpp"

namespace hourloom {
namespace {

// Expected values are those of ICU's root-locale full lower-casing: Linux uses
// ICU, Windows its own casing plus the cases where the two differ, and a path
// must give the same key on both.
TEST(ExeKey, LowerCasesTheWholePathWithFullUnicodeRules) {
  struct Case {
    const char* name;
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"ASCII", "C:\\Tools\\MyTool.EXE", "c:\\tools\\mytool.exe"},
      {"Latin letter with diaeresis", "C:\\Program Files\\Ärger\\App.exe", "c:\\program files\\ärger\\app.exe"},
      {"Cyrillic", "D:\\ПРОГРАММЫ\\Тест.exe", "d:\\программы\\тест.exe"},
      {"capital I with dot expands", "C:\\İstanbul\\a.exe", "c:\\i\xCC\x87stanbul\\a.exe"},
      {"sigma ending a folder name", "C:\\ΟΔΟΣ\\X.EXE", "c:\\οδος\\x.exe"},
      {"sigma before a dot and more letters", "C:\\ΣΑΣ.EXE", "c:\\σασ.exe"},
      {"sigma after an apostrophe", "ΑΣ'Σ", "ασ'ς"},
      {"sigma alone", "Σ", "σ"},
      {"sigma before a combining accent", "ΑΣ\xCC\x81", "ας\xCC\x81"},
      {"invalid UTF-8", "C:\\A\xFF.exe", "c:\\a\xEF\xBF\xBD.exe"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(exe_key_for_path(c.path), c.key) << c.name;
}

TEST(ExeKey, PathsDifferingOnlyInLetterCaseShareOneKey) {
  EXPECT_EQ(exe_key_for_path("C:\\TOOLS\\Editor.exe"), exe_key_for_path("c:\\tools\\EDITOR.EXE"));
  EXPECT_EQ(exe_key_for_path("C:\\ÜBER\\x.exe"), exe_key_for_path("C:\\über\\X.exe"));
}

}  // namespace
}  // namespace hourloom
