// The archive reader over any bytes: it never reads outside them, never
// gives a member more than the size its entry gives (at most 16 MiB), never
// lists members that together unpack to more than 64 MiB, and gives either
// a reason or the members, each either unpacked or refused. Members are
// unpacked one at a time, so what the reader holds is the archive and one
// member.
#include <cstdint>
#include <vector>

#include "lists/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quilltag;
  // Most inputs are made to begin as an archive does, so the fuzzer spends
  // its time inside the directory rather than at the first four bytes.
  std::vector<unsigned char> bytes = {'P', 'K', 3, 4};
  bytes.insert(bytes.end(), data, data + size);
  if (!IsZipArchive(bytes)) return 0;
  const ZipListing listing = ListNaMembers(bytes);
  if (!listing.refusal.empty() && !listing.members.empty()) __builtin_trap();
  std::size_t unpacked = 0;
  for (const ZipEntry& entry : listing.members) {
    if (entry.name.size() < 3) __builtin_trap();
    const ZipMember member = UnpackMember(bytes, entry);
    if (member.bytes.size() > kMostMemberBytes) __builtin_trap();
    if (!member.refusal.empty() && !member.bytes.empty()) __builtin_trap();
    unpacked += member.bytes.size();
    // The archive and the member held: the most the reader holds at once.
    if (bytes.size() + member.bytes.size() > kMostArchiveBytes + kMostMemberBytes) __builtin_trap();
  }
  if (unpacked > kMostArchiveBytes) __builtin_trap();
  return 0;
}
