// Line clean-up and word extraction.
#include "text/line_clean.h"

#include <array>
#include <bit>
#include <cstring>

// SSE2 is part of every x86-64 processor; elsewhere the byte loop does it all.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLTAG_SSE2 1
#else
#define QUILLTAG_SSE2 0
#endif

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

#if QUILLTAG_SSE2
// The blocks are scanned for the bytes that end a run of word bytes as the
// table above has them; that holds while the comment characters are ";".
const bool kSimdComments = CommentChars == std::string_view(";");

// The spaces among the 16 bytes at p, and the other bytes that need a look
// (tab, line ends, quote, comment), one bit each.
struct BlockMasks {
  unsigned spaces;
  unsigned others;
};
BlockMasks Classify(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i others = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
  others = _mm_or_si128(others, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  others = _mm_or_si128(others, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  others = _mm_or_si128(others, _mm_cmpeq_epi8(v, _mm_set1_epi8(26)));
  others = _mm_or_si128(others, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  others = _mm_or_si128(others, _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
  return BlockMasks{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))),
                    static_cast<unsigned>(_mm_movemask_epi8(others))};
}

// How many of the 16 bytes at p, from the first, are blanks (a tab between
// quotes is none).
std::size_t BlankRun(const unsigned char* p, bool inside) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  if (!inside) blank = _mm_or_si128(blank, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
  const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) | 0x10000u;
  return static_cast<std::size_t>(std::countr_zero(mask));
}
#endif

}  // namespace

ListScan CleanListBytes(const unsigned char* raw, std::size_t available, bool all_there, String255& line) {
  static const ByteClasses classes;
  const std::size_t limit = available < String255::kMax ? available : String255::kMax;
  unsigned char* out = line.MutableData();
  std::size_t kept = 0;
  bool blank_before = true;  // at the start of the line too
  bool space_pending = false;
  bool inside = false;       // behind an odd number of double quotes
  [[maybe_unused]] bool try_block = true;  // where a word may start, or a full block of one ended
  std::size_t i = 0;
  while (i < limit) {
#if QUILLTAG_SSE2
    // Sixteen bytes at a time where they are already in normal form: word
    // bytes with single spaces between them, nothing else. A space at the
    // block's end is left for the next step, which may find more blanks.
    if (try_block && kSimdComments && i + 16 <= limit) {
      const BlockMasks m = Classify(raw + i);
      const bool starts_blank = (m.spaces & 1u) != 0;
      if (m.others == 0 && (m.spaces & (m.spaces >> 1)) == 0 && !(starts_blank && (space_pending || kept == 0))) {
        out[kept] = kSpace;
        kept += space_pending ? 1 : 0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kept),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)));
        const std::size_t n = (m.spaces & 0x8000u) != 0 ? 15 : 16;
        kept += n;
        i += n;
        space_pending = false;
        blank_before = false;
        continue;
      }
      // A run of word bytes at the block's start is taken whole.
      const std::size_t run = static_cast<std::size_t>(std::countr_zero(m.spaces | m.others | 0x10000u));
      try_block = false;
      if (run > 0) {
        out[kept] = kSpace;
        kept += space_pending ? 1 : 0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kept),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)));
        kept += run;
        i += run;
        space_pending = false;
        blank_before = false;
        continue;
      }
    }
#endif
    const unsigned char c = raw[i];
    unsigned char kind = classes.of[c];
    // A tab between quotes is no blank; a quote is part of its word.
    if ((c == kTab && inside) || kind == kQuoteByte || (kind == kCommentByte && !blank_before)) kind = kWordByte;
    if (kind == kWordByte) {
      if (space_pending) out[kept++] = kSpace;
      out[kept++] = c;
      if (c == kQuote) {
        inside = !inside;
        try_block = true;  // a word may go on, or start, behind it
      }
      blank_before = false;
      space_pending = false;
      ++i;
      continue;
    }
    if (kind == kBlankByte) {
      // The whole run of blanks at once; a word may start behind it.
      bool run_ended = false;
#if QUILLTAG_SSE2
      while (!run_ended && i + 16 <= limit) {
        const std::size_t n = BlankRun(raw + i, inside);
        i += n;
        run_ended = n < 16;
      }
#endif
      while (!run_ended && i < limit && classes.of[raw[i]] == kBlankByte && !(raw[i] == kTab && inside)) ++i;
      blank_before = true;
      space_pending = kept > 0;
      try_block = true;
      continue;
    }
    break;  // the line end, or a comment: the rest is skipped
  }
  if (i == limit && limit < String255::kMax && !all_there) return ListScan{ListScan::kShort, 0};
  // A tab between quotes at the end goes as trailing blanks go, and so do
  // the spaces before it.
  while (kept > 0 && IsBlank(out[kept - 1])) --kept;
  line.SetLength(kept);
  return ListScan{ListScan::kClean, i};
}

std::size_t CharPosFrom(const String255& s, std::size_t start, unsigned char ch) {
  const unsigned char* p = s.Data();
  const std::size_t len = s.Length();
  std::size_t i = start > 0 ? start - 1 : 0;  // 0-based from here
#if QUILLTAG_SSE2
  // Sixteen characters at a time as far as the string's room holds them: a
  // call of the library's search costs more than a tag is long.
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(ch));
  for (; i < len && i + 16 <= String255::kMax; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    if (len - i < 16) hits &= (1u << (len - i)) - 1;
    if (hits != 0) return i + 1 + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  for (; i < len; ++i) {
    if (p[i] == ch) return i + 1;
  }
  return 0;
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

}  // namespace quilltag
