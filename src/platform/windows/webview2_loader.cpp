/*
 * Binds to the WebView2 loader DLL at run time and calls its two exports through function
 * pointers. Loading hands out a shared object only once the module and both exports are found, so
 * the member calls use the pointers unchecked. That object owns the module, and the pointers are
 * valid only while someone holds it. Loading and the version query fail with text for the user,
 * while creating an environment returns the raw HRESULT.
 */
#include "platform/windows/webview2_loader.hpp"

#include <cstdio>

#include "core/text_utf16.hpp"
#include "platform/windows/autostart.hpp"
#include "platform/windows/system_message.hpp"
#include "platform/windows/webview2_com.hpp"

namespace hourloom::win32 {

std::string webview2_runtime_missing_message() {
  return "Hourloom needs the Microsoft Edge WebView2 Runtime to show its windows, and it is not installed on this "
         "computer.\n\n"
         "The WebView2 Runtime is a free component from Microsoft that lets programs show their windows with the "
         "engine of the Microsoft Edge browser. Windows 11 and most Windows 10 computers already have it.\n\n"
         "Get it from Microsoft's WebView2 page, https://developer.microsoft.com/microsoft-edge/webview2/ "
         "(the Evergreen Bootstrapper), install it and start Hourloom again.";
}

// For 0x80070005 the facility is Win32, so the message is looked up under 5, while the hex part
// still shows the full 0x80070005. 0x80004005 has another facility and is looked up whole.
std::string webview2_error_text(std::string_view what, HRESULT result) {
  // Win32 errors wrapped in an HRESULT have their message under the plain code.
  const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(result))
                                                                  : static_cast<DWORD>(result);
  // "0x", eight digits and the terminator take 11 of the 16 characters.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + ": " + system_message(code) + " (" + hex + ")";
}

Result<std::shared_ptr<const WebView2Loader>> WebView2Loader::load() {
  return load_from(std::filesystem::path(current_executable_path()).parent_path());
}

// `folder` must be absolute, because LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR requires a fully qualified
// file path.
Result<std::shared_ptr<const WebView2Loader>> WebView2Loader::load_from(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kWebView2LoaderFile;
  // The private constructor rules out std::make_shared. The object exists before the DLL is
  // loaded, so its destructor frees the module on every later return.
  std::shared_ptr<WebView2Loader> loader(new WebView2Loader());
  // The DLL's own dependencies come from the system folder only.
  loader->module_ = LoadLibraryExW(file.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader->module_ == nullptr) {
    // Read first, since the calls that build the text may overwrite the thread's last error.
    const DWORD error = GetLastError();
    return fail("Hourloom cannot show its windows: its file " + utf16_to_utf8(file.wstring()) +
                ", which starts Microsoft Edge WebView2, could not be loaded (" + system_message(error) +
                "). Installing Hourloom again puts it back.");
  }
  // GetProcAddress hands out every export with one type.
  loader->create_environment_ = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader->module_, "CreateCoreWebView2EnvironmentWithOptions")));
  loader->available_version_ = reinterpret_cast<AvailableVersion>(
      reinterpret_cast<void*>(GetProcAddress(loader->module_, "GetAvailableCoreWebView2BrowserVersionString")));
  if (loader->create_environment_ == nullptr || loader->available_version_ == nullptr) {
    return fail("Hourloom cannot show its windows: its file " + utf16_to_utf8(file.wstring()) +
                " is not a WebView2 loader. Installing Hourloom again puts it back.");
  }
  return loader;
}

WebView2Loader::~WebView2Loader() {
  if (module_ != nullptr) FreeLibrary(module_);
}

Result<std::wstring> WebView2Loader::runtime_version() const {
  CoTaskString version;
  // The null folder asks for the installed runtime, not a fixed copy shipped with a program.
  const HRESULT result = available_version_(nullptr, version.put());
  // With no runtime the loader answers with an error, or with success and no version.
  if (FAILED(result) || version.get() == nullptr || *version.get() == L'\0') return fail(webview2_runtime_missing_message());
  return std::wstring(version.get());
}

// The result tells only whether the creation started; the environment, or a later failure, reaches
// `handler` through the calling thread's message loop.
HRESULT WebView2Loader::create_environment(const wchar_t* user_data_folder,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // The nulls select the installed runtime and default options.
  return create_environment_(nullptr, user_data_folder, nullptr, handler);
}

}  // namespace hourloom::win32
