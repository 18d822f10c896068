// The area record of IMAIL.AR and IMAIL-AR.NEW, the two text conversions of
// its fields, and the record-file operations of the area pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "text/len_string.h"

namespace quilltag {

inline constexpr std::size_t kAreaRecordSize = 2228;
inline constexpr std::size_t kAreaTagOffset = 0;
inline constexpr std::size_t kAreaTagSize = 51;
inline constexpr std::size_t kAreaDescriptionOffset = 51;
inline constexpr std::size_t kAreaDescriptionSize = 61;
// The most characters written into the description field, before its zero.
inline constexpr std::size_t kAreaDescriptionMax = 60;
// Records read or written with one system call.
inline constexpr std::size_t kAreaRecordsPerBlock = 64;

struct AreaRecord {
  std::array<unsigned char, kAreaRecordSize> bytes{};
};

// The zero-terminated text at offset, at most 253 characters (a field
// without a zero runs on into the next one).
String255 AsciizToString(const AreaRecord& record, std::size_t offset);
// Text cut or filled with blanks to exactly width characters.
String255 FitToWidth(const String255& text, std::uint8_t width);

// The two files of the pass. When the new file is the area file itself (the
// same device and inode), the new records go to a file beside it that takes
// its place only once the pass is complete, so the file being read is never
// emptied and a failed run leaves it as it was.
//
// Records go through block buffers, so that a pass costs a few system calls
// per block instead of several per record.
struct AreaFiles {
  platform::File area;
  platform::File out;
  std::string temp_name;  // host name of the file that replaces the new one
  std::vector<unsigned char> in;
  std::size_t in_next = 0;
  std::size_t in_filled = 0;
  std::uint64_t consumed = 0;    // bytes of the area file handed out as records
  std::uint64_t known_size = 0;  // the area file's size when last asked
  std::vector<unsigned char> pending;  // records not yet written
  AreaFiles() = default;
  AreaFiles(const AreaFiles&) = delete;
  AreaFiles& operator=(const AreaFiles&) = delete;
  ~AreaFiles();
};

// Each operation ends the run as a runtime error when it fails.
void OpenAreaFile(AreaFiles& files, const String255& name);
void CreateNewAreaFile(AreaFiles& files, const String255& name);
bool AreaFileAtEnd(AreaFiles& files);
void ReadAreaRecord(AreaFiles& files, AreaRecord& record);
void WriteAreaRecord(AreaFiles& files, const AreaRecord& record);
// Writes out the records still held; the pass calls it before it reports
// that it is done.
void FlushNewAreaFile(AreaFiles& files);
void CloseAreaFiles(AreaFiles& files, const String255& new_name);

}  // namespace quilltag
