// The IMAIL version of an area file.
#include "areas/imail_version.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "run/fatal_errors.h"
#include "run/screen.h"
#include "text/file_names.h"

namespace quilltag {

ImailCheck ImailVersionBeside(const NameString& area_file_name) {
  NameString name = DirectoryPrefix(area_file_name);
  name.Append("IMAIL.CF");
  if (!platform::IsExistingName(name.View())) return {};
  const std::string shown = platform::ShownName(name.View());
  // An IMAIL.CF that is there but says nothing is no leave to go on: the
  // area file may be of another IMAIL.
  if (!FileExists(name)) return {std::nullopt, shown + " is not a file"};
  // Held by another program (IMAIL itself, on Windows) it is waited for, as
  // the area file is; still held then, it cannot tell.
  platform::File file;
  std::uint32_t waited_ms = 0;
  if (const platform::IoStatus opened =
          platform::OpenLockedForReading(name.View(), platform::AreaLock::kShared, file, waited_ms);
      opened.Failed()) {
    CheckBreak();
    return {std::nullopt, "cannot read " + shown + ": " + ReasonForFailure(opened)};
  }
  unsigned char bytes[4] = {};
  std::size_t got = 0;
  const platform::IoStatus read = platform::ReadBytes(file, bytes, sizeof bytes, got);
  (void)platform::CloseFile(file);  // only read
  if (read.Failed()) {
    CheckBreak();
    return {std::nullopt, "cannot read " + shown + ": " + ReasonForFailure(read)};
  }
  if (got < sizeof bytes) return {std::nullopt, shown + " is shorter than its version field"};
  return {ImailVersion{bytes[0], bytes[1], bytes[2], bytes[3]}, {}};
}

}  // namespace quilltag
