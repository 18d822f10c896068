// LenString: the program's text type. A string of 8-bit characters whose
// maximum length is part of its type; assigning a longer text keeps its head.
// Up to 255 characters its length is one byte, as the classic strings have
// it; the file names of today's hosts are longer, and take two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace quilltag {

// Only the characters up to the length are ever read, copied or compared:
// the bytes behind them are left as they are, so making, copying and
// assigning a string costs its length and not its maximum.
template <std::size_t Max>
class LenString {
  static_assert(Max >= 1 && Max <= 65535, "a LenString holds at most 65535 characters");
  using LengthType = std::conditional_t<(Max <= 255), std::uint8_t, std::uint16_t>;

 public:
  static constexpr std::size_t kMax = Max;

  LenString() = default;
  LenString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose
  LenString(const char* text) { Assign(std::string_view(text)); }  // NOLINT
  LenString(const std::string& text) { Assign(std::string_view(text)); }  // NOLINT
  template <std::size_t Other>
  LenString(const LenString<Other>& other) {  // NOLINT: cuts like any assignment
    Assign(other.View());
  }
  LenString(const LenString& other) { CopyFrom(other); }
  LenString& operator=(const LenString& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  void Assign(std::string_view text) {
    len_ = static_cast<LengthType>(text.size() < Max ? text.size() : Max);
    if (len_ > 0) std::memmove(chars_, text.data(), len_);  // the text may be a part of this string
  }

  std::size_t Length() const { return len_; }
  bool Empty() const { return len_ == 0; }

  // Positions are 0-based here; the character at position i.
  unsigned char At(std::size_t i) const { return chars_[i]; }
  void Set(std::size_t i, unsigned char c) { chars_[i] = c; }

  // Cuts the text to n characters (n no more than the current length).
  void Truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<LengthType>(n);
  }
  // Sets the length to n (no more than the maximum) for a routine that has
  // written the characters itself through MutableData().
  void SetLength(std::size_t n) { len_ = static_cast<LengthType>(n < Max ? n : Max); }
  // Fills with c up to n characters (as far as the maximum allows).
  void PadTo(std::size_t n, unsigned char c) {
    if (n > Max) n = Max;
    if (n > len_) {
      std::memset(chars_ + len_, c, n - len_);
      len_ = static_cast<LengthType>(n);
    }
  }

  // Appends what fits; the rest is dropped.
  void Append(unsigned char c) {
    if (len_ < Max) chars_[len_++] = c;
  }
  void Append(std::string_view text) {
    AppendBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }

  // Removes count characters from position pos (0-based), as far as there are.
  void Erase(std::size_t pos, std::size_t count) {
    if (pos >= len_) return;
    if (count > len_ - pos) count = len_ - pos;
    std::memmove(chars_ + pos, chars_ + pos + count, len_ - pos - count);
    len_ = static_cast<LengthType>(len_ - count);
  }

  const unsigned char* Data() const { return chars_; }
  // For loops that run over the characters in place; the length is not
  // changed through it.
  unsigned char* MutableData() { return chars_; }

  // Appends bytes as far as they fit.
  void AppendBytes(const unsigned char* bytes, std::size_t count) {
    const std::size_t room = Max - len_;
    if (count > room) count = room;
    if (count > 0) std::memcpy(chars_ + len_, bytes, count);
    len_ = static_cast<LengthType>(len_ + count);
  }
  std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(chars_), len_); }
  std::string Str() const { return std::string(View()); }

  template <std::size_t Other>
  bool operator==(const LenString<Other>& other) const {
    return View() == other.View();
  }
  bool operator==(std::string_view text) const { return View() == text; }

 private:
  void CopyFrom(const LenString& other) {
    len_ = other.len_;
    if (len_ > 0) std::memcpy(chars_, other.chars_, len_);
  }

  LengthType len_ = 0;
  unsigned char chars_[Max];  // only the first len_ are ever read
};

using String255 = LenString<255>;
// A file name as the command line, /IA or IMAIL give it: whole beyond the
// longest name a host takes (Linux's 4095 bytes; Windows allows 259), so a
// name too long is told of as such, never cut to another name.
inline constexpr std::size_t kNameMax = 4096;
using NameString = LenString<kNameMax>;

}  // namespace quilltag
