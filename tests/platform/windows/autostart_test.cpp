/*
 * Checks the start-with-the-system switch against the real registry: the command line it stores,
 * how the approval bytes are judged, and what enable(), disable() and enabled() do to the values
 * under the current user. The fixture reads and writes those values directly, so each test can
 * compare the object's answer with what is really stored, or change it without the object being
 * told. Being on takes two things: a Run value, and an approval value that is absent or doesn't
 * say off. The last tests cover a Run key that can't be written and the path of the running
 * executable.
 */
#include "platform/windows/autostart.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/text_utf16.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {
namespace {

TEST(AutostartCommand, QuotesTheExecutableAndAddsMinimized) {
  EXPECT_EQ(autostart_command(L"C:\\Program Files\\Hourloom\\hourloom.exe"),
            L"\"C:\\Program Files\\Hourloom\\hourloom.exe\" --minimized");
}

// An absent approval counts as consent, and one byte is enough to refuse. 0x06 has its lowest bit
// clear and allows the start; 0x07 differs only in that bit and stops it.
TEST(StartupApproval, TheLowestBitOfTheFirstByteTurnsTheEntryOff) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool allows;
  };
  const Case cases[] = {
      {{}, true},
      {{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {{0x03, 0, 0, 0, 0xD4, 0x0D, 0x43, 0x8D, 0xC8, 0x3B, 0xD9, 0x01}, false},
      {{0x07, 0, 0, 0, 0x71, 0xC9, 0x33, 0xAE, 0x16, 0xD9, 0xD1, 0x01}, false},
      {{0x01}, false},
  };
  // An empty case has no first byte to print, so it is labelled -1.
  for (const auto& c : cases) EXPECT_EQ(approval_allows_start(c.bytes), c.allows) << int{c.bytes.empty() ? -1 : c.bytes[0]};
}

// Uses the real keys of the current user (in the tests' own Wine prefix) under
// a value name of its own.
class RunKey : public ::testing::Test {
 protected:
  RunKey() : autostart_(entry()) {}
  // Runs after a failed assertion too. The results are ignored because a test may have left either
  // value absent.
  ~RunKey() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kStartupApprovedKey, name_.c_str());
  }

  AutostartEntry entry() const { return {HKEY_CURRENT_USER, name_, L"C:\\Program Files\\Hourloom\\hourloom.exe"}; }

  // nullopt stands for any failed read: a missing value, one of another type, or one too long for
  // the buffer. The size passed in counts bytes, not characters.
  std::optional<std::wstring> run_value() const {
    wchar_t data[512] = {};
    DWORD bytes = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(), RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(data);
  }

  // `bytes` goes in as the capacity, 64, and comes back as the stored length. Without the resize a
  // 12-byte value would never equal the expected 12 bytes.
  std::vector<std::uint8_t> approval() const {
    std::vector<std::uint8_t> data(64);
    DWORD bytes = static_cast<DWORD>(data.size());
    if (RegGetValueW(HKEY_CURRENT_USER, kStartupApprovedKey, name_.c_str(), RRF_RT_REG_BINARY, nullptr, data.data(),
                     &bytes) != ERROR_SUCCESS)
      return {};
    data.resize(bytes);
    return data;
  }

  void set_approval(std::vector<std::uint8_t> bytes) const {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kStartupApprovedKey, name_.c_str(), REG_BINARY, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  // A failed read is recorded as a test failure and then counts as off, so the calling test can go
  // on.
  bool enabled() {
    const Result<bool> state = autostart_.enabled();
    EXPECT_TRUE(state.has_value()) << state.error().message;
    return state.value_or(false);
  }

  // Must stay declared before autostart_: members are initialised in this order, and entry()
  // copies the name while autostart_ is being built. The process id keeps test programs running
  // side by side off each other's values.
  std::wstring name_ = L"HourloomTest" + std::to_wstring(GetCurrentProcessId());
  RunKeyAutostart autostart_;
};

TEST_F(RunKey, EnableWritesTheCommandAndDisableRemovesIt) {
  EXPECT_FALSE(enabled());
  ASSERT_TRUE(autostart_.enable().has_value());
  EXPECT_EQ(run_value(), L"\"C:\\Program Files\\Hourloom\\hourloom.exe\" --minimized");
  EXPECT_TRUE(enabled());

  ASSERT_TRUE(autostart_.disable().has_value());
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(enabled());
  EXPECT_TRUE(autostart_.disable().has_value()) << "disabling twice is no error";
}

// Only the registry changes here, so an answer remembered from enable() would be wrong.
TEST_F(RunKey, RemovalOutsideTheProgramReadsAsOff) {
  ASSERT_TRUE(autostart_.enable().has_value());
  ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str()), ERROR_SUCCESS);
  EXPECT_FALSE(enabled());
}

// The Run value stays in place throughout; the approval alone switches the answer off and on
// again, with no second enable().
TEST_F(RunKey, TheSystemsStartupSettingsCanTurnItOff) {
  ASSERT_TRUE(autostart_.enable().has_value());
  set_approval({0x03, 0, 0, 0, 0xD4, 0x0D, 0x43, 0x8D, 0xC8, 0x3B, 0xD9, 0x01});
  EXPECT_FALSE(enabled());
  set_approval({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(enabled());
}

// Enabling must rewrite an existing mark, not just the Run value: 0x07 becomes 0x06 and the other
// eleven bytes become zero. Disabling then removes both values.
TEST_F(RunKey, EnablingAgainLiftsTheTurnedOffMark) {
  ASSERT_TRUE(autostart_.enable().has_value());
  set_approval({0x07, 0, 0, 0, 0x71, 0xC9, 0x33, 0xAE, 0x16, 0xD9, 0xD1, 0x01});
  ASSERT_FALSE(enabled());

  ASSERT_TRUE(autostart_.enable().has_value());
  EXPECT_EQ(approval(), (std::vector<std::uint8_t>{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(enabled());

  ASSERT_TRUE(autostart_.disable().has_value());
  EXPECT_TRUE(approval().empty()) << "no stale mark is left behind";
}

TEST_F(RunKey, AnApprovalWithoutARunValueIsOff) {
  set_approval({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(enabled());
}

// A volatile root refuses the lasting Run key below it, so writing fails.
TEST(RunKeyFailure, EnableReportsTheSystemsMessage) {
  const std::wstring test_key = L"Software\\HourloomTests" + std::to_wstring(GetCurrentProcessId());
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, test_key.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &created, nullptr),
            ERROR_SUCCESS);
  const RegistryKey root(created);

  // The entry takes its root key as a parameter, which lets this test put the volatile key where
  // HKEY_CURRENT_USER otherwise stands.
  RunKeyAutostart autostart({root.get(), L"Hourloom", L"C:\\hourloom.exe"});
  const Result<void> enabled = autostart.enable();
  ASSERT_FALSE(enabled.has_value());
  EXPECT_FALSE(enabled.error().message.empty());
  EXPECT_EQ(enabled.error().message.find("system error"), std::string::npos) << enabled.error().message;
  // After the failed write, reading still succeeds: a Run value that isn't there means off, not an
  // error.
  const Result<bool> state = autostart.enabled();
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_FALSE(*state);

  RegDeleteTreeW(HKEY_CURRENT_USER, test_key.c_str());
}

// Only the end of the path is compared, since the folder depends on the build. Renaming the test
// program means changing this name too.
TEST(CurrentExecutable, IsThisTestProgram) {
  const std::wstring path = current_executable_path();
  EXPECT_TRUE(path.ends_with(L"\\win32_autostart_tests.exe")) << utf16_to_utf8(path);
}

}  // namespace
}  // namespace hourloom::win32
