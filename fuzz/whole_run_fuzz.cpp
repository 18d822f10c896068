// A whole run in this process over a list and an area file cut from one
// input: the first byte picks the switches and whether the area file is
// IMAIL-AR.NEW itself or is updated in place, the next two the length of
// the list.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "main_line.h"
#include "platform/console.h"
#include "platform/test_seam.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  if (size < 3) return 0;
  qt_fuzz::EnterScratchFolder();
  const std::uint8_t flags = data[0];
  std::size_t list_size = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
  data += 3;
  size -= 3;
  if (list_size > size) list_size = size;
  const bool same_file = (flags & 6) == 2;
  const bool update = (flags & 6) == 6;
  std::remove("IMAIL-AR.NEW");
  std::remove("IMAIL.BAK");
  qt_fuzz::WriteFile("LIST.NA", data, list_size);
  qt_fuzz::WriteFile(same_file ? "IMAIL-AR.NEW" : "IMAIL.AR", data + list_size, size - list_size);

  std::vector<std::string> args = {"LIST.NA", same_file ? "/IA:IMAIL-AR.NEW" : "/IA:IMAIL.AR"};
  if (flags & 1) args.push_back("/FORCED");
  if (flags & 4) args.push_back("LIST.NA");
  if (update) args.push_back("/UPDATE");
  if (flags & 8) args.push_back("MISSING.NA");
  // Now and then one file operation fails, so the failure paths run too.
  if (flags & 0x10) {
    platform::Seam().file_fault = platform::FileFault{
        static_cast<platform::FileOp>((flags >> 5) % platform::kFileOpCount), 1u + (flags >> 5), 5, false};
  }
  platform::Seam().console = &qt_fuzz::FuzzConsole();
  const int code = RunQuilltag(args);
  platform::ResetSeam();
  // The codes a run can end with; 12 where a look at the area file's name
  // was made to fail, 15 where a look at the list's was, with /UPDATE.
  switch (code) {
    case 0: case 5: case 12: case 14: case 15: case 20: case 100: case 101: case 162: break;
    default: __builtin_trap();
  }
  return 0;
}
