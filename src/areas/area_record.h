// The area record of IMAIL.AR and IMAIL-AR.NEW, the two text conversions of
// its fields, and the record-file operations of the area pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/locks.h"
#include "platform/replace.h"
#include "run/screen.h"
#include "text/len_string.h"

namespace quilltag {

inline constexpr std::size_t kAreaRecordSize = 2228;
inline constexpr std::size_t kAreaTagOffset = 0;
inline constexpr std::size_t kAreaTagSize = 51;
inline constexpr std::size_t kAreaDescriptionOffset = 51;
inline constexpr std::size_t kAreaDescriptionSize = 61;
// The most characters written into the description field, before its zero.
inline constexpr std::size_t kAreaDescriptionMax = 60;
// Records read or written with one system call: about 1 MiB, which the
// benchmark found fastest.
inline constexpr std::size_t kAreaRecordsPerBlock = 470;

struct AreaRecord {
  std::array<unsigned char, kAreaRecordSize> bytes{};
};
static_assert(sizeof(AreaRecord) == kAreaRecordSize, "records stand back to back in a block");

// The zero-terminated text at offset, at most 253 characters (a field
// without a zero runs on into the next one): where it stands in the record,
// and as a string.
std::string_view AsciizField(const AreaRecord& record, std::size_t offset);
String255 AsciizToString(const AreaRecord& record, std::size_t offset);

// The two files of the pass. When the new file is the area file itself (the
// same file on the host), or when the pass updates the area file in place
// (/UPDATE), the new records go to a file beside it that takes its place
// only once the pass is complete, so the file being read is never emptied
// and a failed run leaves it as it was. That replace is the run's commit
// point: a break before it leaves every file as it was, and once it is made
// a break no longer changes the outcome.
//
// Records are read a block at a time into `block`, handed to the pass where
// they stand, changed there, and written from the same block once the pass
// has handed them back, before the block is filled again. What the pass
// writes on the screen for the records of a block is held until they are
// written: when a write fails, the screen is taken back to the failing
// record, so it ends where the file ends. The area file is read as a stream
// to its end, so a pipe or a device is read as a file is.
struct AreaFiles {
  platform::File area;
  platform::File out;
  std::string area_name;
  std::string new_name;
  std::string temp_name;  // host name of the file that replaces the new one
  platform::UpdateTarget target;  // the file the temporary file replaces, and its backup
  bool in_place = false;  // /UPDATE: an area file left unchanged is not replaced
  // The temporary file is IMAIL-AR.NEW's: a pass that stops still puts what
  // it wrote in its place, as the new file it leaves.
  bool partial_stays = false;
  bool changed = false;   // a record differs from the area file's
  std::vector<AreaRecord> block;
  std::vector<ScreenMark> marks;  // the screen as each record of the block was handed back
  std::size_t filled = 0;   // bytes read into the block
  std::size_t next = 0;     // where the next record to hand out starts
  std::size_t done = 0;     // bytes from the block's start handed back for writing
  platform::IoStatus read_failure;  // raised once the bytes before it are used
  bool read_to_end = false;  // the area file gave all it holds
  std::uint64_t written = 0;  // bytes in the new file
  AreaFiles() = default;
  AreaFiles(const AreaFiles&) = delete;
  AreaFiles& operator=(const AreaFiles&) = delete;
  ~AreaFiles();
};

// Each operation ends the run as a runtime error when it fails.
// The area file is read under its lock (shared, or exclusive for the run
// that replaces it), waited for while another run holds it.
void OpenAreaFile(AreaFiles& files, std::string_view name, platform::AreaLock lock = platform::AreaLock::kShared);
// IMAIL-AR.NEW (or the area file's own name, which it then replaces), made
// as a fresh file beside it and put in place at the close; a pass that
// stops puts what it wrote there too.
void CreateNewAreaFile(AreaFiles& files, const String255& name);
// /UPDATE: the new records go to a file beside target's, which takes its
// place at the close (when a record has changed), the old file kept as the
// backup.
void CreateAreaFileInPlace(AreaFiles& files, const platform::UpdateTarget& target);
bool AreaFileAtEnd(AreaFiles& files);
// The next record, in the block; the pass may change it before it hands it
// back with HandBackAreaRecord.
AreaRecord& ReadAreaRecord(AreaFiles& files);
// Hands the record last read back, changed or not, for the new file, with
// everything the pass has written on the screen for it.
void HandBackAreaRecord(AreaFiles& files);
// Writes out the records handed back, and lets the screen show them.
void FlushNewAreaFile(AreaFiles& files);
// Closes both files; a new file made beside the one it replaces then takes
// its place, on the disk.
void CloseAreaFiles(AreaFiles& files);

}  // namespace quilltag
