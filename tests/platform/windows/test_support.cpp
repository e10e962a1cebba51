/*
 * Helpers shared by the Windows tests: they find fixture programs beside the test executable, run
 * them as child processes, look for a program's window and decode PNG data to RGBA pixels.
 * Failures mostly come back as an empty optional or a null window for the test to check; the file
 * copies throw instead. A child process belongs to its object, whose destructor ends it if it
 * still runs.
 */
#include "test_support.hpp"

#include <wincodec.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/windows/autostart.hpp"
#include "platform/windows/ui_thread.hpp"

namespace hourloom::win32::testing {

namespace {

// Lets unique_ptr drop one COM reference instead of deleting. unique_ptr skips the deleter for
// null, so no check is needed here.
template <class T>
struct ComRelease {
  void operator()(T* object) const { object->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

bool succeeded(HRESULT result) { return result >= 0; }

}  // namespace

std::filesystem::path test_directory() { return std::filesystem::path(current_executable_path()).parent_path(); }

std::filesystem::path fixture(const std::wstring& file_name) { return test_directory() / file_name; }

bool can_create_windows() {
  HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return false;
  DestroyWindow(window);
  return true;
}

ChildProcess::ChildProcess(const std::wstring& executable, const std::wstring& arguments) {
  // The executable is quoted so that a path with spaces stays one argument; the arguments are
  // passed on unquoted. CreateProcessW may write into the command line, hence a mutable string.
  std::wstring command_line = L"\"" + executable + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info_))
    info_ = {};
}

ChildProcess::~ChildProcess() {
  if (!started()) return;
  // A zero timeout only asks whether the process still runs. TerminateProcess returns before the
  // process is gone, so the second wait gives it up to ten seconds to end.
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

std::optional<DWORD> ChildProcess::wait_for_exit(DWORD timeout_ms) {
  // A process that never started gives nothing too, just like a timeout.
  if (!started() || WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(info_.hProcess, &code)) return std::nullopt;
  return code;
}

HWND wait_for_program_window(DWORD process_id, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  // The body runs before the time is checked, so even a timeout of 0 looks once.
  do {
    // Other running copies can have a window of the same class and title, so the search goes on
    // after each match until the owning process fits.
    for (HWND window = FindWindowExW(nullptr, nullptr, kUiWindowClass, L"Hourloom"); window != nullptr;
         window = FindWindowExW(nullptr, window, kUiWindowClass, L"Hourloom")) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == process_id) return window;
    }
    Sleep(50);
  } while (GetTickCount64() < end);
  return nullptr;
}

std::filesystem::path stage_program_with_loader(const std::filesystem::path& program, const std::filesystem::path& loader,
                                                const std::filesystem::path& folder) {
  const auto options = std::filesystem::copy_options::overwrite_existing;
  std::filesystem::copy_file(program, folder / L"hourloom.exe", options);
  std::filesystem::copy_file(loader, folder / L"WebView2Loader.dll", options);
  return folder / L"hourloom.exe";
}

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWICImagingFactory* factory_raw = nullptr;
  if (!succeeded(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&factory_raw))))
    return std::nullopt;
  const ComPtr<IWICImagingFactory> factory(factory_raw);

  IWICStream* stream_raw = nullptr;
  if (!succeeded(factory->CreateStream(&stream_raw))) return std::nullopt;
  const ComPtr<IWICStream> stream(stream_raw);
  // The stream reads the caller's bytes in place without copying them, so they must stay valid
  // until decoding is done. The const_cast is there because the parameter is not const.
  if (!succeeded(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))))
    return std::nullopt;

  IWICBitmapDecoder* decoder_raw = nullptr;
  if (!succeeded(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder_raw)))
    return std::nullopt;
  const ComPtr<IWICBitmapDecoder> decoder(decoder_raw);
  IWICBitmapFrameDecode* frame_raw = nullptr;
  if (!succeeded(decoder->GetFrame(0, &frame_raw))) return std::nullopt;
  const ComPtr<IWICBitmapFrameDecode> frame(frame_raw);

  IWICBitmapSource* bgra_raw = nullptr;
  if (!succeeded(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), &bgra_raw))) return std::nullopt;
  const ComPtr<IWICBitmapSource> bgra(bgra_raw);
  UINT width = 0;
  UINT height = 0;
  if (!succeeded(bgra->GetSize(&width, &height))) return std::nullopt;

  // Widening to size_t first keeps the product from wrapping at 32 bits. An image of 3 by 2 pixels
  // takes 24 bytes, in rows of 12.
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (!succeeded(bgra->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()), image.pixels.data())))
    return std::nullopt;
  // WIC delivers blue first, RgbaImage wants red first: swapping bytes 0 and 2 of each pixel turns
  // 10, 20, 30, 255 into 30, 20, 10, 255.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);
  return image;
}

}  // namespace hourloom::win32::testing
