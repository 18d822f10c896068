// The program's one upper-case mapping: a to z, and the nine small/capital
// letter pairs of code page 865 between 0x80 and 0xA5; or, for an area file
// in another code page (/CP), that page's own letters. Switch names, stored
// tags and area tags all go through it.
#pragma once

#include <string_view>

#include <cstddef>

#include "platform/code_pages.h"
#include "text/len_string.h"

namespace quilltag {

// The page whose letters are mapped from now on; nullptr (or page 865) for
// the code page 865 mapping.
void UseCaseMapping(const platform::CodePage* page);
// Only a to z from now on: for text in UTF-8, whose bytes beyond ASCII are
// parts of characters, not letters of a page.
void UseAsciiCaseMapping();
// Keywords of a configuration compare without regard to the case of ASCII
// letters, whatever the case mapping in use.
bool SameNoCase(std::string_view a, std::string_view b);

unsigned char UpperCaseChar(unsigned char ch);
// n characters of src, each through UpperCaseChar, into dst (which may be src).
void UpperCaseBytes(unsigned char* dst, const unsigned char* src, std::size_t n);

template <std::size_t Max>
LenString<Max> UpperCaseString(const LenString<Max>& s) {
  LenString<Max> result = s;
  UpperCaseBytes(result.MutableData(), result.Data(), result.Length());
  return result;
}

}  // namespace quilltag
