// The installer as a user runs it: silently under Wine, into this user's
// profile, then uninstalled through the command line it registers.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "headless/temp_dir.hpp"
#include "platform/windows/autostart.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/win32_handles.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hourloom";
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Windows keeps the on or off state of a Run entry here under the same value name, so an uninstall
// has two places to clear.
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Shares the Run key with Hourloom's own value, which shows whether the uninstall deletes one
// value or the whole key.
constexpr const wchar_t* kForeignRunValue = L"HourloomInstallerTestNeighbour";

// Gives an empty path when the lookup fails. The shell allocates the string and the caller frees
// it; CoTaskMemFree accepts null, so one call covers both outcomes.
fs::path known_folder(const KNOWNFOLDERID& id) {
  PWSTR folder = nullptr;
  fs::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder))) result = folder;
  CoTaskMemFree(folder);
  return result;
}

// Must name exactly the folder the setup program installs into: the fixture deletes it with
// everything inside.
fs::path install_dir() { return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Hourloom"; }
fs::path shortcut() { return known_folder(FOLDERID_Programs) / L"Hourloom.lnk"; }

// Handed out only for a process that ended within run()'s time limit. The output holds stdout and
// stderr mixed, as both go to one pipe, and stays empty unless collecting was asked for.
struct Finished {
  DWORD exit_code = 0;
  std::string output;
};

// Runs a command line as the shell would and waits for it. Only a console
// program's output is collected: anything a GUI program starts (Wine's own
// desktop process among them) could inherit the pipe and keep it open.
std::optional<Finished> run(std::wstring command_line, bool collect_output = false) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (collect_output) {
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
    // The pipe was created with both ends inheritable, but the child needs only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the by-value string and data(). Handles
  // are inherited only when there is a pipe to pass on.
  const bool started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, collect_output,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // The child has its own copy by now, and this one must go whether or not the start succeeded.
  if (write_end != nullptr) CloseHandle(write_end);
  std::optional<Finished> result;
  if (started) {
    Finished finished;
    // Reads while waiting, so a full pipe never stalls the child; stops at
    // its exit rather than at the pipe's end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < deadline) {
      // The 50 ms wait also paces the loop. Once it reports the exit, the read below still runs
      // one last time, so text written just before the end is not lost.
      exited = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0;
      DWORD available = 0;
      // Peeks first because ReadFile on an empty pipe would block for as long as some process
      // holds the write end, and the deadline would never be looked at.
      while (read_end != nullptr && PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) &&
             available > 0) {
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!ReadFile(read_end, chunk.data(), available, &got, nullptr)) break;
        finished.output.append(chunk.data(), got);
      }
    }
    // A process that outlasts the two minutes gives no result and is terminated, so callers have
    // to test the optional before they read the exit code.
    if (exited && GetExitCodeProcess(process.hProcess, &finished.exit_code)) result = finished;
    if (!exited) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (read_end != nullptr) CloseHandle(read_end);
  return result;
}

std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// Nothing when the value is missing, is not REG_SZ or does not fit 1024 characters with its
// terminator. RegGetValueW ensures the terminating null, so the array converts without looking at
// size.
std::optional<std::wstring> registry_string(const wchar_t* key, const wchar_t* name) {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(value);
}

// A missing value or one of another type gives nothing rather than 0, so it can't be mistaken for
// a stored 0.
std::optional<DWORD> registry_dword(const wchar_t* key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

bool registry_key_exists(const wchar_t* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// With no buffer and no size the call only reports whether the value is there, whatever its type.
bool registry_value_exists(const wchar_t* key, const wchar_t* name) {
  return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Creates the key if it is absent. ASSERT_EQ leaves only this function, which is why it returns
// void: the failure is recorded but the calling test goes on.
void set_registry_value(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(handle);
}

// The registry counts bytes and wants the terminator included: "ab" is written as (2 + 1) * 2 = 6
// bytes.
void set_registry_string(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  set_registry_value(key, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Where the Start-menu shortcut leads.
std::optional<fs::path> shortcut_target(const fs::path& link) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return std::nullopt;
  std::optional<fs::path> target;
  IPersistFile* file = nullptr;
  // One object, two interfaces: IPersistFile loads the .lnk into it, then IShellLinkW reads the
  // target back. Each reference needs its own Release.
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
        SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
      target = path;
    file->Release();
  }
  shell_link->Release();
  return target;
}

// A running Hourloom, as far as the installer can tell: the single-instance event.
hourloom::win32::KernelHandle pretend_hourloom_runs() {
  // The named event exists only while a handle to it is open, so callers keep the result in a
  // scope that lasts as long as Hourloom should seem to run.
  return hourloom::win32::KernelHandle(CreateEventW(nullptr, FALSE, FALSE, hourloom::win32::kInstanceName));
}

bool wait_until_gone(const fs::path& path) {
  // 300 looks, 100 ms apart, give up after about 30 seconds.
  for (int i = 0; i < 300; ++i) {
    if (!fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

fs::path setup_exe() { return fs::path(HOURLOOM_SETUP_EXE).make_preferred(); }

// Each case starts from a profile without Hourloom, whatever an earlier
// failed run left behind, and leaves none for the prefix's other tests.
class Installer : public testing::Test {
 protected:
  void SetUp() override {
    remove_installation();
    ASSERT_TRUE(fs::exists(setup_exe())) << setup_exe();
  }
  void TearDown() override { remove_installation(); }

 private:
  // Errors are ignored because usually there is nothing to remove. A case that writes anything
  // beyond these three places has to clean it up itself.
  static void remove_installation() {
    std::error_code ignored;
    fs::remove_all(install_dir(), ignored);
    fs::remove(shortcut(), ignored);
    RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  }
};

// The same command runs twice and only the held event differs, so the refusal can come from
// nothing else, and the second run shows that a refusal doesn't block a later install.
TEST_F(Installer, SilentInstallStopsWhileHourloomRuns) {
  {
    const auto running = pretend_hourloom_runs();
    ASSERT_TRUE(running);
    const auto refused = run(quoted(setup_exe()) + L" /S");
    ASSERT_TRUE(refused);
    // Setup and uninstaller both answer a running Hourloom with 2; files and registry are checked
    // as well, since a late refusal could leave half an installation.
    EXPECT_EQ(refused->exit_code, 2u);
    EXPECT_FALSE(fs::exists(install_dir() / L"hourloom.exe"));
    EXPECT_FALSE(registry_value_exists(kUninstallKey, L"DisplayName"));
  }
  const auto installed = run(quoted(setup_exe()) + L" /S");
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->exit_code, 0u);
  EXPECT_TRUE(fs::exists(install_dir() / L"hourloom.exe"));
}

#ifdef HOURLOOM_STAND_IN_LOADER
// An upgrade is one step: a running Hourloom (the real program, beside the
// tests' own WebView2 loader) is asked to end, and the installation goes on.
TEST_F(Installer, SilentInstallEndsARunningHourloomAndGoesOn) {
  const hourloom::testing::TempDir folder;
  const fs::path program = hourloom::win32::testing::stage_program_with_loader(
      fs::path(HOURLOOM_APP_EXE).make_preferred(), fs::path(HOURLOOM_STAND_IN_LOADER).make_preferred(), folder.path());
  hourloom::win32::testing::ChildProcess running(program.wstring(), L"--minimized");
  ASSERT_TRUE(running.started());
  // Setup may start only once the program's window is up, or it could find nothing to end and the
  // case would prove nothing.
  ASSERT_NE(hourloom::win32::testing::wait_for_program_window(running.id(), 30000), nullptr) << "hourloom.exe did not start";
  const auto installed = run(quoted(setup_exe()) + L" /S");
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->exit_code, 0u);
  EXPECT_TRUE(fs::exists(install_dir() / L"hourloom.exe"));
  // Allows no further time: the program must have ended by the time setup returns. The code 0
  // tells an orderly end from a terminated process.
  EXPECT_EQ(running.wait_for_exit(0), 0u) << "the running Hourloom did not end by its exit path";
}
#endif

TEST_F(Installer, InstallsForThisUserAndUninstallsKeepingTheData) {
  const auto installed = run(quoted(setup_exe()) + L" /S");
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->exit_code, 0u);

  const fs::path dir = install_dir();
  // Adds up the expected files for the EstimatedSize check below, which allows 4 KiB either way:
  // 2,048,000 bytes are 2000 KiB, so 1996 to 2004 pass. A newly shipped file therefore belongs in
  // this list too.
  std::uintmax_t bytes = 0;
  std::vector<const wchar_t*> files{L"hourloom.exe", L"hourloom-cli.exe", L"Uninstall.exe"};
#ifdef HOURLOOM_TEST_SHIPS_WEBVIEW2_LOADER
  files.push_back(L"WebView2Loader.dll");
#endif
#ifdef HOURLOOM_TEST_SHIPS_WEBVIEW2_LICENSE
  files.push_back(L"WebView2-LICENSE.txt");
#endif
#ifdef HOURLOOM_TEST_SHIPS_WEBVIEW2_NOTICE
  files.push_back(L"WebView2-NOTICE.txt");
#endif
  for (const wchar_t* file : files) {
    EXPECT_TRUE(fs::is_regular_file(dir / file)) << fs::path(file);
    if (fs::is_regular_file(dir / file)) bytes += fs::file_size(dir / file);
  }
  const auto target = shortcut_target(shortcut());
  ASSERT_TRUE(target) << shortcut();
  // Compares the files themselves, not the spelling of the paths, so a difference in case doesn't
  // matter.
  EXPECT_TRUE(fs::equivalent(*target, dir / L"hourloom.exe")) << *target;

  const std::wstring uninstaller = quoted(dir / L"Uninstall.exe");
  const struct {
    const wchar_t* name;
    std::wstring value;
  } strings[] = {
      {L"DisplayName", L"Hourloom"},
      {L"DisplayVersion", HOURLOOM_TEST_VERSION},
      {L"Publisher", L"Hourloom developers"},
      {L"DisplayIcon", (dir / L"hourloom.exe").wstring() + L",0"},
      {L"InstallLocation", dir.wstring()},
      {L"UninstallString", uninstaller},
      {L"QuietUninstallString", uninstaller + L" /S"},
  };
  // A missing value comes back as an empty optional, which equals no string, so it fails here like
  // a wrong one.
  for (const auto& expected : strings)
    EXPECT_EQ(registry_string(kUninstallKey, expected.name), expected.value) << expected.name;
  EXPECT_EQ(registry_dword(kUninstallKey, L"NoModify"), 1u);
  EXPECT_EQ(registry_dword(kUninstallKey, L"NoRepair"), 1u);
  // In KiB, as Settings > Apps shows it.
  EXPECT_NEAR(static_cast<double>(registry_dword(kUninstallKey, L"EstimatedSize").value_or(0)),
              static_cast<double>(bytes) / 1024.0, 4.0);

  // The installed command-line program runs on its own.
  {
    // A data folder of its own keeps the command-line program away from the profile's database.
    hourloom::testing::TempDir data;
    const auto info = run(quoted(dir / L"hourloom-cli.exe") + L" --data-dir " + quoted(data.path()) +
                          L" invoke app_info", true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->exit_code, 0u) << info->output;
    EXPECT_NE(info->output.find("\"version\":\"" HOURLOOM_TEST_VERSION_UTF8 "\""), std::string::npos) << info->output;
  }

  // Uninstalling under a running Hourloom changes nothing.
  {
    const auto running = pretend_hourloom_runs();
    // With _?= the NSIS uninstaller works in place instead of from a temporary copy, so run() sees
    // the real exit code. It has to come last and takes the path without quotes, even one with
    // spaces.
    const auto refused = run(uninstaller + L" /S _?=" + dir.wstring());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->exit_code, 2u);
    EXPECT_TRUE(fs::exists(dir / L"hourloom.exe"));
    EXPECT_TRUE(registry_value_exists(kUninstallKey, L"DisplayName"));
  }

  // What the program and the user leave behind: start with Windows, another
  // program's logon entry, the database folder and the web engine's folder.
  // Written as the program writes it, so a change of that form shows here.
  set_registry_string(kRunKey, L"Hourloom", hourloom::win32::autostart_command((dir / L"hourloom.exe").wstring()));
  set_registry_string(kRunKey, kForeignRunValue, L"\"C:\\Tools\\other.exe\"");
  // The other eleven bytes are zero. The checks below ask only whether the value is still there.
  const BYTE approved[12] = {2};
  set_registry_value(kApprovedKey, L"Hourloom", REG_BINARY, approved, sizeof approved);
  const fs::path data_marker = known_folder(FOLDERID_RoamingAppData) / L"org.hourloom.Hourloom" / L"kept.txt";
  const fs::path web_marker =
      known_folder(FOLDERID_LocalAppData) / L"org.hourloom.Hourloom" / L"EBWebView" / L"kept.txt";
  for (const fs::path& marker : {data_marker, web_marker}) {
    fs::create_directories(marker.parent_path());
    // CREATE_ALWAYS also accepts a marker left by an earlier run.
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }

  // The quiet uninstall exactly as registered. It copies itself to the
  // temporary folder and returns at once; the folder goes last.
  const auto quiet = registry_string(kUninstallKey, L"QuietUninstallString");
  ASSERT_TRUE(quiet);
  const auto uninstalled = run(*quiet);
  ASSERT_TRUE(uninstalled);
  EXPECT_EQ(uninstalled->exit_code, 0u);
  // The checks below depend on this wait: the exit code above belongs to the process that only
  // started the copy.
  EXPECT_TRUE(wait_until_gone(dir)) << dir;

  EXPECT_FALSE(fs::exists(shortcut()));
  EXPECT_FALSE(registry_key_exists(kUninstallKey));
  EXPECT_FALSE(registry_value_exists(kRunKey, L"Hourloom"));
  EXPECT_FALSE(registry_value_exists(kApprovedKey, L"Hourloom"));
  EXPECT_TRUE(registry_value_exists(kRunKey, kForeignRunValue));
  EXPECT_TRUE(fs::exists(data_marker));
  EXPECT_TRUE(fs::exists(web_marker));

  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kForeignRunValue);
  for (const fs::path& marker : {data_marker, web_marker}) {
    std::error_code ignored;
    fs::remove(marker, ignored);
    // Removes the folder only if it is empty, so anything else kept there survives the test.
    fs::remove(marker.parent_path(), ignored);
  }
}

}  // namespace
