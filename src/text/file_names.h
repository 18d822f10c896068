// File-name helpers: whether a name is an existing file, and a directory
// name made into a prefix for a file name.
#pragma once

#include "text/len_string.h"

namespace quilltag {

// True for an existing file that is not a directory; a drive root such as
// C:\ is never one.
bool FileExists(const NameString& name);
// Slashes become backslashes and one backslash ends the name, except for an
// empty name or a bare drive (C:).
NameString AddBackslash(const NameString& name);
// The drive and directories of a file name, up to its last backslash,
// slash or drive colon; empty for a bare name. Another file's name put
// behind it names a file beside that one.
NameString DirectoryPrefix(const NameString& name);

}  // namespace quilltag
