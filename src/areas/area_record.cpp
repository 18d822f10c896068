// Area records and their files.
#include "areas/area_record.h"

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
    (void)platform::CloseFile(out);
    platform::RemoveHostFile(temp_name);
  }
}

void OpenAreaFile(AreaFiles& files, const String255& name) {
  CheckIo(platform::OpenForReading(name.View(), files.area), Where::kAreaOpen);
}

void CreateNewAreaFile(AreaFiles& files, const String255& name) {
  if (platform::IsSameFile(files.area, name.View())) {
    CheckIo(platform::CreateTemporaryBeside(name.View(), files.out, files.temp_name), Where::kAreaCreate);
  } else {
    CheckIo(platform::CreateForWriting(name.View(), files.out), Where::kAreaCreate);
  }
}

bool AreaFileAtEnd(AreaFiles& files) {
  std::uint64_t size = 0;
  CheckIo(platform::FileSize(files.area, size), Where::kAreaEndTest);
  return platform::FilePosition(files.area) >= size;
}

void ReadAreaRecord(AreaFiles& files, AreaRecord& record) {
  std::size_t got = 0;
  CheckIo(platform::ReadBytes(files.area, record.bytes.data(), kAreaRecordSize, got), Where::kAreaRead);
  if (got < kAreaRecordSize) RuntimeError(platform::kErrorReadShort, Where::kAreaRead);
}

void WriteAreaRecord(AreaFiles& files, const AreaRecord& record) {
  CheckIo(platform::WriteBytes(files.out, record.bytes.data(), kAreaRecordSize), Where::kAreaWrite);
}

void CloseAreaFiles(AreaFiles& files, const String255& new_name) {
  CheckIo(platform::CloseFile(files.area), Where::kAreaClose);
  CheckIo(platform::CloseFile(files.out), Where::kNewAreaClose);
  if (!files.temp_name.empty()) {
    CheckIo(platform::ReplaceFile(files.temp_name, new_name.View()), Where::kNewAreaReplace);
    files.temp_name.clear();
  }
}

}  // namespace quilltag
