// File-name helpers: whether a name is an existing file, and a directory
// name made into a prefix for a file name.
#pragma once

#include "text/len_string.h"

namespace quilltag {

// True for an existing file that is not a directory; a drive root such as
// C:\ is never one.
bool FileExists(const String255& name);
// Slashes become backslashes and one backslash ends the name, except for an
// empty name or a bare drive (C:).
String255 AddBackslash(const String255& name);

}  // namespace quilltag
