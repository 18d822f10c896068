// Husky's fidoconfig as a home of area descriptions: the configuration and
// the files it includes, read as fidoconfig reads them, and the -d value of
// each EchoArea filled as an IMAIL area's description is, every other byte
// of every file kept as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fill/area_file_kind.h"
#include "fill/edited_files.h"
#include "platform/files.h"

namespace quilltag {

// One EchoArea statement, as the reading found it.
struct HuskyArea {
  std::size_t file = 0;  // index of its file
  int line = 0;          // where its statement begins
  std::string tag;       // quotes taken off
  // As fidoconfig reads it: the area's own last -d, else the defaults'.
  std::optional<std::string> description;
  bool own = false;  // the description is the area's own -d
  char comment = '#';
  // The comment characters of branches, and "#" and ";", where the one in
  // force depends on a branch: a word of the description that is one of
  // them is left out.
  std::string left_out;
  // Why the statement is left as it is; nullptr when it may be filled.
  const char* left = nullptr;
  // The bytes of the file its -d value stands in; where " -d" is added
  // when it has none (length 0).
  std::size_t at = 0;
  std::size_t length = 0;
};

// The configuration, read, and what the run made of it.
struct HuskyConfig {
  std::vector<ConfigFile> files;  // the top file first
  std::vector<HuskyArea> areas;
  platform::File top;  // held under its lock to the end of the run
  ListText list_text = ListText::kAsTheyCome;  // how the lists' text comes into it
  std::uint32_t filled = 0;
  bool replaced = false;
};

// Opens the configuration that choices.file names under its lock
// (exclusive with /UPDATE), reads it and every file it includes. Ends the run
// with 12 when an included file is missing or includes a file being read.
std::unique_ptr<HuskyConfig> ReadFidoConfig(const RunChoices& choices);

// The configuration choices.file names, as a file the run fills: without
// /UPDATE or /PREVIEW, "<file>.new" is written beside each file that
// changes. Ends the run with 5 when a file changed while the run read it.
std::unique_ptr<AreaFileKind> MakeFidoConfig(const RunChoices& choices);

}  // namespace quilltag
