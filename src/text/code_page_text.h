// Text in the area file's code page: telling a UTF-8 list from one already
// in a code page, and converting UTF-8 into the page, with a fallback for
// the characters the page lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_pages.h"
#include "text/len_string.h"

namespace quilltag {

// Whether bytes fed in pieces are UTF-8 throughout, and whether any of them
// is beyond ASCII: a list is read as UTF-8 when both hold (or it begins
// with a byte-order mark).
class Utf8Scan {
 public:
  void Feed(const unsigned char* bytes, std::size_t count);
  // After the last piece.
  bool IsUtf8WithHighBytes() const { return valid_ && high_ && pending_ == 0; }

 private:
  bool valid_ = true;
  bool high_ = false;
  int pending_ = 0;  // continuation bytes the last character still needs
};

// Cuts the text to at most `most` bytes (never inside a character, when it
// is UTF-8) and drops the blanks the cut leaves at its end.
void CutBytes(std::string& text, std::size_t most);

// The UTF-8 text (valid) in the code page, cut to 255 characters. A
// character the page lacks becomes its base letter when it is a letter with
// diacritics (ñ gives n), typographic punctuation its plain form (’ gives ',
// … gives ...), and anything else "?".
// Each letter that the page lacks (one given as its base letter or as "?",
// not typographic punctuation) is added to `lacking`, once, when it is given.
String255 Utf8ToCodePage(std::string_view utf8, const platform::CodePage& page,
                         std::vector<std::uint32_t>* lacking = nullptr);

// The same into ASCII alone: what a configuration in a code page that is
// not named takes of a UTF-8 list.
String255 Utf8ToAscii(std::string_view utf8, std::vector<std::uint32_t>* lacking = nullptr);

// Text in the code page as UTF-8.
std::string CodePageToUtf8(std::string_view bytes, const platform::CodePage& page);
// The length of the longest start of the UTF-8 text of at most `most` bytes
// that cuts no character in two.
std::size_t Utf8CutAt(std::string_view utf8, std::size_t most);
// The characters of UTF-8 text: the columns it fills on a screen.
std::size_t Utf8Columns(std::string_view utf8);

// The first of the code pages that holds every one of the characters, or
// nullptr when none does.
const platform::CodePage* PageHoldingAll(const std::vector<std::uint32_t>& characters);

// UTF-16 text (its byte-order mark taken off) as UTF-8; a lone surrogate
// becomes U+FFFD, and an odd last byte is dropped.
std::string Utf16ToUtf8(const unsigned char* bytes, std::size_t count, bool big_endian);

}  // namespace quilltag
