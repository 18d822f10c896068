// crashmail.prefs over any bytes: every area the reader gives stands where
// its spot says, in the file; and with every area given a description at its
// spot, as the run writes it, the file read again gives each area, in the
// same order and with the same tag, exactly the text written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/crashmail_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  if (size == 0) return 0;
  // The first byte picks the description; the rest is the file.
  const std::string_view descriptions[] = {"Plain text", "Say \"hi\" \\ there", "",
                                           std::string_view("\x01tab\there", 9),
                                           "A description that is longer than seventy-nine bytes, and so it is cut "
                                           "by CrashMail, here"};
  const std::string_view description = descriptions[data[0] % 5];
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  bool cut = false;
  const std::string text = PrefsText(description, cut);
  if (text.size() > kCrashMailDescriptionMax) __builtin_trap();
  const std::string escaped = Escaped(text);
  std::string written;
  std::vector<std::string> tags;
  std::size_t from = 0;
  PrefsReader reader(file);
  PrefsArea area;
  while (reader.Next(area)) {
    if (area.at < from || area.at + area.length > file.size()) __builtin_trap();
    // An area the run leaves as it is gets no edit.
    tags.push_back(area.left == nullptr ? area.tag : std::string());
    if (area.left != nullptr) continue;
    written.append(file, from, area.at - from);
    switch (area.spot) {
      case PrefsArea::Spot::kValue:
        written += "\"" + escaped + "\"";
        break;
      case PrefsArea::Spot::kBehindKeyword:
        written += " \"" + escaped + "\"";
        break;
      case PrefsArea::Spot::kNewLine:
        written += area.line_end_first ? std::string(area.line_end) + "DESCRIPTION \"" + escaped + "\""
                                       : "DESCRIPTION \"" + escaped + "\"" + std::string(area.line_end);
        break;
    }
    from = area.at + area.length;
  }
  written.append(file, from, std::string::npos);
  PrefsReader again(written);
  std::size_t i = 0;
  while (again.Next(area)) {
    if (i >= tags.size()) __builtin_trap();
    // Only the areas the run fills are held to the text.
    if (!tags[i].empty() && (area.tag != tags[i] || area.description != text)) __builtin_trap();
    ++i;
  }
  if (i != tags.size()) __builtin_trap();
  return 0;
}
