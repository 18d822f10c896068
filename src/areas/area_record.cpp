// Area records and their files.
#include "areas/area_record.h"

#include <cstring>

#include "run/fatal_errors.h"

namespace quilltag {

String255 AsciizToString(const AreaRecord& record, std::size_t offset) {
  String255 result;
  for (std::size_t i = offset; i < offset + 253 && i < kAreaRecordSize; ++i) {
    if (record.bytes[i] == 0) break;
    result.Append(record.bytes[i]);
  }
  return result;
}

String255 FitToWidth(const String255& text, std::uint8_t width) {
  String255 result = text;
  result.Truncate(width);
  while (result.Length() < width) result.Append(' ');
  return result;
}

AreaFiles::~AreaFiles() {
  if (!temp_name.empty()) {
    // The pass did not complete: the file it would have replaced stays.
    (void)platform::CloseFile(out);
    platform::RemoveHostFile(temp_name);
  } else if (out.IsOpen() && !pending.empty()) {
    // A pass that stops keeps every record it had copied before the stop.
    (void)platform::WriteBytes(out, pending.data(), pending.size());
  }
}

void OpenAreaFile(AreaFiles& files, const String255& name) {
  CheckIo(platform::OpenForReading(name.View(), files.area), Where::kAreaOpen);
  files.in.resize(kAreaRecordSize * kAreaRecordsPerBlock);
  files.pending.reserve(kAreaRecordSize * kAreaRecordsPerBlock);
}

void CreateNewAreaFile(AreaFiles& files, const String255& name) {
  if (platform::IsSameFile(files.area, name.View())) {
    CheckIo(platform::CreateTemporaryBeside(name.View(), files.out, files.temp_name), Where::kAreaCreate);
  } else {
    CheckIo(platform::CreateForWriting(name.View(), files.out), Where::kAreaCreate);
  }
}

// At the end when every byte of the file has been handed out. The size is
// asked again only when the position reaches the size last seen, so a file
// that grows meanwhile is still read to its end.
bool AreaFileAtEnd(AreaFiles& files) {
  if (files.consumed < files.known_size) return false;
  CheckIo(platform::FileSize(files.area, files.known_size), Where::kAreaEndTest);
  return files.consumed >= files.known_size;
}

void ReadAreaRecord(AreaFiles& files, AreaRecord& record) {
  std::size_t held = files.in_filled - files.in_next;
  if (held < kAreaRecordSize) {
    // Keep the part of a record already read, and read on behind it.
    std::memmove(files.in.data(), files.in.data() + files.in_next, held);
    std::size_t got = 0;
    CheckIo(platform::ReadBytes(files.area, files.in.data() + held, files.in.size() - held, got),
            Where::kAreaRead);
    files.in_next = 0;
    files.in_filled = held + got;
    if (files.in_filled < kAreaRecordSize) RuntimeError(platform::kErrorReadShort, Where::kAreaRead);
  }
  std::memcpy(record.bytes.data(), files.in.data() + files.in_next, kAreaRecordSize);
  files.in_next += kAreaRecordSize;
  files.consumed += kAreaRecordSize;
}

void FlushNewAreaFile(AreaFiles& files) {
  if (files.pending.empty()) return;
  const int result = platform::WriteBytes(files.out, files.pending.data(), files.pending.size());
  files.pending.clear();
  CheckIo(result, Where::kAreaWrite);
}

void WriteAreaRecord(AreaFiles& files, const AreaRecord& record) {
  if (files.pending.size() + kAreaRecordSize > kAreaRecordSize * kAreaRecordsPerBlock) FlushNewAreaFile(files);
  files.pending.insert(files.pending.end(), record.bytes.begin(), record.bytes.end());
}

void CloseAreaFiles(AreaFiles& files, const String255& new_name) {
  FlushNewAreaFile(files);
  CheckIo(platform::CloseFile(files.area), Where::kAreaClose);
  CheckIo(platform::CloseFile(files.out), Where::kNewAreaClose);
  if (!files.temp_name.empty()) {
    CheckIo(platform::ReplaceFile(files.temp_name, new_name.View()), Where::kNewAreaReplace);
    files.temp_name.clear();
  }
}

}  // namespace quilltag
