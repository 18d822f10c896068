// Words of the command line that look like switches but are none of the
// program's: what the switch operations make of each, and the switch of
// the program's that was likely meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilltag {

// The program's switches, in the order the main line asks for them.
struct SwitchSet {
  std::vector<std::string_view> on_off;  // "/" + name, with an optional "-"
  std::vector<std::string_view> valued;  // "/" + name, then ":" or "=" and a value
  std::vector<unsigned char> letters;    // "/" + one character
};

struct StrangeWord {
  std::string word;       // as it stands in the tail
  std::string meant;      // the program's switch within two letters of it, or empty
  std::vector<std::string> left;  // the list names the operations leave of it
};

// The switch a long form of the command line stands for: "--update" (or
// "-update", any case) for "/UPDATE", "--ia=<v>" for "/IA:<v>", "-h" for
// "--help"; the word itself when it is none. `long_forms` are the names
// (upper case) that have one.
std::string ShortFormOf(std::string_view word, const std::vector<std::string_view>& long_forms);

// The words of the tail as it stands now that begin with "-" (but for
// "--help" and "--version"), or in which a "/" begins a switch that none
// of ours takes. Each word is looked at alone; the tail is left as it was.
std::vector<StrangeWord> StrangeSwitchWords(const SwitchSet& ours);

// "<word> is not a switch of QUILLTAG (did you mean /X?); it was read as
// the list name Y" (or "dropped"); for a word that only holds a "/",
// "<word> holds a "/" that QUILLTAG reads as a switch; ...".
std::string DescribeStrangeWord(const StrangeWord& strange);

// A strange word that names a switch of ours within two letters stops the
// run: "<word> is not a switch of QUILLTAG; did you mean /X? Nothing was
// done".
std::string DescribeMistypedSwitch(const StrangeWord& strange);

}  // namespace quilltag
