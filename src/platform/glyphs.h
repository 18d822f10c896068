// The glyphs of the PC screen: what each byte of the code page shown looks
// like, how the bytes of a row are shown on each kind of output, and how a
// file name is shaped for the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilltag::platform {

// How the bytes of a row are shown: as they are (a file or a pipe), as
// their glyphs in UTF-8, or with every control code as "?" (a terminal that
// is not UTF-8). Only the first passes control codes on.
enum class GlyphStyle { kRaw, kUtf8, kSafe };

struct CodePage;
// The code page whose glyphs are shown from now on; nullptr for 865.
void ShowCodePage(const CodePage* page);

// The screen's text is UTF-8 from now on (a run into a UTF-8 Husky
// configuration): a character beyond ASCII fills one column, a row is cut
// only between characters, and a terminal shows the characters themselves
// (a UTF-8 one) or "?" (any other). False: a byte a column, in the code
// page shown.
void ShowUtf8Text(bool utf8);
bool ShowsUtf8Text();
// The bytes of the character that begins at `at` (1 for a byte that begins
// none, and for every byte of text in a code page).
std::size_t CharacterLength(std::string_view text, std::size_t at);
// The columns the text fills, and the bytes of its first `columns` columns.
std::size_t ColumnsOf(std::string_view text);
std::size_t BytesOfColumns(std::string_view text, std::size_t columns);
// The code point of the character of `length` bytes at `at`.
std::uint32_t CodePointAt(std::string_view text, std::size_t at, std::size_t length);

// A file name as a live screen is to show it: on Windows the name's
// characters of the ANSI code page, in which Windows hands names over, as
// the bytes of the code page shown ("?" for one it lacks); elsewhere the name
// as it stands, its bytes shown as glyphs like a list's.
std::string NameForScreen(std::string_view name);

// The text with each control byte (0x00 to 0x1F, and 0x7F) written as
// "\xNN", for a file or a pipe: one message stays one line, and no escape
// sequence from a name goes out.
std::string EscapedControlBytes(std::string_view text);

// The bytes of row as style shows them, appended to out.
void AppendShown(std::string& out, std::string_view row, GlyphStyle style);
// The UTF-8 form of a byte's glyph in the code page shown, and its code point.
std::string_view Glyph(unsigned char c);
std::uint16_t GlyphCodePoint(unsigned char c);

}  // namespace quilltag::platform
