// Switch operations on the command tail.
#include "cmdline/command_tail.h"

#include "cmdline/case_map.h"
#include "platform/runtime.h"

namespace quilltag {

std::string CommandTail;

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

void InitCommandTail(const std::vector<std::string>& args) {
  CommandTail.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) CommandTail.push_back(' ');
    CommandTail += args[i];
  }
}

bool NamedSwitch(const String255& name) {
  const String255 wanted = UpperCaseString(name);
  const std::string& tail = CommandTail;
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
  const std::string& tail = CommandTail;
  std::string kept;
  kept.reserve(tail.size());
  bool result = false;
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
  }
  CommandTail = std::move(kept);
  return result;
}

String255 SwitchValue(const String255& name, const String255& default_value) {
  std::string key = "/";
  key += UpperCaseString(name).View();
  std::string& tail = CommandTail;
  String255 value;
  for (;;) {
    const std::size_t p = UpperCaseText(tail).find(key);
    if (p == std::string::npos) return value;
    value = default_value;
    tail.erase(p, key.size());
    if (p < tail.size() && (tail[p] == ':' || tail[p] == '=')) tail.erase(p, 1);
    if (p >= tail.size()) continue;

    std::size_t end = p;
    const char q = tail[p];
    if (q == '\'' || q == '"') {
      tail.erase(p, 1);
      end = p;
      while (end < tail.size()) {
        if (tail[end] != q) {
          ++end;
          continue;
        }
        tail.erase(end, 1);
        if (end < tail.size() && tail[end] == q) {
          ++end;  // a doubled quote stands for one
          continue;
        }
        break;
      }
    } else {
      while (end < tail.size() && tail[end] != ' ' && tail[end] != '/') ++end;
    }
    if (end == p) continue;
    value = std::string_view(tail).substr(p, end - p);
    tail.erase(p, end - p);
  }
}

void StripLetterSwitches() {
  for (int code = 0; code <= 255; ++code) LetterSwitch(static_cast<unsigned char>(code));
}

std::uint32_t TailParamCount() {
  std::uint32_t count = 0;
  bool in_word = false;
  for (char c : CommandTail) {
    const bool blank = IsBlankOrTab(c);
    if (!blank && !in_word) ++count;
    in_word = !blank;
  }
  return count;
}

String255 TailParamStr(std::uint32_t index) {
  if (index == 0) return String255(platform::ProgramPath());
  std::uint32_t count = 0;
  const std::string& tail = CommandTail;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsBlankOrTab(tail[i])) ++i;
    if (i >= tail.size()) break;
    std::size_t start = i;
    while (i < tail.size() && !IsBlankOrTab(tail[i])) ++i;
    if (++count == index) return String255(std::string_view(tail).substr(start, i - start));
  }
  return String255();
}

}  // namespace quilltag
