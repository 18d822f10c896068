// File-name helpers.
#include "text/file_names.h"

#include "platform/files.h"

namespace quilltag {

// Works on the characters of a name alone, except that FileExists asks the platform once a drive
// root is ruled out.
bool FileExists(const NameString& name) {
  if (name.Length() == 3 && name.At(1) == ':' && name.At(2) == '\\') return false;
  return platform::IsExistingFile(name.View());
}

NameString AddBackslash(const NameString& name) {
  NameString copy = name;
  for (std::size_t i = 0; i < copy.Length(); ++i) {
    if (copy.At(i) == '/') copy.Set(i, '\\');
  }
  if (copy.Empty()) return copy;
  // A backslash here would turn the drive's current directory into its root.
  if (copy.Length() == 2 && copy.At(1) == ':') return copy;
  if (copy.At(copy.Length() - 1) == '\\') return copy;
  copy.Append('\\');  // a name of 255 characters has no room and stays as it is
  return copy;
}

NameString DirectoryPrefix(const NameString& name) {
  // Stops just behind the last separator: C:\MAIL\IMAIL.AR gives C:\MAIL\, and C:IMAIL.AR gives
  // C:.
  std::size_t end = name.Length();
  while (end > 0 && name.At(end - 1) != '\\' && name.At(end - 1) != '/' && name.At(end - 1) != ':') --end;
  NameString prefix = name;
  prefix.Truncate(end);
  return prefix;
}

}  // namespace quilltag
