// The files of a configuration that includes others, read as a tosser
// reads them: each opened under its lock, refused when it is no file of its
// own, read whole under a bound, read once however often it is reached, and
// left as it is when another user's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fill/edited_files.h"
#include "platform/files.h"

namespace quilltag {

// Where an include line stands, and what its path was made of.
struct IncludeSite {
  std::string where;  // "<file>:<line>"
  std::string line;   // the include statement as written
  std::vector<std::string> unset;  // names its path used that were not set
};

class IncludedFiles {
 public:
  // The files read go into `files`, the top file first; `top` is the top
  // file, open under its lock.
  IncludedFiles(std::vector<ConfigFile>& files, platform::File& top) : files_(files), top_(top) {}
  // Opens the file (the top file through `top`, when site is nullptr) and
  // reads it whole: its index in the files, while its lines are read, until
  // Done. Nothing when it was read before (the log says so). Ends the run
  // with 12 when it is missing, a folder, no file of its own or too large,
  // or is being read already (a configuration that includes itself).
  std::optional<std::size_t> Read(const std::string& name, const IncludeSite* site);
  // The file Read gave last is read to its end.
  void Done();
  // Closes the included files once the reading is over.
  void CloseAll(std::string_view top_name);

 private:
  struct OpenFile {
    const platform::File* file;
    std::string name;
    std::size_t index;  // in files_
  };
  std::vector<ConfigFile>& files_;
  platform::File& top_;
  std::vector<OpenFile> being_read_;
  // Every file read, held open until the reading ends: a file reached again
  // (both branches of an if, another path, a link) is told by the file.
  std::vector<OpenFile> read_before_;
  std::vector<std::unique_ptr<platform::File>> held_;
};

}  // namespace quilltag
