/*
 * Checks how zero-terminated text is read out of a record's bytes and how text is fitted to a
 * width, mostly at the limits of each.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "areas/area_record.h"
#include "text/line_clean.h"

namespace quilltag {
namespace {

AreaRecord Filled(unsigned char byte) {
  AreaRecord r;
  r.bytes.fill(byte);
  return r;
}

TEST(AsciizToString, StopsAtTheZeroOrAfter253Characters) {
  AreaRecord r = Filled('x');
  // The 51st byte copied is the string's own terminator; the x bytes behind it would show up if
  // reading ran past the zero.
  std::memcpy(r.bytes.data(), std::string(50, 'T').c_str(), 51);  // zero at offset 50
  EXPECT_EQ(AsciizToString(r, 0).Str(), std::string(50, 'T'));

  r = Filled('d');
  r.bytes[0] = 0;
  EXPECT_EQ(AsciizToString(r, 0).Str(), "");
  // No zero in the tag field: the text runs on into the description field.
  r = Filled('a');
  EXPECT_EQ(AsciizToString(r, 0).Str(), std::string(253, 'a'));
  EXPECT_EQ(AsciizToString(r, 51).Str(), std::string(253, 'a'));
  r.bytes[51 + 10] = 0;
  EXPECT_EQ(AsciizToString(r, 51).Str(), std::string(10, 'a'));
}

TEST(FitToWidth, CutsOrFillsWithBlanks) {
  EXPECT_EQ(FitToWidth(String255("abc"), 5).Str(), "abc  ");
  EXPECT_EQ(FitToWidth(String255("abcdef"), 4).Str(), "abcd");
  EXPECT_EQ(FitToWidth(String255("abc"), 3).Str(), "abc");
  EXPECT_EQ(FitToWidth(String255("abc"), 0).Str(), "");
  // 255 is both the largest std::uint8_t width and String255's maximum, so the blanks fill the
  // string to its last byte.
  EXPECT_EQ(FitToWidth(String255(""), 255).Str(), std::string(255, ' '));
}

}  // namespace
}  // namespace quilltag
