// A ZIP archive named as a list, as networks ship their lists in an info
// pack: its central directory read from the archive's bytes, and each
// member whose name ends in .NA unpacked (stored, or deflated through zlib)
// or refused with the reason. What an archive may cost is bounded by the
// job, not by what the archive says: the archive itself, its lists together
// and each list have a most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quilltag {

// The most a member may hold unpacked.
inline constexpr std::size_t kMostMemberBytes = std::size_t{16} << 20;
// The most an archive may hold, and its .NA members together unpacked.
inline constexpr std::size_t kMostArchiveBytes = std::size_t{64} << 20;

// True when the bytes begin with a local header's signature and hold an
// end-of-central-directory record: anything else is a text list.
bool IsZipArchive(const std::vector<unsigned char>& bytes);
// True when the bytes begin with a whole local header (its signature, and
// its name within the bytes) but hold no end record: an archive cut short.
bool IsTruncatedZip(const std::vector<unsigned char>& bytes);

// A .NA member as the central directory gives it.
struct ZipEntry {
  std::string name;      // as the archive names it, folders and all
  std::size_t central = 0;  // where its central-directory entry stands
};

struct ZipListing {
  std::string refusal;  // why the archive as a whole is not read; empty when it is
  std::string warning;  // what the sysop is told while the archive is read on
  std::vector<ZipEntry> members;  // the .NA members, in central-directory order
};

// The .NA members of an archive (IsZipArchive holds), none unpacked yet.
ZipListing ListNaMembers(const std::vector<unsigned char>& bytes);

struct ZipMember {
  std::vector<unsigned char> bytes;  // unpacked, when it is not refused
  std::string refusal;  // why it is not read; empty when it is
};

// One member unpacked, never to more than the size the central directory
// gives it; `progress`, when given, is called at every MiB unpacked.
ZipMember UnpackMember(const std::vector<unsigned char>& bytes, const ZipEntry& entry, void (*progress)() = nullptr);

}  // namespace quilltag
