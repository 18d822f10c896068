// QUILLTAG with the test seam set as the first argument says, for tests that
// must run the program itself (on a real console): "refuse-memory" makes
// every heap allocation fail, so the run ends on the fatal-error screen. The
// other arguments are QUILLTAG's own.
#include <cstring>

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
  return quilltag::RunQuilltag(words);
}
