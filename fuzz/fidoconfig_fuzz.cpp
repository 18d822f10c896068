// The fidoconfig text helpers over any bytes: the words of a line stand in
// order inside it and none is a lone comment character; an expanded
// statement's characters each come from the bytes of the line, in order; a
// description written where the comment character depends on a branch holds
// no lone word of any branch's; a description's
// -d text holds no control byte, no double quote, no run of blanks and no
// lone comment character, and reads back as the description made plain.
#include <cstdint>
#include <optional>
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
  // A statement expanded from any bytes: every character's origin lies in
  // the line, in order, and an escape or a value stands for a [NAME] there.
  const Statement statement = ExpandStatement(text, comment, [](const std::string& name) -> std::optional<std::string> {
    if (name.size() == 1) return std::nullopt;
    if (name.size() % 3 == 0) return std::string("a b");
    return name.empty() ? std::optional<std::string>() : std::optional<std::string>(std::string());
  });
  std::uint32_t last_start = 0;
  for (std::size_t i = 0; i < statement.text.size(); ++i) {
    const CharOrigin o = statement.At(i);
    if (o.start < last_start || o.end <= o.start || o.end > text.size()) __builtin_trap();
    if (o.source != Source::kLiteral && text[o.start] != '[') __builtin_trap();
    if (o.source == Source::kLiteral && statement.text[i] != text[o.start]) __builtin_trap();
    last_start = o.start;
  }
  for (const ConfigWord& word : ConfigWords(statement, comment)) {
    if (word.end <= word.start || word.end > statement.text.size()) __builtin_trap();
  }
  // A description written where the comment character depends on a
  // branch holds no word that is any of them.
  const std::string branches = std::string("!$%") + "#;";
  const std::string guarded = ConfigValueText(text, comment, branches);
  std::size_t from = 0;
  for (std::size_t i = 0; i <= guarded.size(); ++i) {
    if (i < guarded.size() && guarded[i] != ' ') continue;
    const std::string_view word = std::string_view(guarded).substr(from, i - from);
    if (word.size() == 1 && branches.find(word[0]) != std::string::npos) __builtin_trap();
    from = i + 1;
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
  (void)ContinuesInNext(text);
  for (const char c : back) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '"') __builtin_trap();
  }
  return 0;
}
