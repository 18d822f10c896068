// The working copy of the command line. Each switch operation takes its
// switch out of it; the words that are left are the list names.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "text/len_string.h"

namespace quilltag {

// The tail's text; every change of it is counted, so that the words found
// in it are found once for each state of the tail.
class TailText {
 public:
  TailText& operator=(std::string text) {
    text_ = std::move(text);
    ++generation_;
    return *this;
  }
  const std::string& Text() const { return text_; }
  std::uint64_t Generation() const { return generation_; }
  friend bool operator==(const TailText& tail, std::string_view text) { return tail.text_ == text; }
  friend std::ostream& operator<<(std::ostream& os, const TailText& tail) { return os << tail.text_; }

 private:
  std::string text_;
  std::uint64_t generation_ = 0;
};

// The working copy of the command line; only ever shrinks.
extern TailText CommandTail;

// The tail made of the words the program was started with, one blank
// between two of them. A word that is a file name whole stands in the tail
// as a mark of its own, which no switch operation takes for a switch, and
// TailParamStr gives the name for it.
void InitCommandTail(const std::vector<platform::ProgramWord>& words);
void InitCommandTail(const std::vector<std::string>& args);

// "/" + name anywhere, in any case. True when its last occurrence is on
// (not followed by "-"). Every occurrence is removed.
bool NamedSwitch(const String255& name);
// "/" + one character, compared with bit 0x20 cleared on both sides.
bool LetterSwitch(unsigned char letter);
// The value of the last "/" + name: empty when absent, the default when the
// switch carries no value. Switch, separator and value are removed.
NameString SwitchValue(const String255& name, const NameString& default_value);
// Removes every one-character switch still in the tail.
void StripLetterSwitches();

// Words are runs of characters other than blank and tab. They are found once
// for each state of the tail, so asking for every word in turn costs the
// tail's length.
std::uint32_t TailParamCount();
// Word index (from 1), empty past the last; index 0 is the program's path.
// The mark of a name whole in it is the name.
NameString TailParamStr(std::uint32_t index);
// The words of the tail as it stands, marks of names whole as they are.
std::vector<std::string> TailWords();
// True when the word of the tail is, or holds, the mark of a name whole.
bool HoldsWholeName(std::string_view word);

}  // namespace quilltag
