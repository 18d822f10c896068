// QUILLTAG: fills in the area descriptions of IMAIL.AR from echo lists,
// writing the result to IMAIL-AR.NEW.
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "main_line.h"

int main(int argc, char** argv) {
  quilltag::platform::InstallBreakHandler();
  quilltag::platform::SetProgramPath(argc > 0 ? argv[0] : "");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return quilltag::RunQuilltag(args);
}
