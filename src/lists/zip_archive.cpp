// The ZIP container, read from the archive's bytes: the end record, the
// central directory, the local headers. zlib inflates and checks the CRC.
#include "lists/zip_archive.h"

#include <zlib.h>

#include <cstdint>

namespace quilltag {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLocatorSize = 20;
constexpr std::uint32_t kZip64Mark32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Mark16 = 0xFFFF;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncrypted = 0x0001;

// Little-endian fields at a place of the bytes; the caller has made sure
// that they are there.
std::uint16_t U16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) | (static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

bool Fits(const std::vector<unsigned char>& b, std::size_t at, std::size_t count) {
  return at <= b.size() && count <= b.size() - at;
}

// Where the end record stands: the last signature from which the record
// and its comment reach the end of the bytes; npos when there is none.
std::size_t FindEnd(const std::vector<unsigned char>& b) {
  if (b.size() < kEndSize) return std::string::npos;
  const std::size_t lowest = b.size() > kEndSize + 0xFFFF ? b.size() - kEndSize - 0xFFFF : 0;
  for (std::size_t at = b.size() - kEndSize + 1; at-- > lowest;) {
    if (U32(b, at) == kEndSignature && at + kEndSize + U16(b, at + 20) <= b.size()) return at;
  }
  return std::string::npos;
}

bool EndsInNa(const std::string& name) {
  if (name.size() < 3) return false;
  const std::string tail = name.substr(name.size() - 3);
  return tail[0] == '.' && (tail[1] == 'N' || tail[1] == 'n') && (tail[2] == 'A' || tail[2] == 'a');
}

std::string MethodName(std::uint16_t method) {
  switch (method) {
    case 1: return "shrink";
    case 6: return "implode";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    default: return "method " + std::to_string(method);
  }
}

// Inflates raw deflate data, at most kMostMemberBytes of it; the reason
// when it cannot.
std::string Inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "zlib cannot start";
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::string refusal;
  int rc = Z_OK;
  unsigned char chunk[1 << 15];
  while (rc != Z_STREAM_END) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      refusal = "its deflated data is damaged";
      break;
    }
    const std::size_t got = sizeof chunk - z.avail_out;
    if (out.size() + got > kMostMemberBytes) {
      refusal = "it is larger than 16 MiB unpacked";
      break;
    }
    out.insert(out.end(), chunk, chunk + got);
    if (rc == Z_OK && got == 0 && z.avail_in == 0) {
      refusal = "its deflated data ends early";
      break;
    }
  }
  inflateEnd(&z);
  if (!refusal.empty()) out.clear();
  return refusal;
}

// The member whose central-directory entry stands at `entry`.
ZipMember Unpack(const std::vector<unsigned char>& b, std::size_t entry, std::string name) {
  ZipMember member{std::move(name), {}, {}};
  const std::uint16_t flags = U16(b, entry + 8);
  const std::uint16_t method = U16(b, entry + 10);
  const std::uint32_t crc = U32(b, entry + 16);
  const std::uint32_t packed = U32(b, entry + 20);
  const std::size_t local = U32(b, entry + 42);
  if ((flags & kEncrypted) != 0) {
    member.refusal = "it is encrypted";
    return member;
  }
  if (method != kStored && method != kDeflated) {
    member.refusal = "it is packed with " + MethodName(method) + ", which QUILLTAG does not read";
    return member;
  }
  if (!Fits(b, local, kLocalSize) || U32(b, local) != kLocalSignature) {
    member.refusal = "its local header is missing";
    return member;
  }
  const std::size_t data = local + kLocalSize + U16(b, local + 26) + U16(b, local + 28);
  if (!Fits(b, data, packed)) {
    member.refusal = "the archive is truncated";
    return member;
  }
  if (method == kStored) {
    if (packed > kMostMemberBytes) {
      member.refusal = "it is larger than 16 MiB unpacked";
      return member;
    }
    member.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(data),
                        b.begin() + static_cast<std::ptrdiff_t>(data + packed));
  } else {
    member.refusal = Inflate(b.data() + data, packed, member.bytes);
    if (!member.refusal.empty()) return member;
  }
  const uLong check = crc32(crc32(0L, Z_NULL, 0), member.bytes.data(), static_cast<uInt>(member.bytes.size()));
  if (check != crc) {
    member.bytes.clear();
    member.refusal = "its CRC does not match";
  }
  return member;
}

}  // namespace

bool IsZipArchive(const std::vector<unsigned char>& bytes) {
  return Fits(bytes, 0, 4) && U32(bytes, 0) == kLocalSignature && FindEnd(bytes) != std::string::npos;
}

ZipListing ReadNaMembers(const std::vector<unsigned char>& b) {
  // The archive as a whole is not read: no member of it.
  const auto refused = [](std::string reason) { return ZipListing{std::move(reason), {}}; };
  const std::string zip64 = "it is a ZIP64 archive, which QUILLTAG does not read";
  const std::size_t end = FindEnd(b);
  if (end == std::string::npos) return refused("it has no central directory");
  const std::uint16_t entries = U16(b, end + 10);
  const std::uint32_t directory_size = U32(b, end + 12);
  const std::uint32_t directory = U32(b, end + 16);
  const bool locator = end >= kLocatorSize && U32(b, end - kLocatorSize) == kZip64LocatorSignature;
  if (locator || entries == kZip64Mark16 || directory_size == kZip64Mark32 || directory == kZip64Mark32) {
    return refused(zip64);
  }
  if (U16(b, end + 4) != 0 || U16(b, end + 6) != 0 || U16(b, end + 8) != entries) {
    return refused("it spans several disks");
  }
  if (!Fits(b, directory, directory_size) || directory + directory_size > end) {
    return refused("the archive is truncated");
  }
  ZipListing listing;
  std::size_t at = directory;
  for (std::uint16_t i = 0; i < entries; ++i) {
    if (!Fits(b, at, kCentralSize) || U32(b, at) != kCentralSignature) {
      return refused("its central directory is damaged");
    }
    const std::size_t name_length = U16(b, at + 28);
    const std::size_t record = kCentralSize + name_length + U16(b, at + 30) + U16(b, at + 32);
    if (!Fits(b, at, record) || at + record > directory + directory_size) {
      return refused("its central directory is damaged");
    }
    if (U32(b, at + 20) == kZip64Mark32 || U32(b, at + 24) == kZip64Mark32 || U32(b, at + 42) == kZip64Mark32) {
      return refused(zip64);
    }
    std::string name(reinterpret_cast<const char*>(b.data() + at + kCentralSize), name_length);
    if (EndsInNa(name)) listing.members.push_back(Unpack(b, at, std::move(name)));
    at += record;
  }
  return listing;
}

}  // namespace quilltag
