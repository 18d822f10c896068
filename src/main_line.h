// The main line of a run: banner, switches, area file, lists, area pass,
// totals, exit code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime.h"
#include "run/fatal_errors.h"  // the exit codes of the run's own stops

namespace quilltag {


void MainLine();

// One whole run on the given arguments (the words after the program name,
// or the raw tail as one string), through the exit hook; gives the exit code.
int RunQuilltag(const std::vector<std::string>& args);
int RunQuilltag(const std::vector<platform::ProgramWord>& words);

// The switch names a file name whole must not begin with, and those whose
// value is a file name, for the host's reading of the command line.
inline const std::vector<std::string_view> kSwitchNames = {"IA", "NA", "CP", "LOG", "FC", "CM", "MX", "FORCED",
                                                           "UPDATE", "PREVIEW", "DASH", "?"};
inline const std::vector<std::string_view> kPathSwitchNames = {"IA", "LOG", "FC", "CM", "MX"};

}  // namespace quilltag
