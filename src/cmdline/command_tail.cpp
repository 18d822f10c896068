// Switch operations on the command tail.
#include "cmdline/command_tail.h"

#include "text/case_map.h"
#include "platform/runtime.h"

namespace quilltag {

TailText CommandTail;

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Behind a switch found at i, a "-" turns it off and goes with it.
bool TakeOnOff(const std::string& tail, std::size_t& i) {
  if (i < tail.size() && tail[i] == '-') {
    ++i;
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The names whole of the command line. Name n stands in the tail as the
// byte 1, the digits of n and the byte 1 again: no switch begins with it.
constexpr char kNameMark = '\x01';
std::vector<std::string> g_whole_names;

// The word with every mark in it replaced by its name.
std::string WithNames(std::string_view word) {
  std::string out;
  std::size_t i = 0;
  while (i < word.size()) {
    const std::size_t close = word[i] == kNameMark ? word.find(kNameMark, i + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.push_back(word[i++]);
      continue;
    }
    std::size_t n = 0;
    for (std::size_t k = i + 1; k < close; ++k) n = n * 10 + static_cast<std::size_t>(word[k] - '0');
    if (n < g_whole_names.size()) out += g_whole_names[n];
    i = close + 1;
  }
  return out;
}

}  // namespace

void InitCommandTail(const std::vector<platform::ProgramWord>& words) {
  g_whole_names.clear();
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail.push_back(' ');
    if (words[i].whole_name) {
      tail += kNameMark + std::to_string(g_whole_names.size()) + kNameMark;
      g_whole_names.push_back(words[i].text);
    } else if (words[i].value_at > 0 && words[i].value_at < words[i].text.size()) {
      // The switch as it stands, its value a name whole.
      tail += words[i].text.substr(0, words[i].value_at);
      tail += kNameMark + std::to_string(g_whole_names.size()) + kNameMark;
      g_whole_names.push_back(words[i].text.substr(words[i].value_at));
    } else {
      tail += words[i].text;
    }
  }
  CommandTail = std::move(tail);
}

void InitCommandTail(const std::vector<std::string>& args) {
  std::vector<platform::ProgramWord> words;
  for (const std::string& arg : args) words.push_back(platform::ProgramWord{arg, false});
  InitCommandTail(words);
}

bool HoldsWholeName(std::string_view word) { return word.find(kNameMark) != std::string_view::npos; }

bool NamedSwitch(const String255& name) {
  const String255 wanted = UpperCaseString(name);
  const std::string& tail = CommandTail.Text();
  if (tail.empty()) return false;
  std::string kept;
  kept.reserve(tail.size());
  bool result = false;
  std::size_t i = 0;
  while (i < tail.size()) {
    if (tail[i] != '/') {
      kept.push_back(tail[i++]);
      continue;
    }
    bool match = true;
    for (std::size_t k = 0; k < wanted.Length(); ++k) {
      const std::size_t at = i + 1 + k;
      if (at >= tail.size() || UpperCaseChar(Byte(tail[at])) != wanted.At(k)) {
        match = false;
        break;
      }
    }
    if (!match) {
      kept.push_back(tail[i++]);
      continue;
    }
    i += 1 + wanted.Length();
    result = TakeOnOff(tail, i);
  }
  CommandTail = std::move(kept);
  return result;
}

bool LetterSwitch(unsigned char letter) {
  const unsigned char wanted = letter & 0xDF;
  const std::string& tail = CommandTail.Text();
  std::string kept;
  kept.reserve(tail.size());
  bool result = false;
  bool found = false;
  std::size_t i = 0;
  while (i < tail.size()) {
    if (tail[i] != '/' || i + 1 >= tail.size() || (Byte(tail[i + 1]) & 0xDF) != wanted) {
      // Not an occurrence; the walk goes on with the next character, which
      // may itself be the "/" of a switch.
      kept.push_back(tail[i++]);
      continue;
    }
    i += 2;
    result = TakeOnOff(tail, i);
    found = true;
  }
  if (found) CommandTail = std::move(kept);
  return result;
}

namespace {

// True when kept ends with key (the "/" and the upper-cased name), its
// characters compared as the one mapping has them.
bool EndsWithSwitch(const std::string& kept, const std::string& key) {
  const std::size_t k = key.size();
  if (kept.size() < k) return false;
  for (std::size_t j = 0; j < k; ++j) {
    if (UpperCaseChar(Byte(kept[kept.size() - k + j])) != Byte(key[j])) return false;
  }
  return true;
}

// The quoted value that starts at i, at its opening quote: both quotes go,
// a doubled quote inside stands for one, and a quote never closed runs to
// the end of the tail. i moves behind it.
std::string TakeQuotedValue(const std::string& tail, std::size_t& i) {
  const char q = tail[i++];
  std::string text;
  while (i < tail.size()) {
    if (tail[i] != q) {
      text.push_back(tail[i++]);
      continue;
    }
    ++i;
    if (i < tail.size() && tail[i] == q) {
      text.push_back(tail[i++]);
      continue;
    }
    break;
  }
  return text;
}

// The unquoted value that starts at i: up to a blank or a "/" (a tab does
// not end it). i moves behind it.
std::string_view TakePlainValue(const std::string& tail, std::size_t& i) {
  std::size_t end = i;
  while (end < tail.size() && tail[end] != ' ' && tail[end] != '/') ++end;
  const std::string_view value = std::string_view(tail).substr(i, end - i);
  i = end;
  return value;
}

}  // namespace

NameString SwitchValue(const String255& name, const NameString& default_value) {
  std::string key = "/";
  key += UpperCaseString(name).View();
  const std::string& tail = CommandTail.Text();
  NameString value;
  // One walk: the characters that stay gather in `kept`. An occurrence is
  // complete when `kept` ends with the switch; it is then the leftmost one
  // of the tail as it stands at that moment, since any occurrence further
  // left would have been complete earlier. Its separator and value are
  // taken from what follows, and the walk goes on behind them, so an
  // occurrence that the removal brings together is found as well.
  std::string kept;
  kept.reserve(tail.size());
  bool changed = false;
  std::size_t i = 0;
  while (i < tail.size()) {
    kept.push_back(tail[i++]);
    if (!EndsWithSwitch(kept, key)) continue;
    changed = true;
    kept.resize(kept.size() - key.size());
    value = default_value;
    if (i < tail.size() && (tail[i] == ':' || tail[i] == '=')) ++i;
    if (i >= tail.size()) break;
    const bool quoted = tail[i] == '\'' || tail[i] == '"';
    const std::string text = quoted ? TakeQuotedValue(tail, i) : std::string(TakePlainValue(tail, i));
    if (!text.empty()) value = HoldsWholeName(text) ? WithNames(text) : text;
  }
  if (changed) CommandTail = std::move(kept);
  return value;
}

void StripLetterSwitches() {
  // Only the codes that follow a "/" can be switches; the set is looked at
  // again after every removal, since a removal can bring a "/" and another
  // character together.
  for (int code = 0; code <= 255; ++code) {
    const std::string& tail = CommandTail.Text();
    bool present = false;
    for (std::size_t at = tail.find('/'); at != std::string::npos && at + 1 < tail.size();
         at = tail.find('/', at + 1)) {
      if ((Byte(tail[at + 1]) & 0xDF) == (code & 0xDF)) {
        present = true;
        break;
      }
    }
    if (present) LetterSwitch(static_cast<unsigned char>(code));
  }
}

namespace {

struct Word {
  std::size_t start;
  std::size_t length;
};

// The words of the tail as it last stood.
const std::vector<Word>& Words() {
  static std::vector<Word> words;
  static std::uint64_t generation = ~std::uint64_t{0};
  if (generation != CommandTail.Generation()) {
    generation = CommandTail.Generation();
    words.clear();
    const std::string& tail = CommandTail.Text();
    std::size_t i = 0;
    while (i < tail.size()) {
      while (i < tail.size() && IsBlankOrTab(tail[i])) ++i;
      if (i >= tail.size()) break;
      const std::size_t start = i;
      while (i < tail.size() && !IsBlankOrTab(tail[i])) ++i;
      words.push_back(Word{start, i - start});
    }
  }
  return words;
}

}  // namespace

std::vector<std::string> TailWords() {
  std::vector<std::string> words;
  for (const Word& w : Words()) words.push_back(CommandTail.Text().substr(w.start, w.length));
  return words;
}

std::uint32_t TailParamCount() { return static_cast<std::uint32_t>(Words().size()); }

NameString TailParamStr(std::uint32_t index) {
  if (index == 0) return NameString(platform::ProgramPath());
  const std::vector<Word>& words = Words();
  if (index > words.size()) return NameString();
  const Word& w = words[index - 1];
  const std::string_view word = std::string_view(CommandTail.Text()).substr(w.start, w.length);
  if (!HoldsWholeName(word)) return NameString(word);
  return NameString(WithNames(word));
}

}  // namespace quilltag
