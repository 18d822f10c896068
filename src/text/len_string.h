// LenString: the program's text type. A string of 8-bit characters whose
// maximum length is part of its type; assigning a longer text keeps its head.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilltag {

template <std::size_t Max>
class LenString {
  static_assert(Max >= 1 && Max <= 255, "a LenString holds at most 255 characters");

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

  void Assign(std::string_view text) {
    len_ = static_cast<std::uint8_t>(text.size() < Max ? text.size() : Max);
    for (std::size_t i = 0; i < len_; ++i) chars_[i] = static_cast<unsigned char>(text[i]);
  }

  std::size_t Length() const { return len_; }
  bool Empty() const { return len_ == 0; }

  // Positions are 0-based here; the character at position i.
  unsigned char At(std::size_t i) const { return chars_[i]; }
  void Set(std::size_t i, unsigned char c) { chars_[i] = c; }

  // Cuts the text to n characters (n no more than the current length).
  void Truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<std::uint8_t>(n);
  }

  // Appends what fits; the rest is dropped.
  void Append(unsigned char c) {
    if (len_ < Max) chars_[len_++] = c;
  }
  void Append(std::string_view text) {
    for (char c : text) Append(static_cast<unsigned char>(c));
  }

  // Removes count characters from position pos (0-based), as far as there are.
  void Erase(std::size_t pos, std::size_t count) {
    if (pos >= len_) return;
    if (count > len_ - pos) count = len_ - pos;
    for (std::size_t i = pos; i + count < len_; ++i) chars_[i] = chars_[i + count];
    len_ = static_cast<std::uint8_t>(len_ - count);
  }

  const unsigned char* Data() const { return chars_.data(); }
  // For loops that run over the characters in place; the length is not
  // changed through it.
  unsigned char* MutableData() { return chars_.data(); }

  // Appends bytes as far as they fit.
  void AppendBytes(const unsigned char* bytes, std::size_t count) {
    const std::size_t room = Max - len_;
    if (count > room) count = room;
    for (std::size_t i = 0; i < count; ++i) chars_[len_ + i] = bytes[i];
    len_ = static_cast<std::uint8_t>(len_ + count);
  }
  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(chars_.data()), len_);
  }
  std::string Str() const { return std::string(View()); }

  template <std::size_t Other>
  bool operator==(const LenString<Other>& other) const {
    return View() == other.View();
  }
  bool operator==(std::string_view text) const { return View() == text; }

 private:
  std::uint8_t len_ = 0;
  std::array<unsigned char, Max> chars_{};
};

using String255 = LenString<255>;

}  // namespace quilltag
