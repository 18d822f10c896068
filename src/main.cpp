// QUILLTAG: fills in the area descriptions of IMAIL.AR from echo lists,
// writing the result to IMAIL-AR.NEW.
#include "main_line.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  quilltag::platform::InstallBreakHandler();
  quilltag::platform::SetProgramPath(argc > 0 ? argv[0] : "");
  return quilltag::RunQuilltag(
      quilltag::platform::ProgramWords(argc, argv, quilltag::kSwitchNames, quilltag::kPathSwitchNames));
}
