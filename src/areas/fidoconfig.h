// Husky's fidoconfig as a home of area descriptions: the configuration and
// the files it includes, read as fidoconfig reads them, and the -d value of
// each EchoArea filled as an IMAIL area's description is, every other byte
// of every file kept as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilltag {

// Fills the configuration that FidoConfigName names: a row on the screen
// for each area filled, the log's lines, and the files written as /UPDATE
// and /PREVIEW say (without either, "<file>.new" beside each file that
// changes). Ends the run with 12 when an included file is missing, and with
// 5 when a file changed while the run read it.
void UpdateFidoConfig();

// What became of the files, for the line after the totals.
std::string FidoConfigOutcome();

// The words of one line of a configuration, as fidoconfig splits it: at
// blanks and tabs, up to a comment (the comment character standing alone,
// or beginning the line). Each word is given by where it stands.
struct ConfigWord {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::vector<ConfigWord> ConfigWords(std::string_view line, char comment);

// A description as a -d value holds it, its quotes not included, so that
// fidoconfig reads back exactly the description: blanks in runs as one,
// control bytes left out, a double quote as an apostrophe, "[" and the
// backtick escaped, and a word that is only the comment character escaped
// (or, for a character fidoconfig has no escape for, left out).
std::string ConfigValueText(std::string_view description, char comment);
// What fidoconfig reads back from such a value.
std::string ReadBackValue(std::string_view value_text);

}  // namespace quilltag
