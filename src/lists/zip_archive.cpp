// The ZIP container, read from the archive's bytes: the end record, the
// central directory, the local headers. zlib inflates and checks the CRC.
#include "lists/zip_archive.h"

#include <zlib.h>

#include <algorithm>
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

// Ends zlib's work on a stream however the inflate ends.
struct InflateGuard {
  z_stream* z;
  ~InflateGuard() { inflateEnd(z); }
};

constexpr std::size_t kProgressStep = std::size_t{1} << 20;

// Inflates raw deflate data into exactly `size` bytes; more data, or less,
// is damage. The reason when it cannot.
std::string Inflate(const unsigned char* data, std::size_t packed, std::size_t size, std::vector<unsigned char>& out,
                    void (*progress)()) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "zlib cannot start";
  const InflateGuard guard{&z};
  out.resize(size);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(packed);
  std::size_t done = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const std::size_t step = std::min(size - done, kProgressStep);
    unsigned char probe = 0;
    // With the given size filled, a byte more that comes is damage.
    z.next_out = step > 0 ? out.data() + done : &probe;
    z.avail_out = static_cast<uInt>(step > 0 ? step : 1);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) return "its deflated data is damaged";
    const std::size_t got = (step > 0 ? step : 1) - z.avail_out;
    if (step == 0 && got > 0) return "its deflated data is damaged";
    done += got;
    if (rc == Z_OK && got == 0 && z.avail_in == 0) return "its deflated data ends early";
    if (progress != nullptr && got > 0) progress();
  }
  if (done != size) return "its deflated data is damaged";
  return "";
}

// Where a member's data begins, behind its local header (which stands
// whole at `local`).
std::size_t DataStart(const std::vector<unsigned char>& b, std::size_t local) {
  return local + kLocalSize + U16(b, local + 26) + U16(b, local + 28);
}

// The bytes of the archive that the entry at `at` takes: its local header
// and its data. Nothing when its local header is not there.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
};
Span SpanOf(const std::vector<unsigned char>& b, std::size_t at) {
  const std::size_t local = U32(b, at + 42);
  if (!Fits(b, local, kLocalSize) || U32(b, local) != kLocalSignature) return Span{local, local + kLocalSize};
  return Span{local, DataStart(b, local) + U32(b, at + 20)};
}

}  // namespace

bool IsZipArchive(const std::vector<unsigned char>& bytes) {
  return Fits(bytes, 0, 4) && U32(bytes, 0) == kLocalSignature && FindEnd(bytes) != std::string::npos;
}

bool IsTruncatedZip(const std::vector<unsigned char>& bytes) {
  if (!Fits(bytes, 0, kLocalSize) || U32(bytes, 0) != kLocalSignature) return false;
  const std::size_t name_length = U16(bytes, 26);
  return name_length > 0 && Fits(bytes, kLocalSize, name_length + U16(bytes, 28)) &&
         FindEnd(bytes) == std::string::npos;
}

ZipListing ListNaMembers(const std::vector<unsigned char>& b) {
  // The archive as a whole is not read: no member of it.
  const auto refused = [](std::string reason) { return ZipListing{std::move(reason), {}, {}}; };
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
  // The directory is walked to its recorded size: its 16-bit count of
  // entries wraps in an archive of more.
  ZipListing listing;
  std::vector<Span> spans;
  std::uint64_t lists_size = 0;
  std::size_t found = 0;
  const std::size_t directory_end = directory + directory_size;
  for (std::size_t at = directory; at < directory_end; ++found) {
    if (!Fits(b, at, kCentralSize) || U32(b, at) != kCentralSignature) {
      return refused("its central directory is damaged");
    }
    const std::size_t name_length = U16(b, at + 28);
    const std::size_t record = kCentralSize + name_length + U16(b, at + 30) + U16(b, at + 32);
    if (!Fits(b, at, record) || at + record > directory_end) {
      return refused("its central directory is damaged");
    }
    if (U32(b, at + 20) == kZip64Mark32 || U32(b, at + 24) == kZip64Mark32 || U32(b, at + 42) == kZip64Mark32) {
      return refused(zip64);
    }
    const Span span = SpanOf(b, at);
    if (span.to > directory) return refused("its members point outside its data");
    spans.push_back(span);
    std::string name(reinterpret_cast<const char*>(b.data() + at + kCentralSize), name_length);
    if (EndsInNa(name)) {
      lists_size += U32(b, at + 24);
      listing.members.push_back(ZipEntry{std::move(name), at});
    }
    at += record;
  }
  if (found != entries) {
    if ((found & 0xFFFF) != entries) return refused("its central directory is damaged");
    listing.warning = "it holds " + std::to_string(found) + " entries, more than its count of " +
                      std::to_string(entries) + " says; all of them are read";
  }
  // Entries that share bytes make one member's data count many times.
  std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.from < y.from; });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].from < spans[i - 1].to) return refused("its members overlap");
  }
  if (lists_size > kMostArchiveBytes) return refused("its lists unpack to more than 64 MiB");
  return listing;
}

ZipMember UnpackMember(const std::vector<unsigned char>& b, const ZipEntry& entry, void (*progress)()) {
  ZipMember member;
  const std::size_t at = entry.central;
  const std::uint16_t flags = U16(b, at + 8);
  const std::uint16_t method = U16(b, at + 10);
  const std::uint32_t crc = U32(b, at + 16);
  const std::uint32_t packed = U32(b, at + 20);
  const std::uint32_t size = U32(b, at + 24);
  const std::size_t local = U32(b, at + 42);
  const auto refuse = [&member](std::string why) {
    member.bytes.clear();
    member.bytes.shrink_to_fit();
    member.refusal = std::move(why);
    return std::move(member);
  };
  if ((flags & kEncrypted) != 0) return refuse("it is encrypted");
  if (method != kStored && method != kDeflated) {
    return refuse("it is packed with " + MethodName(method) + ", which QUILLTAG does not read");
  }
  if (!Fits(b, local, kLocalSize) || U32(b, local) != kLocalSignature) return refuse("its local header is missing");
  const std::size_t data = DataStart(b, local);
  if (!Fits(b, data, packed)) return refuse("the archive is truncated");
  if (size > kMostMemberBytes) return refuse("it is larger than 16 MiB unpacked");
  if (method == kStored) {
    if (packed != size) return refuse("its sizes do not agree");
    member.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(data),
                        b.begin() + static_cast<std::ptrdiff_t>(data + packed));
  } else if (std::string why = Inflate(b.data() + data, packed, size, member.bytes, progress); !why.empty()) {
    return refuse(std::move(why));
  }
  const uLong check = crc32(crc32(0L, Z_NULL, 0), member.bytes.data(), static_cast<uInt>(member.bytes.size()));
  if (check != crc) return refuse("its CRC does not match");
  return member;
}

}  // namespace quilltag
