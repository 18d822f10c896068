// Maximus' texts over any bytes. A Desc written as the run writes it is read
// back by SILT's rule as exactly its text. A description written as a TOML
// basic string, or as a literal one where it may be, is read by toml++ as
// exactly its text. In any TOML document toml++ reads, every top-level
// string value stands where its line and column say: a one-line one
// replaced there by another string gives a document whose value is that
// string, and every other value the same.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "areas/maximus_text.h"
#include "text/code_page_text.h"

namespace {

// The value of key `key` in a document of one line, as toml++ reads it.
std::string ReadBack(const std::string& value) {
  const std::string doc = "description = " + value + "\n";
  toml::parse_result parsed = toml::parse(std::string_view(doc), std::string_view("fuzz"));
  if (!parsed) __builtin_trap();
  const toml::node* node = parsed.table().get("description");
  if (node == nullptr || !node->is_string()) __builtin_trap();
  return node->as_string()->get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  bool cut = false;
  const std::string desc = CtlText(input, cut);
  if (desc.size() > kCtlDescriptionMax || desc.find_first_of("%;") != std::string::npos) __builtin_trap();
  if (!desc.empty()) {
    const std::string written = "  Desc\t" + desc;
    const CtlLine line = ReadCtlLine(written);
    if (line.keyword != "Desc" || line.value != desc) __builtin_trap();
  }

  Utf8Scan scan;
  scan.Feed(data, size);
  const bool utf8 = scan.IsUtf8WithHighBytes() || std::all_of(input.begin(), input.end(), [](char c) {
                      return static_cast<unsigned char>(c) < 0x80;
                    });
  if (utf8) {
    const std::string text = TomlText(input, cut);
    if (ReadBack(BasicString(text)) != text) __builtin_trap();
    if (text.find('\'') == std::string::npos && ReadBack("'" + text + "'") != text) __builtin_trap();
  }

  // As the run reads an areas.toml: toml++ reads the stand-ins of the
  // characters beyond ASCII, which must all stand in strings and comments,
  // and each string is read alone from the text's own bytes.
  std::size_t invalid = 0;
  const std::string ascii = AsciiStandIns(input, invalid);
  if (invalid < input.size()) return 0;
  toml::parse_result parsed = toml::parse(std::string_view(ascii), std::string_view("fuzz"));
  if (!parsed || NonAsciiOutsideStrings(input) < input.size()) return 0;
  const std::vector<std::size_t> starts = LineStarts(input);
  for (const auto& [key, node] : parsed.table()) {
    if (!node.is_string()) continue;
    const std::size_t at = ByteAt(input, starts, node.source().begin.line, node.source().begin.column);
    const StringToken token = TokenAt(input, at);
    if (!token.basic && !token.literal) continue;
    // Read alone, the token gives the value toml++ gave its stand-ins (an
    // escape may give a character beyond ASCII in both).
    const std::string alone = ReadBack(std::string(input.substr(at, token.end - at)));
    std::size_t ignored = 0;
    if (AsciiStandIns(alone, ignored) != AsciiStandIns(node.as_string()->get(), ignored)) __builtin_trap();
    // Replaced there by another string, the document gives that string.
    const std::string edited =
        std::string(input.substr(0, at)) + BasicString("QT \"x\"") + std::string(input.substr(token.end));
    const std::string edited_ascii = AsciiStandIns(edited, invalid);
    if (invalid < edited.size()) __builtin_trap();
    toml::parse_result again = toml::parse(std::string_view(edited_ascii), std::string_view("fuzz"));
    if (!again) __builtin_trap();
    const toml::node* value = again.table().get(key.str());
    if (value == nullptr || !value->is_string() || value->as_string()->get() != "QT \"x\"") __builtin_trap();
    if (again.table().size() != parsed.table().size()) __builtin_trap();
  }
  return 0;
}
