/*
 * Registers the program to start at logon through a Run value, and keeps that in step with
 * Explorer's approval value of the same name. Enabling writes the Run value and then lifts a
 * turned-off mark, disabling removes both values, and the enabled check needs the first present
 * and the second not vetoing. Missing values count as absent, while other registry failures come
 * back as an Error with the system's text.
 */
#include "platform/windows/autostart.hpp"

#include <optional>
#include <vector>

#include "platform/windows/system_message.hpp"
#include "platform/windows/win32_handles.hpp"

namespace hourloom::win32 {

namespace {

constexpr std::size_t kApprovalBytes = 12;
constexpr std::uint8_t kTurnedOffBit = 0x01;

std::unexpected<Error> registry_failure(LSTATUS status) { return fail(system_message(static_cast<DWORD>(status))); }

Result<void> set_value(HKEY root, const wchar_t* sub_key, const std::wstring& name, DWORD type, const void* data,
                       DWORD bytes) {
  HKEY opened = nullptr;
  // Opens the key or creates it when it does not exist yet, asking for no more than the right to
  // set values.
  LSTATUS status = RegCreateKeyExW(root, sub_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return registry_failure(status);
  const RegistryKey key(opened);
  status = RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
  if (status != ERROR_SUCCESS) return registry_failure(status);
  return {};
}

Result<void> delete_value(HKEY root, const wchar_t* sub_key, const std::wstring& name) {
  const LSTATUS status = RegDeleteKeyValueW(root, sub_key, name.c_str());
  // A value that is already gone is the wanted result, so removing it twice succeeds.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return registry_failure(status);
  return {};
}

// The approval bytes, or nothing when there is no binary value of that name.
Result<std::optional<std::vector<std::uint8_t>>> read_approval(const AutostartEntry& entry) {
  std::vector<std::uint8_t> data;
  // The first pass has no buffer and only learns the size; the next one reads. A 12-byte value
  // gives bytes = 12, a resize, then the data. An empty value leaves the loop on the first pass as
  // an empty vector.
  for (;;) {
    auto bytes = static_cast<DWORD>(data.size());
    const LSTATUS status = RegGetValueW(entry.root, kStartupApprovedKey, entry.value_name.c_str(), RRF_RT_REG_BINARY,
                                        nullptr, data.empty() ? nullptr : data.data(), &bytes);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE) return std::nullopt;
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.empty() && bytes > 0)) {
      data.resize(bytes);  // the value grew between the calls, or this was the size query
      continue;
    }
    if (status != ERROR_SUCCESS) return registry_failure(status);
    data.resize(bytes);
    return data;
  }
}

}  // namespace

std::wstring autostart_command(std::wstring_view executable_path) {
  // A Windows path cannot contain a quote, so quoting needs no escaping.
  std::wstring command = L"\"";
  // The quotes keep a path with spaces together as one argument.
  command += executable_path;
  command += L"\" --minimized";
  return command;
}

bool approval_allows_start(std::span<const std::uint8_t> approval) {
  // The empty check must come first, since it guards the access to byte 0.
  return approval.empty() || (approval[0] & kTurnedOffBit) == 0;
}

std::wstring current_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A buffer that is too small gives a cut-off path and a result equal to its size, so only a
    // smaller result is complete. The buffer grows from 260 to 520, then 1040 and so on; a failed
    // call gives an empty path.
    const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (units == 0) return {};
    if (units < path.size()) {
      path.resize(units);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

RunKeyAutostart::RunKeyAutostart(AutostartEntry entry) : entry_(std::move(entry)) {
  if (entry_.executable_path.empty()) entry_.executable_path = current_executable_path();
}

Result<void> RunKeyAutostart::enable() {
  const std::wstring command = autostart_command(entry_.executable_path);
  // Registry string sizes are in bytes and include the terminator: 30 characters give 31 * 2 = 62.
  const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  if (auto written = set_value(entry_.root, kRunKey, entry_.value_name, REG_SZ, command.c_str(), bytes); !written)
    return written;

  auto approval = read_approval(entry_);
  if (!approval) return std::unexpected(approval.error());
  if (!*approval || approval_allows_start(**approval)) return {};
  std::vector<std::uint8_t> turned_on(kApprovalBytes, 0);
  // The first byte exists here, because an empty approval already counted as allowed. Clearing the
  // bit turns 0x03 into 0x02 and 0x07 into 0x06; the other bytes become zero, which drops the time
  // of turning off.
  turned_on[0] = static_cast<std::uint8_t>((**approval)[0] & ~kTurnedOffBit);
  return set_value(entry_.root, kStartupApprovedKey, entry_.value_name, REG_BINARY, turned_on.data(),
                   static_cast<DWORD>(turned_on.size()));
}

Result<void> RunKeyAutostart::disable() {
  if (auto removed = delete_value(entry_.root, kRunKey, entry_.value_name); !removed) return removed;
  return delete_value(entry_.root, kStartupApprovedKey, entry_.value_name);
}

Result<bool> RunKeyAutostart::enabled() {
  DWORD bytes = 0;
  // Passes no buffer because only the value's presence matters; its command is not compared with
  // entry_. A value that is not a string counts as not registered.
  const LSTATUS status = RegGetValueW(entry_.root, kRunKey, entry_.value_name.c_str(),
                                      RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE) return false;
  if (status != ERROR_SUCCESS) return registry_failure(status);
  auto approval = read_approval(entry_);
  if (!approval) return std::unexpected(approval.error());
  return !*approval || approval_allows_start(**approval);
}

}  // namespace hourloom::win32
