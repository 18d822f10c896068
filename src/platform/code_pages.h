// The DOS code pages an IMAIL area file may be in (437, 850, 852, 865 and
// 866), as tables generated from well-kept sources by
// tools/make-code-pages.py: what each high byte is in Unicode, its upper-case
// letter, and the base letters of letters with diacritics. The low half,
// 0x00 to 0x7F, is ASCII in all of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quilltag::platform {

struct CodePage {
  int number;
  std::array<std::uint16_t, 128> high;  // the code points of 0x80 to 0xFF
  std::array<unsigned char, 128> upper;  // the upper-case byte of each, or itself
};

inline constexpr std::size_t kCodePageCount = 5;
extern const CodePage kCodePages[kCodePageCount];

// A letter with diacritics and the letter it is made from, sorted by letter.
struct BaseLetter {
  std::uint16_t letter;
  std::uint16_t base;
};
inline constexpr std::size_t kBaseLetterCount = 571;
extern const BaseLetter kBaseLetters[kBaseLetterCount];

// The page of that number, or nullptr for one that is not among the five.
inline const CodePage* FindCodePage(int number) {
  for (const CodePage& page : kCodePages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

}  // namespace quilltag::platform
