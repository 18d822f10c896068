// The texts of Maximus' message areas as their readers take them: a
// msgarea.ctl line as SILT reads it, a description as SILT and TOML write
// it back, and the places of an areas.toml's strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilltag {

// SILT takes less than 60 characters of a description; Maximus 3's editor
// holds 60.
inline constexpr std::size_t kCtlDescriptionMax = 59;
inline constexpr std::size_t kTomlDescriptionMax = 60;

// A line as SILT reads it: cut at its first "%" and its first ";", the
// keyword, the blanks after it and the value, without the blanks around.
struct CtlLine {
  std::size_t indent = 0;         // where the keyword starts
  std::string_view keyword;
  std::size_t keyword_end = 0;
  std::size_t value_start = 0;    // behind the blanks after the keyword
  std::string_view value;         // to the cut, blanks at its end left out
};
CtlLine ReadCtlLine(std::string_view line);

// The text of a Desc as SILT reads it back: "%" and ";" as blanks, control
// bytes left out, blanks in runs as one, cut to what SILT takes (`cut` says
// so), never inside a UTF-8 character.
std::string CtlText(std::string_view description, bool& cut);
// Two texts of a msgarea.ctl differ in their Desc lines alone.
bool CtlSameButDescriptions(std::string_view earlier, std::string_view now);

// Where each line of the text begins, and the byte where a line and column
// (counted in characters, from 1, as toml++ counts them) stand.
std::vector<std::size_t> LineStarts(std::string_view text);
std::size_t ByteAt(std::string_view text, const std::vector<std::size_t>& starts, std::uint32_t line,
                   std::uint32_t column);

// The string token that starts at a byte: its end, and whether it is a
// one-line basic or literal string (a multi-line one is neither).
struct StringToken {
  bool basic = false;
  bool literal = false;
  std::size_t end = 0;
};
StringToken TokenAt(std::string_view text, std::size_t at);
// The text as TOML writes it in a basic string: '"', '\\' and control
// characters escaped.
std::string BasicString(std::string_view text);
// The list's description as an areas.toml holds it: control bytes left out
// (a tab becomes a blank), cut to 60 characters, never inside one.
std::string TomlText(std::string_view description, bool& cut);
// toml++ 3.3 reaches code it holds unreachable (undefined behaviour) on some
// characters beyond ASCII where it looks for a blank, in a text that is no
// valid TOML. It is given no such character: it reads a copy of the text
// with each character beyond ASCII as a "~", which no bare key holds and no
// escape begins with (lines and columns, which it
// counts in characters, stay where they were; `invalid` is where a byte that
// is no character of UTF-8 stands, else the text's size); the text is held
// to have those characters only in strings and comments, as TOML allows
// them; and each string that holds one is read alone, as a value.
std::string AsciiStandIns(std::string_view text, std::size_t& invalid);
// Where, in a text whose copy of stand-ins toml++ read, a byte beyond ASCII
// stands outside every string and comment; the text's size when none does.
std::size_t NonAsciiOutsideStrings(std::string_view text);
// Two texts of an areas.toml differ in their description keys alone.
bool TomlSameButDescriptions(std::string_view earlier, std::string_view now);

}  // namespace quilltag
