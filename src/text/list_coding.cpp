// A list's bytes: UTF-16 and byte-order marks.
#include "text/list_coding.h"

#include <cstring>
#include <string>

#include "text/code_page_text.h"

namespace quilltag {

namespace {

constexpr unsigned char kCR = 13;
constexpr unsigned char kLF = 10;

// Drops every UTF-8 byte-order mark that begins a line. True when the list
// began with one.
bool DropLineStartMarks(std::vector<unsigned char>& bytes) {
  // Reads the byte before a candidate while the vector is being compacted: out never passes in, so
  // bytes[in - 1] still has its raw value.
  const auto is_mark = [&bytes](std::size_t at) {
    return at + 2 < bytes.size() && bytes[at] == 0xEF && bytes[at + 1] == 0xBB && bytes[at + 2] == 0xBF &&
           (at == 0 || bytes[at - 1] == kCR || bytes[at - 1] == kLF);
  };
  if (bytes.empty()) return false;
  // Asked before any byte moves, since the copying below may overwrite the start.
  const bool first = is_mark(0);
  const unsigned char* data = bytes.data();
  const void* hit = std::memchr(data, 0xEF, bytes.size());
  if (hit == nullptr) return false;
  // Bytes ahead of the first 0xEF are already in place, so copying starts there. For 41 0A EF BB
  // BF 42 both indexes start at 2, in jumps to 5, 42 lands at 2 and the size becomes 3.
  std::size_t out = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
  std::size_t in = out;
  while (in < bytes.size()) {
    if (bytes[in] == 0xEF && is_mark(in)) {
      in += 3;
      continue;
    }
    bytes[out++] = bytes[in++];
  }
  bytes.resize(out);
  return first;
}

}  // namespace

ListCoding PrepareListBytes(std::vector<unsigned char>& bytes) {
  ListCoding coding = ListCoding::kCodePage;
  if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    const std::string utf8 = Utf16ToUtf8(bytes.data() + 2, bytes.size() - 2, bytes[0] == 0xFE);
    bytes.assign(utf8.begin(), utf8.end());
    coding = ListCoding::kUtf16;
  }
  // The call stands first in the condition so that marks are dropped from converted UTF-16 too,
  // which still stays kUtf16.
  if (DropLineStartMarks(bytes) && coding == ListCoding::kCodePage) coding = ListCoding::kUtf8;
  if (coding == ListCoding::kCodePage) {
    Utf8Scan scan;
    scan.Feed(bytes.data(), bytes.size());
    if (scan.IsUtf8WithHighBytes()) coding = ListCoding::kUtf8;
  }
  return coding;
}

}  // namespace quilltag
