#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

#include "text/case_map.h"

namespace quilltag {
namespace {

TEST(UpperCaseChar, MapsExactlyTheLettersAndTheNinePairs) {
  // Every code that changes, and what it becomes; every other code of all
  // 256 stays itself.
  const std::pair<unsigned char, unsigned char> changed[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
      {0x91, 0x92}, {0x94, 0x99}, {0x9B, 0x9D}, {0xA4, 0xA5},
  };
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<unsigned char>(c);
    unsigned char expected = ch;
    if (ch >= 'a' && ch <= 'z') expected = static_cast<unsigned char>(ch - 0x20);
    for (const auto& [from, to] : changed) {
      if (ch == from) expected = to;
    }
    EXPECT_EQ(UpperCaseChar(ch), expected) << "code " << c;
  }
}

TEST(UpperCaseChar, BoundariesOfTheRanges) {
  EXPECT_EQ(UpperCaseChar(0x61), 0x41);
  EXPECT_EQ(UpperCaseChar(0x7A), 0x5A);
  EXPECT_EQ(UpperCaseChar(0x60), 0x60);
  EXPECT_EQ(UpperCaseChar(0x7B), 0x7B);
  EXPECT_EQ(UpperCaseChar(0x9A), 0x9A);
  EXPECT_EQ(UpperCaseChar(0xA5), 0xA5);
  EXPECT_EQ(UpperCaseChar(0xA6), 0xA6);
  EXPECT_EQ(UpperCaseChar(0xE1), 0xE1);
  EXPECT_EQ(UpperCaseChar(0x83), 0x83);
  EXPECT_EQ(UpperCaseChar(0xA0), 0xA0);
}

TEST(UpperCaseString, MapsEveryCharacterAndKeepsTheLength) {
  EXPECT_EQ(UpperCaseString(String255("")), String255(""));
  EXPECT_EQ(UpperCaseString(String255("tech.Talk 1")), String255("TECH.TALK 1"));
  EXPECT_EQ(UpperCaseString(String255("GOOD")), String255("GOOD"));
  EXPECT_EQ(UpperCaseString(String255("s\x94nder\x9b")), String255("S\x99NDER\x9D"));
  const LenString<50> with_nul(std::string_view("a\0b", 3));
  EXPECT_EQ(UpperCaseString(with_nul).View(), std::string_view("A\0B", 3));
}

}  // namespace
}  // namespace quilltag

namespace quilltag {
namespace {

// The bulk mapping, eight bytes at a time where it can, against the mapping
// of one byte, over every length around a block and every byte, into
// another buffer and in place.
TEST(UpperCaseBytes, MapsAsUpperCaseCharDoes) {
  qt_test::Lcg next(3);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = static_cast<std::size_t>(round % 70);
    std::vector<unsigned char> src(n);
    // Mostly ASCII, as tags are; now and then any byte at all.
    for (auto& c : src) c = static_cast<unsigned char>(round % 3 == 0 ? next() & 0xFF : 0x20 + next() % 0x60);
    std::vector<unsigned char> dst(n, 0);
    UpperCaseBytes(dst.data(), src.data(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(dst[i], UpperCaseChar(src[i])) << "byte " << int(src[i]);
    UpperCaseBytes(src.data(), src.data(), n);
    ASSERT_EQ(src, dst);
  }
}

}  // namespace
}  // namespace quilltag
