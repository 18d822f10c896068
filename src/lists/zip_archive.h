// A ZIP archive named as a list, as networks ship their lists in an info
// pack: its central directory read from the archive's bytes, and each
// member whose name ends in .NA unpacked (stored, or deflated through zlib)
// or refused with the reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quilltag {

// The most a member may hold unpacked; inflating stops there.
inline constexpr std::size_t kMostMemberBytes = std::size_t{16} << 20;

// True when the bytes begin with a local header's signature and hold an
// end-of-central-directory record: anything else is a text list.
bool IsZipArchive(const std::vector<unsigned char>& bytes);

struct ZipMember {
  std::string name;  // as the archive names it, folders and all
  std::vector<unsigned char> bytes;  // unpacked, when it is not refused
  std::string refusal;  // why it is not read; empty when it is
};

struct ZipListing {
  std::string refusal;  // why the archive as a whole is not read; empty when it is
  std::vector<ZipMember> members;  // the .NA members, in central-directory order
};

// The .NA members of an archive (IsZipArchive holds).
ZipListing ReadNaMembers(const std::vector<unsigned char>& bytes);

}  // namespace quilltag
