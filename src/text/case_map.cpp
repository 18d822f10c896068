// Upper-case mapping.
#include "text/case_map.h"

#include <array>
#include <cstdint>
#include <cstring>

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

// The mapping of every code: a to z, then the high half from the page.
using FullTable = std::array<unsigned char, 256>;

FullTable Cp865Mapping() {
  FullTable map{};
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<unsigned char>(c);
    map[ch] = ch >= 0x80 && ch <= 0xA5 ? UpperCaseTable[ch - 0x80] : ch;
  }
  for (unsigned char c = 'a'; c <= 'z'; ++c) map[c] = static_cast<unsigned char>(c - 0x20);
  return map;
}

FullTable g_mapping = Cp865Mapping();

}  // namespace

void UseCaseMapping(const platform::CodePage* page) {
  g_mapping = Cp865Mapping();
  if (page == nullptr || page->number == 865) return;
  for (std::size_t i = 0; i < page->upper.size(); ++i) g_mapping[0x80 + i] = page->upper[i];
}

void UseAsciiCaseMapping() {
  for (std::size_t i = 0; i < 0x80; ++i) g_mapping[0x80 + i] = static_cast<unsigned char>(0x80 + i);
}

unsigned char UpperCaseChar(unsigned char ch) { return g_mapping[ch]; }

void UpperCaseBytes(unsigned char* dst, const unsigned char* src, std::size_t n) {
  // Eight ASCII characters at a time, where every page maps only a to z:
  // each byte's high bit tells whether it is at least 'a', and whether it
  // is beyond 'z' (no byte below 0x80 carries into the next), and a small
  // letter loses its 0x20.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kEach = 0x0101010101010101ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, src + i, 8);
    if ((word & kHigh) != 0) {
      for (std::size_t k = i; k < i + 8; ++k) dst[k] = g_mapping[src[k]];
      continue;
    }
    const std::uint64_t from_a = word + (0x80 - 'a') * kEach;
    const std::uint64_t past_z = word + (0x80 - 'z' - 1) * kEach;
    word ^= ((from_a & ~past_z) & kHigh) >> 2;
    std::memcpy(dst + i, &word, 8);
  }
  for (; i < n; ++i) dst[i] = g_mapping[src[i]];
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return true;
}

}  // namespace quilltag
