// The archive reader over any bytes: it never reads outside them, never
// gives more than 16 MiB of a member, and gives either a reason or the
// members, each either unpacked or refused.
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
  const ZipListing listing = ReadNaMembers(bytes);
  if (!listing.refusal.empty() && !listing.members.empty()) __builtin_trap();
  for (const ZipMember& member : listing.members) {
    if (member.bytes.size() > kMostMemberBytes) __builtin_trap();
    if (!member.refusal.empty() && !member.bytes.empty()) __builtin_trap();
    if (member.name.size() < 3) __builtin_trap();
  }
  return 0;
}
