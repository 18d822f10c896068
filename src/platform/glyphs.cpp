// The glyph tables of the code page shown, and the shaping of a row for
// each kind of output.
#include "platform/glyphs.h"

#include <array>

#include "platform/code_pages.h"

namespace quilltag::platform {
namespace {

// What the PC screen shows for 0x00 to 0x7F in every code page: the
// control codes as their glyphs, then ASCII, and the house at 0x7F. The
// high half is the code page's own.
constexpr std::array<std::uint16_t, 128> kLowHalf = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
};

// Every byte's glyph as a code point and in UTF-8, for the page shown.
struct GlyphTable {
  std::array<std::uint16_t, 256> code_points{};
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> lengths{};
  explicit GlyphTable(const CodePage& page) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t cp = i < 128 ? kLowHalf[i] : page.high[i - 128];
      code_points[i] = static_cast<std::uint16_t>(cp);
      auto& b = bytes[i];
      if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        lengths[i] = 1;
      } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        lengths[i] = 2;
      } else {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        lengths[i] = 3;
      }
    }
  }
};

const CodePage& Cp865() { return *FindCodePage(865); }

GlyphTable& Glyphs() {
  static GlyphTable table(Cp865());
  return table;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

}  // namespace

void ShowCodePage(const CodePage* page) { Glyphs() = GlyphTable(page != nullptr ? *page : Cp865()); }

namespace {
bool g_utf8_text = false;
}  // namespace

void ShowUtf8Text(bool utf8) { g_utf8_text = utf8; }
bool ShowsUtf8Text() { return g_utf8_text; }

std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (!g_utf8_text || c < 0xC2 || c > 0xF4) return 1;
  const std::size_t want = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::size_t n = 1;
  while (n < want && at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
  return n == want ? n : 1;
}

std::size_t ColumnsOf(std::string_view text) {
  if (!g_utf8_text) return text.size();
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size(); at += CharacterLength(text, at)) ++columns;
  return columns;
}

std::size_t BytesOfColumns(std::string_view text, std::size_t columns) {
  if (!g_utf8_text) return columns < text.size() ? columns : text.size();
  std::size_t at = 0;
  for (std::size_t n = 0; n < columns && at < text.size(); ++n) at += CharacterLength(text, at);
  return at;
}

std::uint32_t CodePointAt(std::string_view text, std::size_t at, std::size_t length) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (length == 1) return c;
  std::uint32_t cp = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return cp;
}

std::string_view Glyph(unsigned char c) {
  const auto& g = Glyphs();
  return std::string_view(g.bytes[c].data(), g.lengths[c]);
}

std::uint16_t GlyphCodePoint(unsigned char c) { return Glyphs().code_points[c]; }

namespace {

// How many bytes from the start of text are printable ASCII, which every
// style shows as they are.
std::size_t PlainRun(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && static_cast<unsigned char>(text[n]) - 0x20u < 0x5Fu) ++n;
  return n;
}

}  // namespace

void AppendShown(std::string& out, std::string_view row, GlyphStyle style) {
  if (style == GlyphStyle::kRaw) {
    out.append(row);
    return;
  }
  while (!row.empty()) {
    const std::size_t plain = PlainRun(row);
    out.append(row.substr(0, plain));
    row.remove_prefix(plain);
    if (row.empty()) return;
    const auto c = static_cast<unsigned char>(row[0]);
    if (g_utf8_text && c >= 0x80) {
      // UTF-8 text: a character shown as it is on a UTF-8 terminal (a C1
      // control, or a byte that begins none, as "?"), as "?" on another.
      const std::size_t n = CharacterLength(row, 0);
      const std::uint32_t cp = CodePointAt(row, 0, n);
      if (style == GlyphStyle::kUtf8 && n > 1 && cp > 0x9F) {
        out.append(row.substr(0, n));
      } else {
        out.push_back('?');
      }
      row.remove_prefix(n);
      continue;
    }
    row.remove_prefix(1);
    if (style == GlyphStyle::kUtf8) {
      out.append(Glyph(c));
    } else {
      // Control codes would steer the terminal itself; show them as a mark.
      out.push_back(IsControl(c) ? '?' : static_cast<char>(c));
    }
  }
}

std::string EscapedControlBytes(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out.push_back(ch);
      continue;
    }
    out += "\\x";
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

}  // namespace quilltag::platform
