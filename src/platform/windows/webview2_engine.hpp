#pragma once

#include <filesystem>
#include <memory>

#include "core/app/page_assets.hpp"
#include "platform/windows/web_engine.hpp"

namespace hourloom::win32 {

// The product's web engine: Microsoft Edge WebView2, through the
// WebView2Loader.dll beside the executable. Every view shows `assets` (which
// must outlive the engine and its views) from one origin; the views share one
// browser environment, started with the first view and let go with the last,
// so nothing of Edge runs while no window shows a page. The thread that makes
// views must run a message loop; the engine makes it a COM single-threaded
// apartment if nothing has yet.
std::unique_ptr<WebEngine> make_webview2_engine(AssetTable assets);

// The same, with the loader taken from `loader_folder` instead of the
// executable's folder.
std::unique_ptr<WebEngine> make_webview2_engine(AssetTable assets, const std::filesystem::path& loader_folder);

}  // namespace hourloom::win32
