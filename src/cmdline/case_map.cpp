// Upper-case mapping.
#include "cmdline/case_map.h"

#include <array>
#include <cstring>

// SSE2 is part of every x86-64 processor; elsewhere the table does it all.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLTAG_SSE2 1
#else
#define QUILLTAG_SSE2 0
#endif

namespace quilltag {
namespace {

// Upper-case codes of 0x80 to 0xA5, in order.
constexpr std::array<unsigned char, 38> UpperCaseTable = {
    0x80, 0x9A, 0x90, 0x83, 0x8E, 0x85, 0x8F, 0x80,  // 80-87
    0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,  // 88-8F
    0x90, 0x92, 0x92, 0x93, 0x99, 0x95, 0x96, 0x97,  // 90-97
    0x98, 0x99, 0x9A, 0x9D, 0x9C, 0x9D, 0x9E, 0x9F,  // 98-9F
    0xA0, 0xA1, 0xA2, 0xA3, 0xA5, 0xA5,              // A0-A5
};

}  // namespace

unsigned char UpperCaseChar(unsigned char ch) {
  if (ch >= 0x61 && ch <= 0x7A) return static_cast<unsigned char>(ch - 0x20);
  if (ch >= 0x80 && ch <= 0xA5) return UpperCaseTable[ch - 0x80];
  return ch;
}

namespace {
// UpperCaseChar of every code, for mapping whole strings.
struct FullTable {
  std::array<unsigned char, 256> map{};
  FullTable() {
    for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = UpperCaseChar(static_cast<unsigned char>(c));
  }
};
const FullTable kFull;
}  // namespace

#if QUILLTAG_SSE2
namespace {
// Sixteen bytes; false, with nothing written, when one of them is no ASCII.
bool UpperCaseAscii16(unsigned char* dst, const unsigned char* src) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  if (_mm_movemask_epi8(v) != 0) return false;
  // a to z lose 0x20.
  const __m128i small =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_sub_epi8(v, _mm_and_si128(small, _mm_set1_epi8(0x20))));
  return true;
}
}  // namespace
#endif

void UpperCaseBytes(unsigned char* dst, const unsigned char* src, std::size_t n) {
  std::size_t i = 0;
#if QUILLTAG_SSE2
  for (; i + 16 <= n; i += 16) {
    if (!UpperCaseAscii16(dst + i, src + i)) {
      for (std::size_t k = i; k < i + 16; ++k) dst[k] = kFull.map[src[k]];
    }
  }
  // A tail of a tag's length goes through a block of its own as well.
  if (n - i >= 4) {
    unsigned char block[16] = {};
    std::memcpy(block, src + i, n - i);
    if (UpperCaseAscii16(block, block)) {
      std::memcpy(dst + i, block, n - i);
      return;
    }
  }
#endif
  for (; i < n; ++i) dst[i] = kFull.map[src[i]];
}

std::string UpperCaseText(std::string_view s) {
  std::string result(s);
  for (char& c : result) c = static_cast<char>(UpperCaseChar(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace quilltag
