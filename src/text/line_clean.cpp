// Line clean-up and word extraction.
#include "text/line_clean.h"

#include <array>
#include <cstring>

namespace quilltag {

const String255 CommentChars(";");

namespace {

constexpr unsigned char kSpace = ' ';
constexpr unsigned char kTab = '\t';
constexpr unsigned char kQuote = '"';

bool IsBlank(unsigned char c) { return c == kSpace || c == kTab; }

struct CommentTable {
  std::array<bool, 256> begins{};
  CommentTable() {
    for (std::size_t i = 0; i < CommentChars.Length(); ++i) begins[CommentChars.At(i)] = true;
  }
};

bool IsCommentChar(unsigned char c) {
  static const CommentTable table;
  return table.begins[c];
}

// Characters from (1-based) first to last inclusive.
String255 Slice(const String255& s, std::size_t first, std::size_t last) {
  if (first < 1 || first > last || first > s.Length()) return String255();
  return String255(s.View().substr(first - 1, last - first + 1));
}

}  // namespace

// The routines below work on the characters through a pointer with the
// length held in a local: the length byte is itself a character-sized
// object, so the compiler would otherwise reload it after every store.

void TabsToSpaces(String255& s) {
  unsigned char* p = s.MutableData();
  const std::size_t len = s.Length();
  if (std::memchr(p, kTab, len) == nullptr) return;  // the common line
  bool inside = false;
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned char c = p[i];
    if (c == kTab && !inside) p[i] = kSpace;
    if (c == kQuote) inside = !inside;
  }
}

void TrimLeft(String255& s) {
  const unsigned char* p = s.Data();
  const std::size_t len = s.Length();
  std::size_t n = 0;
  while (n < len && IsBlank(p[n])) ++n;
  if (n > 0) s.Erase(0, n);
}

void TrimRight(String255& s) {
  const unsigned char* p = s.Data();
  std::size_t n = s.Length();
  while (n > 0 && IsBlank(p[n - 1])) --n;
  s.Truncate(n);
}

void TrimBlanks(String255& s) {
  TrimLeft(s);
  TrimRight(s);
}

void CollapseSpaces(String255& s) {
  unsigned char* p = s.MutableData();
  const std::size_t len = s.Length();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned char c = p[i];
    if (c == kSpace && kept > 0 && p[kept - 1] == kSpace) continue;
    p[kept++] = c;
  }
  s.Truncate(kept);
}

void NormaliseBlanks(String255& s) {
  TabsToSpaces(s);
  TrimLeft(s);
  TrimRight(s);
  CollapseSpaces(s);
}

void CleanLine(String255& s) {
  TabsToSpaces(s);
  if (s.Empty()) return;
  const unsigned char* p = s.Data();
  const std::size_t len = s.Length();
  for (std::size_t i = 0; i < len; ++i) {
    if (IsCommentChar(p[i]) && (i == 0 || p[i - 1] == kSpace)) {
      s.Truncate(i);
      break;
    }
  }
  NormaliseBlanks(s);
}

namespace {

enum : unsigned char { kWordByte, kBlankByte, kLineEndByte, kQuoteByte, kCommentByte };

struct ByteClasses {
  std::array<unsigned char, 256> of{};
  ByteClasses() {
    of[kSpace] = of[kTab] = kBlankByte;
    of[13] = of[10] = of[26] = kLineEndByte;
    of[kQuote] = kQuoteByte;
    for (std::size_t i = 0; i < CommentChars.Length(); ++i) of[CommentChars.At(i)] = kCommentByte;
  }
};

// Made when the program starts, after CommentChars above.
const ByteClasses kClasses;

// One line being cleaned as its raw bytes come: what is kept so far, and
// what the bytes before the next one tell about it.
struct LineScan {
  unsigned char* out;
  std::size_t kept = 0;
  bool blank_before = true;   // at the start of the line too
  bool space_pending = false;  // a run of blanks stands between two words
  bool inside = false;         // behind an odd number of double quotes
};

// What a byte is to the line where it stands: a tab between quotes is no
// blank, a quote is part of its word, and a comment character begins a
// comment only at the start or behind a blank.
unsigned char KindHere(const LineScan& scan, unsigned char c) {
  const unsigned char kind = kClasses.of[c];
  if ((c == kTab && scan.inside) || kind == kQuoteByte || (kind == kCommentByte && !scan.blank_before)) {
    return kWordByte;
  }
  return kind;
}

void KeepWordByte(LineScan& scan, unsigned char c) {
  if (scan.space_pending) scan.out[scan.kept++] = kSpace;
  scan.out[scan.kept++] = c;
  if (c == kQuote) scan.inside = !scan.inside;
  scan.blank_before = false;
  scan.space_pending = false;
}

// Keeps the word byte at i, whatever made it one, and the plain word bytes
// behind it, all at once; gives where they end.
std::size_t KeepWordRun(LineScan& scan, const unsigned char* raw, std::size_t i, std::size_t limit) {
  KeepWordByte(scan, raw[i++]);
  std::size_t end = i;
  while (end < limit && kClasses.of[raw[end]] == kWordByte) ++end;
  std::memcpy(scan.out + scan.kept, raw + i, end - i);
  scan.kept += end - i;
  return end;
}

// Skips the run of blanks that starts at i; gives where it ends. One space
// stands for it, once a word follows.
std::size_t SkipBlankRun(LineScan& scan, const unsigned char* raw, std::size_t i, std::size_t limit) {
  while (i < limit && KindHere(scan, raw[i]) == kBlankByte) ++i;
  scan.blank_before = true;
  scan.space_pending = scan.kept > 0;
  return i;
}

}  // namespace

ListScan CleanListBytes(const unsigned char* raw, std::size_t available, bool all_there, String255& line) {
  const std::size_t limit = available < String255::kMax ? available : String255::kMax;
  LineScan scan{line.MutableData()};
  std::size_t i = 0;
  while (i < limit) {
    const unsigned char kind = KindHere(scan, raw[i]);
    if (kind == kWordByte) {
      i = KeepWordRun(scan, raw, i, limit);
    } else if (kind == kBlankByte) {
      i = SkipBlankRun(scan, raw, i, limit);
    } else {
      break;  // the line end, or a comment: the rest is skipped
    }
  }
  if (i == limit && limit < String255::kMax && !all_there) return ListScan{ListScan::kShort, 0};
  // A tab between quotes at the end goes as trailing blanks go, and so do
  // the spaces before it.
  while (scan.kept > 0 && IsBlank(scan.out[scan.kept - 1])) --scan.kept;
  line.SetLength(scan.kept);
  return ListScan{ListScan::kClean, i};
}

std::size_t CharPosFrom(const String255& s, std::size_t start, unsigned char ch) {
  if (start == 0) start = 1;
  if (start > s.Length()) return 0;
  const unsigned char* p = s.Data();
  const void* found = std::memchr(p + start - 1, ch, s.Length() - (start - 1));
  return found == nullptr ? 0 : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - p) + 1;
}

String255 ExtractWord(const String255& s, std::uint16_t n) {
  if (n == 0) return String255();
  String255 line = s;
  TabsToSpaces(line);
  TrimBlanks(line);
  if (line.Empty()) return String255();

  const std::size_t len = line.Length();
  std::size_t start = 1;
  for (std::uint16_t k = 1; k < n; ++k) {
    const unsigned char delimiter = line.At(start - 1) == kQuote ? kQuote : kSpace;
    const std::size_t d = CharPosFrom(line, start + 1, delimiter);
    if (d == 0) return String255();
    start = d + 1;
    while (start <= len && line.At(start - 1) == kSpace) ++start;
    if (start > len) return String255();
  }
  if (start > len) return String255();
  if (line.At(start - 1) == kQuote) {
    const std::size_t close = CharPosFrom(line, start + 1, kQuote);
    if (close != 0) return Slice(line, start + 1, close - 1);
    return Slice(line, start, len);
  }
  const std::size_t space = CharPosFrom(line, start, kSpace);
  return Slice(line, start, space != 0 ? space - 1 : len);
}

String255 FitToWidth(const String255& text, std::uint8_t width) {
  String255 result = text;
  result.Truncate(width);
  result.PadTo(width, ' ');
  return result;
}

}  // namespace quilltag
