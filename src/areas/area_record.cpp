// Area records and their files.
#include "areas/area_record.h"

#include <cstring>
#include <string>

#include "fill/file_checks.h"
#include "platform/replace.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/file_names.h"

namespace quilltag {

std::string_view AsciizField(const AreaRecord& record, std::size_t offset) {
  const std::size_t room = kAreaRecordSize - offset;
  const std::size_t bound = room < 253 ? room : 253;
  const unsigned char* field = record.bytes.data() + offset;
  const void* zero = std::memchr(field, 0, bound);
  const std::size_t len = zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - field)
                                          : bound;
  return std::string_view(reinterpret_cast<const char*>(field), len);
}

String255 AsciizToString(const AreaRecord& record, std::size_t offset) {
  return String255(AsciizField(record, offset));
}

namespace {

unsigned char* BlockBytes(AreaFiles& files) { return reinterpret_cast<unsigned char*>(files.block.data()); }

// Writes the records handed back so far. When the write fails, the new file
// is cut back to the whole records that reached it, so it never ends inside
// a record (which also gives back the room set aside behind them), and the
// screen is taken back to the first record that did not
// reach it: what the pass wrote for the records behind that one is dropped.
// Once the records are written, the screen may show what it holds. On the
// way out of a run that has ended otherwise (a break), the screen stays as
// that end left it.
platform::IoStatus WriteDone(AreaFiles& files, bool take_screen_back = true) {
  if (files.done == 0) return platform::kIoOk;
  if (!files.out.IsOpen()) {
    // A preview: the records go nowhere.
    files.written += files.done;
    files.done = 0;
    return platform::kIoOk;
  }
  std::size_t written = 0;
  const platform::IoStatus result = platform::WriteBytes(files.out, BlockBytes(files), files.done, written);
  files.done = 0;
  const std::size_t whole = written / kAreaRecordSize;
  files.written += whole * kAreaRecordSize;
  if (result.Failed()) {
    if (take_screen_back) TakeScreenBackTo(files.marks[whole]);
    platform::TruncateFile(files.out, files.written);
  }
  return result;
}

void WriteHandedBack(AreaFiles& files) {
  CheckIo(WriteDone(files), Where::kAreaWrite, files.new_name);
  SendScreen();
}

// Writes what the pass handed back, keeps the bytes not yet handed out at
// the block's start, and reads on behind them.
void Refill(AreaFiles& files) {
  WriteHandedBack(files);
  const std::size_t held = files.filled - files.next;
  std::memmove(BlockBytes(files), BlockBytes(files) + files.next, held);
  files.filled = held;
  files.next = 0;
  if (files.read_to_end || files.read_failure.Failed()) return;
  const std::size_t capacity = files.block.size() * kAreaRecordSize;
  std::size_t got = 0;
  files.read_failure = platform::ReadBytes(files.area, BlockBytes(files) + held, capacity - held, got);
  files.filled += got;
  if (!files.read_failure.Failed() && got < capacity - held) files.read_to_end = true;
}

}  // namespace

AreaFiles::~AreaFiles() {
  HoldScreen(false);
  if (!temp_name.empty() && partial_stays) {
    // A pass that stops leaves IMAIL-AR.NEW with every record it had handed
    // back before the stop: a fresh file, put in place as a whole one is.
    (void)WriteDone(*this, false);
    platform::TruncateFile(out, written);
    (void)platform::CloseFile(out);
    std::string no_backup;
    std::string failed;
    if (platform::PutInPlace(temp_name, target.host_name, no_backup, failed).Failed()) {
      platform::RemoveHostFile(temp_name);
    } else {
      NewAreaFileLeft = true;
    }
  } else if (!temp_name.empty()) {
    // The pass did not complete: the file it would have replaced stays.
    (void)platform::CloseFile(out);
    platform::RemoveHostFile(temp_name);
  } else if (out.IsOpen()) {
    // A pass that stops keeps every record it had handed back before the
    // stop, and gives back the room set aside for the rest.
    (void)WriteDone(*this, false);
    platform::TruncateFile(out, written);
  }
}

void OpenAreaFile(AreaFiles& files, std::string_view name, platform::AreaLock lock) {
  files.area_name.assign(name);
  OpenUnderItsLock(name, lock, files.area);
  // A block as large as the file and one record more, so that a short file
  // is read whole with a single read; a pipe or a device gets a full block.
  std::uint64_t size = 0;
  CheckIo(platform::FileSize(files.area, size), Where::kAreaOpen, name);
  const std::uint64_t records = size == platform::kNoSize ? kAreaRecordsPerBlock : size / kAreaRecordSize + 1;
  const std::size_t block = records < kAreaRecordsPerBlock ? static_cast<std::size_t>(records) : kAreaRecordsPerBlock;
  files.block.resize(block);
  files.marks.resize(block);
  HoldScreen(true);
}

void CreateNewAreaFile(AreaFiles& files, const String255& name) {
  files.new_name = name.Str();
  if (platform::IsSameFile(files.area, name.View())) {
    // The name itself is replaced, a link by a file.
    files.target.host_name = platform::HostName(name.View());
    CheckIo(platform::CreateTemporaryBeside(files.target.host_name, files.area, files.out, files.temp_name),
            Where::kAreaCreate, name);
  } else {
    // A fresh file under a name of its own, renamed into place: never one
    // written into what stands at the name (another user's file or FIFO),
    // and with the area file's mode, so no more readable than it. A link
    // there is followed only where the rule of planted links allows.
    RefusePlantedLink(Where::kAreaCreate, name.View());
    const std::string host = platform::HostName(name.View());
    const std::string followed = platform::FollowedName(name.View());
    if (followed != host && platform::IsExistingName(followed) && !platform::IsRegularFile(followed)) {
      // The sysop's own link to a device (/dev/null): written through, as
      // it is aimed.
      CheckIo(platform::CreateForWriting(name.View(), files.out), Where::kAreaCreate, name);
      NewAreaFileLeft = true;
      platform::ReserveRoomFor(files.out, files.area);
      return;
    }
    if (platform::IsExistingName(followed) && !platform::IsExistingFile(followed)) {
      RefuseFile(Where::kAreaCreate, "cannot write " + NameWithFolder(name.View()) + ": it is a folder");
    }
    files.target.host_name = followed;
    files.target.backup_name.clear();
    files.partial_stays = true;
    if (const std::string planted = platform::PlantedAt(followed); !planted.empty()) {
      WriteWarning(platform::ShownName(name.View()) + " was " + planted + "; it is replaced by a new file");
    }
    ClearWhatStoppedRunsLeft(files.target, "area file");
    CheckIo(platform::CreateTemporaryBeside(followed, files.area, files.out, files.temp_name), Where::kAreaCreate,
            name);
  }
  // The new file grows to the size of the area file.
  platform::ReserveRoomFor(files.out, files.area);
}

void CreateAreaFileInPlace(AreaFiles& files, const platform::UpdateTarget& target) {
  files.target = target;
  files.in_place = true;
  // Said as what it is: the new area file in the area file's folder, which
  // a failure leaves as it was.
  const NameString folder = DirectoryPrefix(NameString(target.host_name));
  std::string folder_text = folder.Empty() ? platform::CurrentFolder() : folder.Str();
  if (folder_text.size() > 1 && (folder_text.back() == '/' || folder_text.back() == '\\')) folder_text.pop_back();
  files.new_name = "the new " + target.host_name.substr(folder.Length()) + " in " + folder_text;
  const platform::IoStatus made = platform::CreateTemporaryBeside(target.host_name, files.area, files.out, files.temp_name);
  if (made.Failed() && made.number == platform::ErrorNumber::kAccessDenied && !platform::BreakPending()) {
    // The new file is made in the area file's folder: the folder is what
    // cannot be written.
    RuntimeError(made, Where::kAreaCreate,
                 "in the folder " + platform::ShownName(folder.Empty() ? platform::CurrentFolder() : folder.Str()));
  }
  CheckIo(made, Where::kAreaCreate, files.new_name);
  platform::ReserveRoomFor(files.out, files.area);
}

// At the end when the file has no byte left that has not been handed out.
bool AreaFileAtEnd(AreaFiles& files) {
  if (files.next < files.filled) return false;
  Refill(files);
  if (files.filled == 0 && files.read_failure.Failed()) {
    RuntimeError(files.read_failure, Where::kAreaRead, files.area_name);
  }
  return files.filled == 0;
}

AreaRecord& ReadAreaRecord(AreaFiles& files) {
  if (files.filled - files.next < kAreaRecordSize) {
    Refill(files);
    if (files.filled < kAreaRecordSize) {
      const platform::IoStatus failure = files.read_failure.Failed()
                                             ? files.read_failure
                                             : platform::IoStatus{platform::ErrorNumber::kReadShort, 0};
      RuntimeError(failure, Where::kAreaRead, files.area_name);
    }
  }
  AreaRecord& record = *reinterpret_cast<AreaRecord*>(BlockBytes(files) + files.next);
  files.next += kAreaRecordSize;
  return record;
}

void HandBackAreaRecord(AreaFiles& files) {
  files.marks[files.next / kAreaRecordSize - 1] = MarkScreen();
  files.done = files.next;
}

void FlushNewAreaFile(AreaFiles& files) { WriteHandedBack(files); }

void CloseAreaFiles(AreaFiles& files) {
  FlushNewAreaFile(files);
  HoldScreen(false);
  // With /UPDATE the area file stays open, and with it its lock, until the
  // new records have taken its place: no other run reads it meanwhile.
  if (!files.in_place) CheckIo(platform::CloseFile(files.area), Where::kAreaClose, files.area_name);
  // With /UPDATE, an area file that nothing changed is not replaced: it and
  // its backup stay as they are.
  const bool replace = !files.temp_name.empty() && (files.changed || !files.in_place);
  if (replace) CheckIo(platform::SyncFile(files.out), Where::kNewAreaClose, files.new_name);
  CheckIo(platform::CloseFile(files.out), Where::kNewAreaClose, files.new_name);
  if (!replace) {
    if (!files.temp_name.empty()) platform::RemoveHostFile(files.temp_name);
    files.temp_name.clear();
    if (files.in_place) CheckIo(platform::CloseFile(files.area), Where::kAreaClose, files.area_name);
    return;
  }
  // The last moment at which a break leaves every file as it was. From here
  // to the replace nothing acts on one.
  CheckBreak();
  std::string failed_name;
  const platform::IoStatus put =
      platform::PutInPlace(files.temp_name, files.target.host_name, files.target.backup_name, failed_name);
  if (put.Failed() && files.partial_stays) {
    // The new file could not take its name: it goes, and nothing stands.
    platform::RemoveHostFile(files.temp_name);
    files.temp_name.clear();
  }
  CheckIo(put, Where::kNewAreaReplace, failed_name);
  files.temp_name.clear();
  if (files.partial_stays) {
    NewAreaFileLeft = true;
    return;
  }
  AreaFileReplaced = true;
  // Only read: its close can change nothing now.
  if (files.in_place) (void)platform::CloseFile(files.area);
}

}  // namespace quilltag
