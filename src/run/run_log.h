// The record of a run that /LOG appends to a file, in the log style FidoNet
// programs share: "<mark> <DD> <Mon> <HH:MM:SS> QTAG <text>", one line per
// event, local time. The marks: '!' an error, '*' important, '+' normal,
// ':' detail.
#pragma once

#include <string>
#include <string_view>

namespace quilltag {

// Opens the log for appending and writes the empty line that begins a run;
// a log that cannot be opened ends the run as a runtime error.
void OpenRunLog(std::string_view name);
// Whether a log is kept: a caller that has to build a line's text asks
// first, so a run without /LOG pays nothing for it.
bool RunLogOpen();
// One line, written whole in one append; nothing without a log. A write
// that fails is told of once on standard error, and the run goes on.
void LogLine(char mark, std::string_view text);
// Area bytes (in the area file's code page) as the log's UTF-8: each byte
// as the console's glyph for it.
std::string AreaTextForLog(std::string_view bytes);
// The last lines of a run: the reason, when the run failed with one, and
// the exit code; then the log is closed.
void CloseRunLog(int exit_code, std::string_view reason);

}  // namespace quilltag
