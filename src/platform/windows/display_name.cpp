/*
 * Finds a readable name for an executable. The version resource is loaded once and searched for a
 * description under one translation after another; if that gives nothing, the name is cut from the
 * path. Lookups return pointers into the loaded block, so text is copied out before the block goes
 * away.
 */
#include "platform/windows/display_name.hpp"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "core/text_utf16.hpp"

namespace hourloom::win32 {

namespace {

struct Translation {
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
};

// The listed translations in stored order, then US English in Unicode and in
// Windows-1252, then language-neutral Unicode.
std::vector<Translation> candidate_translations(const std::vector<std::uint8_t>& block) {
  std::vector<Translation> candidates;
  void* data = nullptr;
  UINT bytes = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &data, &bytes) && data != nullptr && bytes >= 4) {
    const auto* words = static_cast<const std::uint16_t*>(data);
    // Each translation takes four bytes, a language and then a code page, so 8 bytes give two
    // candidates.
    for (UINT i = 0; i < bytes / 4; ++i) candidates.push_back({words[2 * i], words[2 * i + 1]});
  }
  candidates.push_back({0x0409, 0x04B0});
  candidates.push_back({0x0409, 0x04E4});
  candidates.push_back({0x0000, 0x04B0});
  return candidates;
}

void append_hex4(std::wstring& out, std::uint16_t value) {
  constexpr const wchar_t* kDigits = L"0123456789abcdef";
  // Takes the highest four bits first and keeps leading zeros, which the block name needs: 0x0409
  // becomes "0409".
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

// Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904b0\FileDescription".
std::wstring description_sub_block(Translation translation) {
  std::wstring sub_block = L"\\StringFileInfo\\";
  append_hex4(sub_block, translation.language);
  append_hex4(sub_block, translation.code_page);
  return sub_block + L"\\FileDescription";
}

}  // namespace

// The result is a view into path, so it is valid only as long as the caller's string.
std::wstring_view file_stem_or_path(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  const std::wstring_view name = separator == std::wstring_view::npos ? path : path.substr(separator + 1);
  if (name.empty() || name == L"." || name == L"..") return path;
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::wstring> file_description(const std::wstring& path) {
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size, 0);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;

  for (const Translation translation : candidate_translations(block)) {
    void* data = nullptr;
    UINT characters = 0;
    if (!VerQueryValueW(block.data(), description_sub_block(translation).c_str(), &data, &characters)) continue;
    // The count includes the terminator, so 1 means an empty text and the next translation is
    // tried. A text of only white space ends the search below instead.
    if (data == nullptr || characters < 2) continue;
    const auto* text = static_cast<const wchar_t*>(data);
    const std::wstring_view value = trim_white_space({text, wcsnlen(text, characters)});
    if (value.empty()) return std::nullopt;
    return std::wstring(value);
  }
  return std::nullopt;
}

std::string display_name_for(const std::wstring& path) {
  if (auto description = file_description(path)) return utf16_to_utf8(*description);
  return utf16_to_utf8(file_stem_or_path(path));
}

}  // namespace hourloom::win32
