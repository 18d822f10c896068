// CrashMail II's crashmail.prefs as CrashMail reads it: its lines, the
// arguments of each, its AREAs with their DESCRIPTIONs and where a new one
// goes, and a description as CrashMail can hold and read it back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quilltag {

// The most of a description CrashMail keeps, in bytes.
inline constexpr std::size_t kCrashMailDescriptionMax = 79;

// One argument as CrashMail's reader takes it from `at` on: blanks and tabs
// skipped; in quotes to the next unquoted quote, else to a blank or tab; a
// backslash takes the next character as it is; at most `most` bytes kept.
struct Argument {
  bool found = false;     // there is one (an empty one in quotes too)
  std::size_t start = 0;  // its first byte, the quote included
  std::size_t end = 0;    // behind it, the closing quote included
  std::string text;       // as read
  bool open = false;      // in quotes, without the closing one: it runs to the line's end
};
Argument ArgumentAt(std::string_view line, std::size_t& at, std::size_t most);

// The text CrashMail reads back from "<escaped>".
std::string Escaped(std::string_view text);

// The list's description as CrashMail can hold it: control bytes left out
// (a tab becomes a blank), cut to the 79 bytes it keeps (`cut` says so),
// never inside a UTF-8 character.
std::string PrefsText(std::string_view description, bool& cut);

// Two texts of the file differ in their DESCRIPTION lines alone.
bool SameButDescriptions(std::string_view earlier, std::string_view now);

// One AREA of the file, as CrashMail reads it, and where its description
// goes.
struct PrefsArea {
  int line = 0;  // of its AREA
  std::string tag;
  // Its last DESCRIPTION's text; none without one, or without its value.
  std::optional<std::string> description;
  // How the new description is written: the last DESCRIPTION's value
  // replaced (`length` bytes at `at`); a value added behind a DESCRIPTION
  // without one; or a line of its own after the AREA line (at `at`, with
  // `line_end`, which a last line without one gets before it).
  enum class Spot { kValue, kBehindKeyword, kNewLine } spot = Spot::kNewLine;
  std::size_t at = 0;
  std::size_t length = 0;
  std::string_view line_end;
  bool line_end_first = false;
  const char* left = nullptr;  // why it is left as it is
};

// The AREAs of the file, one after another, each with the DESCRIPTIONs of
// its lines: read as the pass asks for them, the file's bytes held by the
// caller meanwhile. NETMAIL and LOCALAREA begin areas that are not ours, as
// do CrashMail's own BAD, DEFAULT and DEFAULT_<group>.
class PrefsReader {
 public:
  explicit PrefsReader(std::string_view bytes);
  // The next AREA of ours; false at the end of the file.
  bool Next(PrefsArea& area);

 private:
  struct Line {
    std::string_view text;  // without its line end (every CR before the LF no part of it)
    std::size_t at;         // where it starts
    std::size_t next;       // where the next one starts
    std::string_view end;   // its line end; empty for a last line without one
  };
  Line LineAt(std::size_t at) const;
  bool BeginsOurs(std::string_view keyword, const Line& line, std::size_t pos, bool nul, PrefsArea& area) const;
  static void TakeDescription(const Line& line, std::size_t pos, const Argument& keyword, bool nul, PrefsArea& area);

  std::string_view bytes_;
  std::string_view file_line_end_;
  std::size_t at_ = 0;
  int number_ = 0;  // lines read
};

}  // namespace quilltag
