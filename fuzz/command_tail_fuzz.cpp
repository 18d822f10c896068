// The command tail and its switch operations over any bytes, in the order
// the main line asks for them.
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/command_tail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  // A zero byte separates arguments, as the host's argument vector does.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  InitCommandTail(args);
  const std::size_t before = CommandTail.Text().size();
  (void)NamedSwitch("FORCED");
  (void)LetterSwitch('?');
  (void)SwitchValue("NA", "FIDONET.NA");
  (void)SwitchValue("IA", "IMAIL.AR");
  StripLetterSwitches();
  // The tail only ever shrinks, and no "/" is left but a last one.
  const std::string& tail = CommandTail.Text();
  if (tail.size() > before) __builtin_trap();
  const std::size_t slash = tail.find('/');
  if (slash != std::string::npos && slash + 1 != tail.size()) __builtin_trap();
  const std::uint32_t count = TailParamCount();
  std::size_t total = 0;
  for (std::uint32_t i = 1; i <= count + 1; ++i) total += TailParamStr(i).Length();
  if (total > tail.size()) __builtin_trap();
  return 0;
}
