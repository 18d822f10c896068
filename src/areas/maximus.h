// Maximus' message areas as a file a run fills: msgarea.ctl (and the files
// it includes), whose Desc lines SILT compiles, or Maximus 3's areas.toml,
// whose description values Maximus reads; every other byte kept.
#pragma once

#include <memory>

#include "fill/area_file_kind.h"

namespace quilltag {

// A name that ends in ".toml" (in any case) is an areas.toml, any other a
// msgarea.ctl.
std::unique_ptr<AreaFileKind> MakeMaximusFile(const RunChoices& choices);

// The two kinds, by name.
std::unique_ptr<AreaFileKind> MakeMaximusCtl(const RunChoices& choices);
std::unique_ptr<AreaFileKind> MakeMaximusToml(const RunChoices& choices);

}  // namespace quilltag
