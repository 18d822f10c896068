// Checked console output.
#include "run/screen.h"

#include <string>

#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace quilltag {
namespace {
platform::Console& Con() { return platform::CurrentConsole(); }
}  // namespace

void CheckBreak() {
  // Once the new area file has taken the old one's place, the run has done
  // what a break could still have stopped: it ends as it would have.
  if (!platform::BreakPending() || AreaFileReplaced) return;
  Con().DiscardTypeAhead();
  // The run ends here whatever these writes give. The break stays pending
  // until the run has ended, so that output nobody takes cannot hold the
  // end up.
  (void)Con().Write("\x18" "C");
  (void)Con().WriteLineEnd();
  EndRun(kExitBreak);
}

void WriteText(std::string_view text) {
  CheckBreak();
  CheckIo(Con().Write(text), Where::kConsole);
}

std::string ShownNameOnScreen(std::string_view name) {
  const std::string shown = platform::ShownName(name);
  // Into a file or a pipe a name's control bytes are written as "\xNN", as
  // on standard error: no name steers the terminal that shows the file.
  return Con().Live() ? platform::NameForScreen(shown) : platform::EscapedControlBytes(shown);
}

void WriteName(std::string_view name) { WriteText(ShownNameOnScreen(name)); }

void WriteChar(unsigned char c) {
  const char ch = static_cast<char>(c);
  WriteText(std::string_view(&ch, 1));
}

void WriteNumber(std::int64_t value) { WriteText(std::to_string(value)); }

void WriteLineEnd() {
  CheckBreak();
  CheckIo(Con().WriteLineEnd(), Where::kConsole);
}

void WriteLine(std::string_view text) {
  if (!text.empty()) WriteText(text);
  WriteLineEnd();
}

void WriteWholeLine(std::string_view text) {
  CheckBreak();
  CheckIo(Con().WriteWholeLine(text), Where::kConsole);
}

int ScreenColumns() { return Con().Columns(); }

std::string Counted(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

void WriteWarning(std::string_view text, bool to_log) {
  // Held output waits for its records; the warning does not wait for it.
  if (!Con().Held()) (void)Con().Flush();
  platform::WriteErrorLine("quilltag: " + std::string(text));
  // The log holds what standard error says, in the order it happened.
  if (to_log) LogLine('!', text);
}

int CursorColumn() { return Con().Column(); }
int CursorRow() { return Con().Row(); }

void GotoXY(int column, int row) { Con().GotoXY(column, row); }

void ClearToEndOfLine() { CheckIo(Con().ClearToEndOfLine(), Where::kConsole); }

void ClearScreen() { CheckIo(Con().ClearScreen(), Where::kConsole); }

void WaitForKey() {
  CheckBreak();
  CheckIo(Con().ReadKey(), Where::kConsole);
  CheckBreak();
}

void HoldScreen(bool hold) { Con().Hold(hold); }
void SendScreen() { CheckIo(Con().SendGathered(), Where::kConsole); }
ScreenMark MarkScreen() { return Con().Mark(); }
void TakeScreenBackTo(const ScreenMark& mark) { Con().TakeBackTo(mark); }

}  // namespace quilltag
