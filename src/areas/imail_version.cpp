// The IMAIL version of an area file.
#include "areas/imail_version.h"

#include "platform/files.h"
#include "text/file_names.h"

namespace quilltag {

std::optional<ImailVersion> ImailVersionBeside(const String255& area_file_name) {
  String255 name = DirectoryPrefix(area_file_name);
  name.Append("IMAIL.CF");
  if (!FileExists(name)) return std::nullopt;
  platform::File file;
  if (platform::OpenForReading(name.View(), file).Failed()) return std::nullopt;
  unsigned char bytes[4] = {};
  std::size_t got = 0;
  const bool read = !platform::ReadBytes(file, bytes, sizeof bytes, got).Failed() && got == sizeof bytes;
  (void)platform::CloseFile(file);  // only read, and read whole or not used
  if (!read) return std::nullopt;
  return ImailVersion{bytes[0], bytes[1], bytes[2], bytes[3]};
}

}  // namespace quilltag
