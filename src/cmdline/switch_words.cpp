// Words that look like switches but are none of the program's.
#include "cmdline/switch_words.h"

#include <algorithm>

#include "cmdline/command_tail.h"
#include "text/case_map.h"

namespace quilltag {

namespace {

// The tail that the program's known switches leave of text.
std::string AfterKnownSwitches(const std::string& text, const SwitchSet& ours) {
  // This overwrites the real command tail, so the caller must save and restore it. The on/off
  // names go before the letters: with UPDATE and U both known, taking U first would leave PDATE
  // behind. Names are tried in list order, and each also matches the start of a longer word.
  CommandTail = text;
  for (const std::string_view name : ours.on_off) (void)NamedSwitch(String255(name));
  for (const unsigned char letter : ours.letters) (void)LetterSwitch(letter);
  for (const std::string_view name : ours.valued) (void)SwitchValue(String255(name), String255());
  return CommandTail.Text();
}

// Counts the letters to insert, delete or change, keeping one row of the table: after round i,
// row[j] is the distance from the first i letters of `a` to the first j of `b`. Case counts. Two
// swapped letters cost 2, as in UPDAET and UPDATE.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is the next column's diagonal, so it is saved before being overwritten.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The name the word gives its switch: the letters behind its first "/" (or
// its leading "-"), upper-cased.
std::string SwitchNameIn(const std::string& word) {
  // The word must not be empty. One made only of dashes gives npos, so the loop does not run and
  // the name is empty.
  std::size_t i = word[0] == '-' ? word.find_first_not_of('-') : word.find('/') + 1;
  std::string name;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) break;
    name.push_back(static_cast<char>(UpperCaseChar(static_cast<unsigned char>(c))));
  }
  return name;
}

// The switch of ours within two letters of the name (and within half its
// own length, so that a short name is not taken for any short switch).
std::string SwitchMeant(const std::string& name, const SwitchSet& ours) {
  std::string best;
  // One more than the largest distance accepted. As a later candidate must be strictly nearer, a
  // tie goes to the earlier one, on/off names before valued ones.
  std::size_t best_distance = 3;
  std::vector<std::string_view> names = ours.on_off;
  names.insert(names.end(), ours.valued.begin(), ours.valued.end());
  for (const std::string_view candidate : names) {
    const std::size_t d = EditDistance(name, candidate);
    // An exact name is no misspelling and gets no suggestion. A candidate of three letters allows
    // one difference, one of four or more allows two, and one of a single letter is never
    // suggested.
    if (d == 0 || d > std::min<std::size_t>(2, candidate.size() / 2) || d >= best_distance) continue;
    best = "/" + std::string(candidate);
    best_distance = d;
  }
  return best;
}

std::vector<std::string_view> AllNames(const SwitchSet& ours) {
  std::vector<std::string_view> names = ours.on_off;
  names.insert(names.end(), ours.valued.begin(), ours.valued.end());
  return names;
}

// A switch of ours in the form the word was typed in: "--update" for a word
// that begins with a dash, "/UPDATE" for one with a slash.
std::string InTypedForm(std::string_view name, bool dash) {
  if (!dash) return "/" + std::string(name);
  std::string lower = "--";
  for (const char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  return lower;
}

// The switches of ours that a word made only of a switch's first letters
// ("/U", "-upd", "/PREV") begins, in the form typed, joined by " or ".
std::string AbbreviationOf(const std::string& word, const std::string& name, const SwitchSet& ours) {
  const bool dash = word[0] == '-';
  if (!dash && word[0] != '/') return {};
  // The word is the switch's letters and nothing else.
  const std::size_t start = dash ? word.find_first_not_of('-') : 1;
  if (name.empty() || start == std::string::npos || word.size() - start != name.size()) return {};
  std::string meant;
  for (const std::string_view candidate : AllNames(ours)) {
    if (candidate.size() <= name.size() || candidate.substr(0, name.size()) != name) continue;
    if (!meant.empty()) meant += " or ";
    meant += InTypedForm(candidate, dash);
  }
  return meant;
}

}  // namespace

// Turns -name or --name, with or without =value, into the slash form, spelled as in `long_forms`.
// Words that match nothing come back unchanged.
std::string ShortFormOf(std::string_view word, const std::vector<std::string_view>& long_forms) {
  if (word == "-h" || word == "-H" || SameNoCase(word, "--help")) return "--help";
  if (word.size() < 2 || word[0] != '-') return std::string(word);
  const std::string_view rest = word.substr(word[1] == '-' ? 2 : 1);
  const std::size_t equals = rest.find('=');
  const std::string_view name = rest.substr(0, equals);
  for (const std::string_view candidate : long_forms) {
    if (!SameNoCase(name, candidate)) continue;
    if (equals == std::string_view::npos) return "/" + std::string(candidate);
    // Only the first equals sign separates: with log among the long forms, --log=a=b becomes
    // /log:a=b.
    return "/" + std::string(candidate) + ":" + std::string(rest.substr(equals + 1));
  }
  return std::string(word);
}

std::vector<StrangeWord> StrangeSwitchWords(const SwitchSet& ours) {
  const std::string saved = CommandTail.Text();
  std::vector<StrangeWord> strange;
  for (const std::string& word : TailWords()) {
    if (HoldsWholeName(word) || word == "--help" || word == "--version") continue;
    const bool dash = word[0] == '-';
    if (!dash && word.find('/') == std::string::npos) continue;
    const std::string known = AfterKnownSwitches(word, ours);
    StripLetterSwitches();
    if (!dash && CommandTail == known) continue;  // only switches of ours
    // A switch of ours found exactly is read by its rules, never taken as
    // a mistyped one; a word of a switch's first letters only is an
    // abbreviation, which names it before any near spelling does.
    const std::string name = SwitchNameIn(word);
    const auto names = AllNames(ours);
    const bool exact = std::find(names.begin(), names.end(), name) != names.end();
    std::string meant = exact ? std::string() : AbbreviationOf(word, name, ours);
    if (!exact && meant.empty()) {
      meant = SwitchMeant(name, ours);
      if (!meant.empty() && dash) meant = InTypedForm(std::string_view(meant).substr(1), true);
    }
    strange.push_back(StrangeWord{word, meant, TailWords()});
  }
  CommandTail = saved;
  return strange;
}

std::string DescribeStrangeWord(const StrangeWord& strange) {
  const char first = strange.word[0];
  std::string text = first == '/' || first == '-' ? strange.word + " is not a switch of QUILLTAG"
                                                  : strange.word + " holds a \"/\" that QUILLTAG reads as a switch";
  if (!strange.meant.empty()) text += " (did you mean " + strange.meant + "?)";
  // Nothing is left when the switches took the whole word, as with an unknown /X.
  if (strange.left.empty()) return text + "; it was dropped";
  text += strange.left.size() == 1 ? "; it was read as the list name " : "; it was read as the list names ";
  for (std::size_t i = 0; i < strange.left.size(); ++i) {
    if (i > 0) text += ", ";
    text += strange.left[i];
  }
  return text;
}

}  // namespace quilltag

namespace quilltag {

// For words with a suggestion only: an empty `meant` would leave a gap in the question.
std::string DescribeMistypedSwitch(const StrangeWord& strange) {
  return strange.word + " is not a switch of QUILLTAG; did you mean " + strange.meant + "? Nothing was done";
}

}  // namespace quilltag
