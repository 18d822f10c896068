// The text rules of Husky's fidoconfig: a line's words and comments, a -d
// value as it stands among the words, continued lines, and a description
// written so that fidoconfig reads it back exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilltag {

// The words of one line of a configuration, as fidoconfig splits it: at
// blanks and tabs, up to a comment (the comment character standing alone,
// or beginning the line). Each word is given by where it stands.
struct ConfigWord {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::vector<ConfigWord> ConfigWords(std::string_view line, char comment);

std::string_view WordAt(std::string_view line, const ConfigWord& word);
// The text of the words from..to of the line, joined by one blank.
std::string Joined(std::string_view line, const std::vector<ConfigWord>& words, std::size_t from, std::size_t to);
// Keywords and options compare without regard to the case of ASCII letters.
bool SameNoCase(std::string_view a, std::string_view b);
// A line that ends in a blank and a backslash goes on in the next.
bool ContinuesInNext(std::string_view line);

// A -d value among the words from `from` on: where its words stand and what
// it says. An unquoted value is one word; a quoted one ends at the first
// word that ends with a double quote (one never closed, at the end).
struct Value {
  std::size_t first = 0;  // word index of the value
  std::size_t last = 0;   // one past its last word
  std::string text;
};
std::optional<Value> DescriptionOption(std::string_view line, const std::vector<ConfigWord>& words,
                                       std::size_t from);

// A description as a -d value holds it, its quotes not included, so that
// fidoconfig reads back exactly the description: blanks in runs as one,
// control bytes left out, a double quote as an apostrophe, "[" and the
// backtick escaped, and a word that is only the comment character escaped
// (or, for a character fidoconfig has no escape for, left out).
std::string ConfigValueText(std::string_view description, char comment);
// What fidoconfig reads back from such a value.
std::string ReadBackValue(std::string_view value_text);

}  // namespace quilltag
