// Console output as the program uses it: every write is checked at once, and
// an operator break is acted on at the next write or key read (never at a
// cursor move or a row clear).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "text/len_string.h"

namespace quilltag {

void WriteText(std::string_view text);
template <std::size_t Max>
void WriteText(const LenString<Max>& text) {
  WriteText(text.View());
}
// A file name: on a live screen as the host names it.
void WriteName(std::string_view name);
void WriteChar(unsigned char c);
void WriteNumber(std::int64_t value);
void WriteLineEnd();
// Text and a line end.
void WriteLine(std::string_view text = {});
// A line of QUILLTAG's own beyond the classic screen: written whole, never
// cut at 80 columns.
void WriteWholeLine(std::string_view text);
// The columns a replaced area's row may fill: the live screen's width, at
// most 80; 80 for a transcript.
int ScreenColumns();
// A file name as WriteName shows it, for a line made whole first.
std::string ShownNameOnScreen(std::string_view name);
// "1 description", "2 descriptions": a count and its noun (regular plural)
// for QUILLTAG's own lines.
std::string Counted(std::uint64_t n, std::string_view noun);
// A line for standard error, "quilltag: " and text. What standard output
// holds so far goes out first, so a log that takes both reads in order; the
// run's log, when it is open, takes the line too, marked "!".
// A line about the log itself is not logged (to_log false).
void WriteWarning(std::string_view text, bool to_log = true);

int CursorColumn();
int CursorRow();
void GotoXY(int column, int row);
void ClearToEndOfLine();
void ClearScreen();
// Waits for one key and discards it.
void WaitForKey();

// Acts on a pending break: the character 24 (an up arrow on the PC screen)
// and "C" on the screen, exit code 255. Also called
// between list lines, so a long load stops at once. Once the new area file
// has replaced the old one, a break is no longer acted on.
void CheckBreak();

// Output that waits for the records it tells of. While the screen is held,
// what is written reaches it only through SendScreen (or at the end of the
// run), and until then it can be taken back to a mark.
using ScreenMark = platform::ConsoleMark;
void HoldScreen(bool hold);
void SendScreen();
ScreenMark MarkScreen();
void TakeScreenBackTo(const ScreenMark& mark);

}  // namespace quilltag
