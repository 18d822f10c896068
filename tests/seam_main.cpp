// QUILLTAG with the test seam set as the first argument says, for tests that
// must run the program itself (on a real console): "refuse-memory" makes
// every heap allocation fail, so the run ends on the fatal-error screen;
// "lock-wait-ms=N" makes a run wait N ms, not a minute, for a lock or a file
// another holds. The other arguments are QUILLTAG's own.
#include <cstring>
#include <string>
#include <string_view>

#include "main_line.h"
#include "platform/runtime.h"
#include "platform/test_seam.h"

int main(int argc, char** argv) {
  quilltag::platform::InstallBreakHandler();
  quilltag::platform::SetProgramPath(argc > 0 ? argv[0] : "");
  std::vector<quilltag::platform::ProgramWord> words =
      quilltag::platform::ProgramWords(argc, argv, quilltag::kSwitchNames, quilltag::kPathSwitchNames);
  if (!words.empty() && words[0].text.find("refuse-memory") != std::string::npos) {
    quilltag::platform::Seam().refuse_allocations = true;
    words[0].text.erase(0, words[0].text.find("refuse-memory") + std::strlen("refuse-memory"));
  }
  // On Windows the first word is the text typed up to the first name whole,
  // blanks and all: the setting is taken out of it where it stands.
  constexpr std::string_view kWait = "lock-wait-ms=";
  if (const std::size_t at = words.empty() ? std::string::npos : words[0].text.find(kWait); at != std::string::npos) {
    std::string& text = words[0].text;
    std::size_t end = at + kWait.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    quilltag::platform::Seam().lock_wait_ms =
        static_cast<std::uint32_t>(std::stoul(text.substr(at + kWait.size(), end - at - kWait.size())));
    text.erase(at, end - at);
  }
  return quilltag::RunQuilltag(words);
}
