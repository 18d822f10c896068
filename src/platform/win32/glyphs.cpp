// Windows: a file name comes in the ANSI code page, in which Windows hands
// names over, and goes to the screen as the bytes of the code page shown.
#include "platform/glyphs.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quilltag::platform {

std::string NameForScreen(std::string_view name) {
  std::string shown;
  if (name.empty()) return shown;
  const int n = ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n <= 0 || ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), n) != n) {
    return std::string(name);
  }
  for (const wchar_t w : wide) {
    char byte = '?';
    for (int b = 0; b < 256; ++b) {
      if (GlyphCodePoint(static_cast<unsigned char>(b)) == static_cast<std::uint16_t>(w) && (b >= 0x20 || w < 0x20)) {
        byte = static_cast<char>(b);
        break;
      }
    }
    shown.push_back(byte);
  }
  return shown;
}

}  // namespace quilltag::platform
