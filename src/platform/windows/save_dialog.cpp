/*
 * Shows the system's file dialogs through COM and turns their outcome into one of three results: a
 * path, an empty optional when the user cancels, or an error naming the dialog. Both run functions
 * create a dialog, configure it, block in Show and hand an accepted dialog to chosen_path.
 * Failures while configuring are ignored, so the dialog still opens with whatever settings took
 * effect; failures to create it, show it or read the choice are returned.
 */
#include "platform/windows/save_dialog.hpp"

#include <shobjidl.h>

#include <string>
#include <system_error>

#include "core/text_utf16.hpp"
#include "platform/windows/system_message.hpp"

namespace hourloom::win32 {
namespace {

// Owns one COM reference and releases it on every return path. Copying is deleted because two
// owners would release the same reference twice. Calls fill `pointer` through its address, which
// must still be null then, or the earlier reference would leak.
template <class Interface>
struct ComPtr {
  Interface* pointer = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (pointer != nullptr) pointer->Release();
  }
};

std::unexpected<Error> dialog_failed(HRESULT result, std::string_view which = "save dialog") {
  return fail("the " + std::string(which) + " failed: " + system_message(static_cast<DWORD>(result)));
}

// The file system path the user chose, once the dialog has closed with an answer.
Result<std::optional<std::filesystem::path>> chosen_path(IFileDialog* dialog, std::string_view which) {
  ComPtr<IShellItem> item;
  HRESULT result = dialog->GetResult(&item.pointer);
  if (FAILED(result)) return dialog_failed(result, which);
  PWSTR chosen = nullptr;
  result = item.pointer->GetDisplayName(SIGDN_FILESYSPATH, &chosen);
  if (FAILED(result) || chosen == nullptr) return dialog_failed(result, which);
  std::filesystem::path path(chosen);
  // The shell allocated the string and leaves freeing it to the caller; `path` already holds its
  // own copy.
  CoTaskMemFree(chosen);
  return std::optional<std::filesystem::path>(std::move(path));
}

}  // namespace

Result<std::optional<std::filesystem::path>> run_save_dialog(HWND owner, std::string_view suggested_name,
                                                             std::string_view extension) {
  ComPtr<IFileSaveDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                    reinterpret_cast<void**>(&dialog.pointer));
  if (FAILED(result)) return dialog_failed(result);

  const std::wstring wide_extension = utf8_to_utf16(extension);
  std::wstring upper = wide_extension;
  // Only the label is upper-cased: "csv" shows as "CSV files" with the pattern "*.csv".
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  const std::wstring filter_name = upper + L" files";
  const std::wstring pattern = L"*." + wide_extension;
  // The filter holds bare pointers, so both strings are named locals that live until the dialog is
  // done.
  const COMDLG_FILTERSPEC filters[] = {{filter_name.c_str(), pattern.c_str()}};
  dialog.pointer->SetFileTypes(1, filters);
  // Added when the user types a name without an extension; it is given without the dot.
  dialog.pointer->SetDefaultExtension(wide_extension.c_str());
  dialog.pointer->SetFileName(utf8_to_utf16(suggested_name).c_str());
  DWORD options = 0;
  if (SUCCEEDED(dialog.pointer->GetOptions(&options))) {
    // Adds to the dialog's default options instead of replacing them. FOS_NOCHANGEDIR keeps
    // browsing from changing the process's current directory.
    dialog.pointer->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
  }

  result = dialog.pointer->Show(owner);
  // Cancelling arrives as a failure code, so it must be picked out before the FAILED check.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>{};
  if (FAILED(result)) return dialog_failed(result);
  return chosen_path(dialog.pointer, "save dialog");
}

Result<std::optional<std::filesystem::path>> run_folder_dialog(HWND owner, std::string_view title,
                                                               const std::filesystem::path& start) {
  constexpr std::string_view which = "folder chooser";
  ComPtr<IFileOpenDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    reinterpret_cast<void**>(&dialog.pointer));
  if (FAILED(result)) return dialog_failed(result, which);
  dialog.pointer->SetTitle(utf8_to_utf16(title).c_str());
  DWORD options = 0;
  if (SUCCEEDED(dialog.pointer->GetOptions(&options))) {
    // The folder is used by its path: libraries and other shell places without one cannot be chosen.
    dialog.pointer->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
  }
  std::error_code ec;
  // The error_code overload reports an unreadable path as false instead of throwing. The dialog
  // then picks its own starting folder, as it does when the shell item below cannot be made.
  if (!start.empty() && std::filesystem::is_directory(start, ec)) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(start.wstring().c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&folder.pointer)))) {
      dialog.pointer->SetFolder(folder.pointer);
    }
  }

  result = dialog.pointer->Show(owner);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>{};
  if (FAILED(result)) return dialog_failed(result, which);
  return chosen_path(dialog.pointer, which);
}

}  // namespace hourloom::win32
