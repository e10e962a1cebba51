#pragma once

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/error.hpp"

namespace hourloom::win32 {

// The file Hourloom ships beside its executable. Microsoft's static loader
// library is built for MSVC only, so the DLL is loaded at run time.
inline constexpr const wchar_t* kWebView2LoaderFile = L"WebView2Loader.dll";

// WebView2Loader.dll, loaded from the folder of the running program only, so
// that no other folder's copy is picked up.
class WebView2Loader {
 public:
  // Fails with a text for the user when the DLL is absent or unusable.
  static Result<std::shared_ptr<const WebView2Loader>> load();
  // Loads from `folder` (the tests point it at a folder without the DLL).
  static Result<std::shared_ptr<const WebView2Loader>> load_from(const std::filesystem::path& folder);
  ~WebView2Loader();
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;

  // The installed runtime's version; an error telling the user what is
  // missing and where to get it when there is none.
  Result<std::wstring> runtime_version() const;

  HRESULT create_environment(const wchar_t* user_data_folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  WebView2Loader() = default;

  HMODULE module_ = nullptr;
  CreateEnvironment create_environment_ = nullptr;
  AvailableVersion available_version_ = nullptr;
};

// What the user reads when Edge's WebView2 runtime is not installed: what it
// is, that Hourloom needs it and where to get it.
std::string webview2_runtime_missing_message();

// The text for a failed WebView2 call: the system's message for its HRESULT.
std::string webview2_error_text(std::string_view what, HRESULT result);

}  // namespace hourloom::win32
