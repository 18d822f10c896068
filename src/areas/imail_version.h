// Which IMAIL the area file belongs to: IMAIL.CF beside it names IMAIL's
// version and the version of its record structures. The area record this
// program reads is that of structure 5 (IMAIL 1.70 to 1.84); the areas of
// another structure have other fields and another size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text/len_string.h"

namespace quilltag {

struct ImailVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t structure_major = 0;
  std::uint8_t structure_minor = 0;
};

inline constexpr std::uint8_t kAreaStructure = 5;

// What the IMAIL.CF beside the area file says: its version, or nothing when
// there is none; or why it cannot be told (IMAIL.CF is there but is a
// folder, cannot be read, or is shorter than its version field).
struct ImailCheck {
  std::optional<ImailVersion> version;
  std::string unreadable;
};
ImailCheck ImailVersionBeside(const NameString& area_file_name);

}  // namespace quilltag
