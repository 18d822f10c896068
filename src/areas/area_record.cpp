// Area records and their files.
#include "areas/area_record.h"

#include <cstring>

#include "run/fatal_errors.h"

namespace quilltag {

String255 AsciizToString(const AreaRecord& record, std::size_t offset) {
  const std::size_t room = kAreaRecordSize - offset;
  const std::size_t bound = room < 253 ? room : 253;
  const unsigned char* field = record.bytes.data() + offset;
  const void* zero = std::memchr(field, 0, bound);
  const std::size_t len = zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - field)
                                          : bound;
  return String255(std::string_view(reinterpret_cast<const char*>(field), len));
}

String255 FitToWidth(const String255& text, std::uint8_t width) {
  String255 result = text;
  result.Truncate(width);
  result.PadTo(width, ' ');
  return result;
}

namespace {

unsigned char* BlockBytes(AreaFiles& files) { return reinterpret_cast<unsigned char*>(files.block.data()); }
const unsigned char* BlockBytes(const AreaFiles& files) {
  return reinterpret_cast<const unsigned char*>(files.block.data());
}

// Writes the records handed back so far. When the write fails, the new file
// is cut back to the whole records that reached it, so it never ends inside
// a record.
int WriteDone(AreaFiles& files) {
  if (files.done == 0) return 0;
  std::size_t written = 0;
  const int result = platform::WriteBytes(files.out, BlockBytes(files), files.done, written);
  files.written += written;
  files.done = 0;
  if (result != 0) {
    // Cut back to whole records; this also gives back the room set aside
    // behind them.
    files.written -= files.written % kAreaRecordSize;
    platform::TruncateFile(files.out, files.written);
  }
  return result;
}

// Writes what the pass handed back, keeps the bytes not yet handed out at
// the block's start, and reads on behind them.
void Refill(AreaFiles& files) {
  CheckIo(WriteDone(files), Where::kAreaWrite);
  const std::size_t held = files.filled - files.next;
  std::memmove(BlockBytes(files), BlockBytes(files) + files.next, held);
  files.filled = held;
  files.next = 0;
  if (files.read_to_end || files.read_error != 0) return;
  const std::size_t capacity = files.block.size() * kAreaRecordSize;
  std::size_t got = 0;
  files.read_error = platform::ReadBytes(files.area, BlockBytes(files) + held, capacity - held, got);
  files.filled += got;
  if (files.read_error == 0 && got < capacity - held) files.read_to_end = true;
}

}  // namespace

AreaFiles::~AreaFiles() {
  if (!temp_name.empty()) {
    // The pass did not complete: the file it would have replaced stays.
    (void)platform::CloseFile(out);
    platform::RemoveHostFile(temp_name);
  } else if (out.IsOpen()) {
    // A pass that stops keeps every record it had copied before the stop,
    // and gives back the room set aside for the rest.
    (void)WriteDone(*this);
    platform::TruncateFile(out, written);
  }
}

void OpenAreaFile(AreaFiles& files, const String255& name) {
  CheckIo(platform::OpenForReading(name.View(), files.area), Where::kAreaOpen);
  files.block.resize(kAreaRecordsPerBlock);
}

void CreateNewAreaFile(AreaFiles& files, const String255& name) {
  if (platform::IsSameFile(files.area, name.View())) {
    CheckIo(platform::CreateTemporaryBeside(name.View(), files.out, files.temp_name), Where::kAreaCreate);
  } else {
    CheckIo(platform::CreateForWriting(name.View(), files.out), Where::kAreaCreate);
  }
  // The new file grows to the size of the area file.
  platform::ReserveRoomFor(files.out, files.area);
}

// At the end when the file has no byte left that has not been handed out.
bool AreaFileAtEnd(AreaFiles& files) {
  if (files.next < files.filled) return false;
  Refill(files);
  if (files.filled == 0 && files.read_error != 0) RuntimeError(files.read_error, Where::kAreaRead);
  return files.filled == 0;
}

AreaRecord& ReadAreaRecord(AreaFiles& files) {
  if (files.filled - files.next < kAreaRecordSize) {
    Refill(files);
    if (files.filled < kAreaRecordSize) {
      RuntimeError(files.read_error != 0 ? files.read_error : platform::kErrorReadShort, Where::kAreaRead);
    }
  }
  AreaRecord& record = *reinterpret_cast<AreaRecord*>(BlockBytes(files) + files.next);
  files.next += kAreaRecordSize;
  return record;
}

const AreaRecord* RecordAhead(const AreaFiles& files, std::size_t ahead) {
  const std::size_t at = files.next + ahead * kAreaRecordSize;
  if (at + kAreaRecordSize > files.filled) return nullptr;
  return reinterpret_cast<const AreaRecord*>(BlockBytes(files) + at);
}

void WriteAreaRecord(AreaFiles& files) { files.done = files.next; }

void FlushNewAreaFile(AreaFiles& files) { CheckIo(WriteDone(files), Where::kAreaWrite); }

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
