// POSIX: a file name goes to the screen as it stands; its bytes are shown
// as glyphs like a list's.
#include "platform/glyphs.h"

namespace quilltag::platform {

std::string NameForScreen(std::string_view name) { return std::string(name); }

}  // namespace quilltag::platform
