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
  constexpr std::string_view kWait = "lock-wait-ms=";
  if (!words.empty() && words[0].text.rfind(kWait, 0) == 0) {
    quilltag::platform::Seam().lock_wait_ms = static_cast<std::uint32_t>(std::stoul(words[0].text.substr(kWait.size())));
    words.erase(words.begin());
  }
  return quilltag::RunQuilltag(words);
}
