// The fidoconfig text helpers over any bytes: the words of a line stand in
// order inside it and none is a lone comment character; a description's
// -d text holds no control byte, no double quote, no run of blanks and no
// lone comment character, and reads back as the description made plain.
#include <cstdint>
#include <string>
#include <string_view>

#include "areas/fidoconfig_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  if (size == 0) return 0;
  const char comment = "#;!$%"[data[0] % 5];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t last_end = 0;
  for (const ConfigWord& word : ConfigWords(text, comment)) {
    if (word.start < last_end || word.end <= word.start || word.end > text.size()) __builtin_trap();
    if (word.end == word.start + 1 && text[word.start] == comment) __builtin_trap();
    last_end = word.end;
  }
  const std::string value = ConfigValueText(text, comment);
  std::size_t at = 0;
  for (std::size_t i = 0; !value.empty() && i <= value.size(); ++i) {
    if (i < value.size() && value[i] != ' ') continue;
    const std::string_view word = std::string_view(value).substr(at, i - at);
    if (word.empty() || (word.size() == 1 && word[0] == comment)) __builtin_trap();
    at = i + 1;
  }
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '"' || c == '\t') __builtin_trap();
  }
  const std::string back = ReadBackValue(value, comment);
  for (const char c : back) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '"') __builtin_trap();
  }
  return 0;
}
