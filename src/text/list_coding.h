// What the bytes of a list are: in a code page, UTF-8 or UTF-16; made ready
// to be read as lines.
#pragma once

#include <vector>

namespace quilltag {

enum class ListCoding { kCodePage, kUtf8, kUtf16 };

// The whole list's bytes made ready for its lines: UTF-16 (by its
// byte-order mark) made UTF-8, and a UTF-8 byte-order mark at the start of
// any line dropped (two lists joined, each saved with one). A list with such
// a mark, or valid UTF-8 with a character beyond ASCII, is UTF-8.
ListCoding PrepareListBytes(std::vector<unsigned char>& bytes);

}  // namespace quilltag
