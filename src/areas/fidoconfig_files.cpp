// Writing a Husky configuration back: its new text, checked and put in
// place.
#include "areas/fidoconfig_files.h"

#include <algorithm>

#include "platform/replace.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "run/screen.h"

namespace quilltag {

namespace {

// The file's text with its edits made.
std::string EditedText(const ConfigFile& file) {
  std::vector<ConfigFile::Edit> edits = file.edits;
  // Edits are made from the back of the file to the front, on a copy, so the caller's list keeps
  // its order. A replacement moves only the text behind it, so the offsets still to come, counted
  // in the bytes as read, stay right: with edits at 10 and 50, a longer text at 50 leaves 10 where
  // it was, while the other order would shift 50.
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  std::string text = file.bytes;
  for (const auto& edit : edits) text.replace(edit.at, edit.length, edit.text);
  return text;
}

void WriteWholeFile(platform::File& out, const std::string& text, std::string_view name) {
  std::size_t written = 0;
  CheckIo(platform::WriteBytes(out, text.data(), text.size(), written), Where::kAreaWrite, name);
}

// A file that changed since it was read (hpt's areafix writes these files
// too) stops the run before anything is replaced. The top file, which the
// run holds locked, is told by its size and time; the others by their bytes
// too.
void CheckUnchanged(const ConfigFile& file, platform::File* top) {
  bool same = platform::ModificationStamp(file.name) == file.stamp;
  if (top != nullptr) {
    std::uint64_t size = 0;
    same = same && !platform::FileSize(*top, size).Failed() && size == file.bytes.size();
  } else {
    platform::File again;
    std::string bytes;
    // A file that no longer opens leaves `bytes` empty, which counts as changed unless the file
    // was empty when first read.
    if (!platform::OpenForReading(file.name, again).Failed()) {
      char buffer[1 << 14];
      std::size_t got = 0;
      while (!platform::ReadBytes(again, buffer, sizeof buffer, got).Failed() && got > 0) bytes.append(buffer, got);
      (void)platform::CloseFile(again);
    }
    same = same && bytes == file.bytes;
  }
  if (!same) {
    RefuseFile(Where::kAreaUpdate, platform::ShownName(file.name) +
                                       " changed while QUILLTAG read it (hpt's areafix, or a sysop); nothing was "
                                       "replaced: run it again");
  }
}

}  // namespace

// Works in three passes: check every file and find its target, write every temporary file, then
// put them in place. A stop in the first two passes leaves all the originals untouched. `pending`
// points into `files`, so that vector must not grow or shrink in here.
void ReplaceChangedFiles(std::vector<ConfigFile>& files, platform::File& top) {
  struct Pending {
    ConfigFile* file;
    platform::UpdateTarget target;
    std::string temp;
  };
  std::vector<Pending> pending;
  for (ConfigFile& file : files) {
    if (file.edits.empty()) continue;
    // The top file is known by its address, so it must stay first in `files`; the others get a
    // null pointer and are read again.
    CheckUnchanged(file, &file == &files.front() ? &top : nullptr);
    platform::UpdateTarget target;
    CheckIo(platform::FindUpdateTarget(file.name, target), Where::kAreaUpdate, file.name);
    using Refusal = platform::UpdateTarget::Refusal;
    if (target.refusal == Refusal::kNotAFile) RefuseUpdate(target.host_name, "it is not a regular file");
    if (target.refusal == Refusal::kLinkOfAnotherOwner) {
      RefuseUpdate(platform::HostName(file.name), "it is a link, and the file it leads to has another owner");
    }
    if (target.refusal == Refusal::kReadOnly) {
      RefuseFile(Where::kAreaUpdate, platform::ShownName(target.host_name) + " is read-only; /UPDATE leaves it as it is");
    }
    target.backup_name = target.host_name + ".bak";
    pending.push_back({&file, target, {}});
  }
  for (Pending& p : pending) {
    // The new file takes the old one's owner and mode; the top file is held
    // open already, under its lock.
    platform::File other;
    if (p.file != &files.front()) {
      CheckIo(platform::OpenForReading(p.target.host_name, other), Where::kAreaOpen, p.target.host_name);
    }
    platform::File out;
    // `other` is closed only for the top file, whose handle then serves as the model for owner and
    // mode.
    CheckIo(platform::CreateTemporaryBeside(p.target.host_name, other.IsOpen() ? other : top, out, p.temp),
            Where::kAreaCreate, p.target.host_name);
    (void)platform::CloseFile(other);
    WriteWholeFile(out, EditedText(*p.file), p.target.host_name);
    // The new text is forced to disk before it takes the old name; otherwise a crash soon after
    // could leave that name with an incomplete file.
    CheckIo(platform::SyncFile(out), Where::kNewAreaClose, p.target.host_name);
    CheckIo(platform::CloseFile(out), Where::kNewAreaClose, p.target.host_name);
  }
  // The last point where a break is looked at. Once replacing begins the loop runs through, so a
  // break does not leave some files new and others old.
  CheckBreak();
  for (Pending& p : pending) {
    std::string failed;
    std::string backup = p.target.backup_name;
    const platform::IoStatus put = platform::PutInPlace(p.temp, p.target.host_name, backup, failed);
    if (put.Failed()) {
      // Temporary files not yet placed are removed, this one's included. Files replaced earlier in
      // the loop have an empty `temp` and are passed over; they stay replaced.
      for (Pending& q : pending) {
        if (!q.temp.empty()) platform::RemoveHostFile(q.temp);
      }
    }
    CheckIo(put, Where::kNewAreaReplace, failed);
    // The temporary file is now the real one, so its name is forgotten before a later failure
    // cleans up.
    p.temp.clear();
    // Here `written` gets the backup's name as PutInPlace leaves it, whereas WriteNewFiles stores
    // the name of the new file.
    p.file->written = backup;
    AreaFileReplaced = true;
  }
}

// The originals are not touched here, so they are not compared with the disk again: the new text
// comes from the bytes in memory.
void WriteNewFiles(std::vector<ConfigFile>& files) {
  for (ConfigFile& file : files) {
    if (file.edits.empty()) continue;
    const std::string name = file.name + ".new";
    RefusePlantedLink(Where::kAreaCreate, name);
    platform::File out;
    CheckIo(platform::CreateForWriting(name, out), Where::kAreaCreate, name);
    WriteWholeFile(out, EditedText(file), name);
    CheckIo(platform::CloseFile(out), Where::kNewAreaClose, name);
    file.written = name;
  }
}

}  // namespace quilltag
