// The text rules of Husky's fidoconfig: a statement's [NAME] expansions and
// escapes, its words and comments, a -d value as it stands among the words,
// continued lines, and a description written so that fidoconfig reads it
// back exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/case_map.h"

namespace quilltag {

// Where a character of an expanded statement came from: the line's own
// text, an escape such as "[#]", or the value of a [NAME].
enum class Source : std::uint8_t { kLiteral, kEscape, kValue };

// The bytes of the line a character of the statement stands for.
struct CharOrigin {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Source source = Source::kLiteral;
};

// A statement as fidoconfig reads it: every [NAME] replaced, every escape
// read as its character; each character with where it came from.
// A run of a statement's text that came from one place: the line's own
// text (a character for each byte of the line), or what one escape or one
// [NAME] gave.
struct Segment {
  std::uint32_t text_start = 0;  // in the statement's text
  std::uint32_t line_start = 0;  // in the line
  std::uint32_t line_end = 0;
  Source source = Source::kLiteral;
};

// A statement that expands nothing keeps no segments: each character is
// the line's own, where it stands.
struct Statement {
  std::string text;
  std::vector<Segment> segments;   // in order; empty when nothing was expanded
  std::vector<std::string> unset;  // names that expanded to nothing
  bool command = false;            // holds a backtick command, which fidoconfig runs
  // Where the character at i came from.
  CharOrigin At(std::size_t i) const;
};

// The value of a name: a "set" variable, the environment, or fidoconfig's
// own preset; nothing for a name none of them holds.
using NameLookup = std::function<std::optional<std::string>(const std::string&)>;

// The escapes fidoconfig reads in place of a name: "[[]", "[`]", "[\"]",
// "[']", "[#]", "[;]", and "[c]" for the comment character in force.
bool IsEscapeCharacter(char c, char comment);
Statement ExpandStatement(std::string_view line, char comment, const NameLookup& lookup);
// The same into a statement whose room is used again, line after line.
void ExpandStatementInto(std::string_view line, char comment, const NameLookup& lookup, Statement& into);
// A statement taken as it stands, nothing expanded.
Statement LiteralStatement(std::string_view line);

// The words of a statement, as fidoconfig splits it: at blanks and tabs, up
// to a comment (the comment character standing alone, or beginning the
// statement; never one an escape gives). Each word is given by where it
// stands in the statement's text.
struct ConfigWord {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::vector<ConfigWord> ConfigWords(const Statement& statement, char comment);
void ConfigWordsInto(const Statement& statement, char comment, std::vector<ConfigWord>& into);
std::vector<ConfigWord> ConfigWords(std::string_view line, char comment);

std::string_view WordAt(std::string_view line, const ConfigWord& word);
// The text of the words from..to of the line, joined by one blank.
std::string Joined(std::string_view line, const std::vector<ConfigWord>& words, std::size_t from, std::size_t to);
// A line that ends in a blank and a backslash goes on in the next, its
// CRs not counted (a tab before the backslash is no continuation).
bool ContinuesInNext(std::string_view line);

// The last -d value among the words from `from` on (fidoconfig takes the
// last): where its option and words stand and what it says. An unquoted
// value is one word; a quoted one ends at the first word that ends with a
// double quote of the line's own (one never closed, at the end).
struct Value {
  std::size_t option = 0;  // word index of the -d
  std::size_t first = 0;   // word index of the value
  std::size_t last = 0;    // one past its last word
  std::string text;
};
std::optional<Value> DescriptionOption(const Statement& statement, const std::vector<ConfigWord>& words,
                                       std::size_t from);

// A description as a -d value holds it, its quotes not included, so that
// fidoconfig reads back exactly the description: blanks in runs as one,
// control bytes left out, a double quote as an apostrophe, "[" and the
// backtick escaped, and a word that is only the comment character as its
// escape. A word that is only one of `left_out` (the comment characters of
// branches, where the one in force depends on a branch) is left out.
std::string ConfigValueText(std::string_view description, char comment, std::string_view left_out = {});
// What fidoconfig reads back from such a value.
std::string ReadBackValue(std::string_view value_text, char comment);

}  // namespace quilltag
