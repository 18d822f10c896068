#include "areas/crashmail.h"
namespace quilltag {
std::unique_ptr<AreaFileKind> MakeCrashMailPrefs(const RunChoices& choices) { (void)choices; return nullptr; }
}
