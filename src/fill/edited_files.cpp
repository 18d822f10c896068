// Writing a tosser's configuration back: its new text, checked and put in
// place.
#include "fill/edited_files.h"

#include <algorithm>

#include "fill/file_checks.h"
#include "platform/glyphs.h"
#include "platform/replace.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"
#include "text/code_page_text.h"

namespace quilltag {

namespace {

void WriteWholeFile(platform::File& out, const std::string& text, std::string_view name) {
  std::size_t written = 0;
  CheckIo(platform::WriteBytes(out, text.data(), text.size(), written), Where::kAreaWrite, name);
}

// The whole of a file, or nothing when it cannot be read.
std::string BytesOf(std::string_view name, bool& read) {
  platform::File file;
  std::string bytes;
  read = !platform::OpenUnlockedForReading(name, file).Failed();
  if (!read) return bytes;
  char buffer[1 << 14];
  std::size_t got = 0;
  for (;;) {
    if (platform::ReadBytes(file, buffer, sizeof buffer, got).Failed()) {
      read = false;
      break;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  (void)platform::CloseFile(file);
  return bytes;
}

// A file that changed since it was read (the tosser's areafix writes these files
// too) stops the run before anything is replaced. The top file, which the
// run holds locked, is told by its size and time; the others by their bytes
// too.
void CheckUnchanged(const ConfigFile& file, platform::File* top, const EditedFilesOf& of, bool late = false) {
  bool same = platform::ModificationStamp(file.name) == file.stamp;
  if (top != nullptr) {
    std::uint64_t size = 0;
    same = same && !platform::FileSize(*top, size).Failed() && size == file.bytes.size();
  } else {
    bool read = false;
    same = same && BytesOf(file.name, read) == file.bytes && read;
  }
  if (!same && late) {
    RefuseFile(Where::kAreaUpdate, platform::ShownName(file.name) + " changed while QUILLTAG wrote the new files (" +
                                       std::string(of.writer) + ", or a sysop): run it again");
  }
  if (!same) {
    RefuseFile(Where::kAreaUpdate, platform::ShownName(file.name) + " changed while QUILLTAG read it (" +
                                       std::string(of.writer) + ", or a sysop); nothing was replaced: run it again");
  }
}

// A "<file>.new" beside a file that does not change this time: an earlier
// run's, which differs from the file only in its descriptions, is removed, so that
// copying the new files into place cannot take it for tonight's; any other
// is left, with a warning.
void ClearEarlierNew(const ConfigFile& file, const EditedFilesOf& of) {
  const std::string name = file.name + ".new";
  if (!platform::IsExistingFile(name)) return;
  bool read = false;
  const std::string earlier = BytesOf(name, read);
  if (!read) return;
  const std::string shown = platform::ShownName(name);
  const std::string file_shown = platform::ShownName(file.name);
  if (of.same_but_descriptions(earlier, file.bytes)) {
    platform::RemoveHostFile(platform::HostName(name));
    LogLine(':', "removed " + shown + ", an earlier run's, since " + file_shown + " does not change this time");
    return;
  }
  WriteWarning(shown + " is left from before, and differs from " + file_shown +
               " in more than its descriptions: copying it into place would undo the changes made to " + file_shown +
               " since");
}

// The name the backup of the file is shown by: beside the name the sysop
// wrote, when it is there.
std::string ShownBackup(const ConfigFile& file, const platform::UpdateTarget& target, const std::string& backup) {
  if (target.host_name == platform::HostName(file.name) && backup == target.host_name + ".bak") {
    return platform::ShownName(file.name + ".bak");
  }
  return platform::ShownName(backup);
}

}  // namespace

bool ReadAllOf(platform::File& file, std::string_view name, std::uint64_t most, std::string& bytes) {
  std::uint64_t size = 0;
  CheckIo(platform::FileSize(file, size), Where::kAreaOpen, name);
  if (size != platform::kNoSize && size > most) return false;
  // The size the file has is read straight into place; what it grows by
  // meanwhile, and a pipe's bytes, through a buffer.
  std::size_t filled = 0;
  if (size != platform::kNoSize) {
    bytes.resize(static_cast<std::size_t>(size));
    while (filled < bytes.size()) {
      std::size_t got = 0;
      CheckIo(platform::ReadBytes(file, bytes.data() + filled, bytes.size() - filled, got), Where::kAreaRead, name);
      if (got == 0) break;
      filled += got;
      CheckBreak();
    }
    bytes.resize(filled);
    if (filled < static_cast<std::size_t>(size)) return true;
  }
  char buffer[1 << 14];
  for (;;) {
    std::size_t got = 0;
    CheckIo(platform::ReadBytes(file, buffer, sizeof buffer, got), Where::kAreaRead, name);
    if (got == 0) return true;
    bytes.append(buffer, got);
    if (bytes.size() > most) return false;
    CheckBreak();
  }
}

ListText TakeCodingOf(const std::vector<ConfigFile>& files, const platform::CodePage* code_page) {
  Utf8Scan scan;
  bool high_bytes = false;
  for (const ConfigFile& file : files) {
    scan.Feed(reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size());
    high_bytes = high_bytes || std::any_of(file.bytes.begin(), file.bytes.end(),
                                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  }
  const bool utf8 = scan.IsUtf8WithHighBytes();
  platform::ShowUtf8Text(utf8);
  if (utf8) {
    UseAsciiCaseMapping();
    return ListText::kIntoUtf8;
  }
  if (code_page != nullptr) return ListText::kIntoCodePage;
  return high_bytes ? ListText::kBaseLetters : ListText::kAsTheyCome;
}

std::string ConfigTextForLog(std::string_view text) {
  Utf8Scan scan;
  scan.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (scan.IsUtf8WithHighBytes()) return std::string(text);
  return AreaTextForLog(text);
}

namespace {

// The names of the files, "a", "a and b", "a, b and c".
std::string NamesOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string EditedFilesOutcome(const std::vector<ConfigFile>& files, std::string_view top, bool preview,
                               bool replaced) {
  const std::string top_shown = platform::ShownName(top);
  std::vector<std::string> changed;
  std::vector<std::string> written;
  for (const ConfigFile& file : files) {
    if (file.edits.empty()) continue;
    changed.push_back(platform::ShownName(file.name));
    written.push_back(platform::ShownName(file.written));
  }
  if (preview) {
    return "Preview: " + Counted(NewDescriptionCount, "description") + " would be filled in " +
           (changed.empty() ? top_shown : NamesOf(changed)) + "; nothing written.";
  }
  if (changed.empty()) {
    return top_shown + (SameDescriptionCount > 0 ? " left as it was: every description found was already there."
                                                 : " left as it was: no new description.");
  }
  if (!replaced) return "Wrote " + NamesOf(written) + ".";
  return "Updated " + NamesOf(changed) + (changed.size() == 1 ? ", the old file kept as " : ", the old files kept as ") +
         NamesOf(written) + ".";
}

std::string WhereIn(const ConfigFile& file, int line) {
  return platform::ShownName(file.name) + ":" + std::to_string(line);
}

void WriteEditedText(platform::File& out, const ConfigFile& file, std::string_view name) {
  // The edits come in the order of the file's statements: sorted already,
  // but for a file the reading came back to.
  const auto before = [](const ConfigFile::Edit& a, const ConfigFile::Edit& b) { return a.at < b.at; };
  std::vector<ConfigFile::Edit> sorted;
  if (!std::is_sorted(file.edits.begin(), file.edits.end(), before)) {
    sorted = file.edits;
    std::stable_sort(sorted.begin(), sorted.end(), before);
  }
  const std::vector<ConfigFile::Edit>& edits = sorted.empty() ? file.edits : sorted;
  // One pass: the bytes between the edits and the edits' text go out
  // through a buffer of their own, never the whole new text at once.
  std::string buffer;
  constexpr std::size_t kChunk = 1 << 16;
  buffer.reserve(kChunk + 512);
  const auto put = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kChunk - std::min(buffer.size(), kChunk));
      buffer.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (buffer.size() >= kChunk) {
        WriteWholeFile(out, buffer, name);
        buffer.clear();
      }
    }
  };
  std::size_t from = 0;
  for (const auto& edit : edits) {
    put(std::string_view(file.bytes).substr(from, edit.at - from));
    put(std::string_view(file.edit_text).substr(edit.text_at, edit.text_length));
    from = edit.at + edit.length;
  }
  put(std::string_view(file.bytes).substr(from));
  if (!buffer.empty()) WriteWholeFile(out, buffer, name);
}

void ReplaceChangedFiles(std::vector<ConfigFile>& files, platform::File& top, const EditedFilesOf& of) {
  struct Pending {
    ConfigFile* file;
    platform::UpdateTarget target;
    std::string temp;
    std::string backup;  // once replaced: where the old file is kept
  };
  std::vector<Pending> pending;
  for (ConfigFile& file : files) {
    if (file.edits.empty()) continue;
    CheckUnchanged(file, &file == &files.front() ? &top : nullptr, of);
    platform::UpdateTarget target = FindReplaceTarget(file.name);
    target.backup_name = target.host_name + ".bak";
    pending.push_back({&file, target, {}, {}});
  }
  // With the top file's lock held: what stopped runs left beside each file.
  for (const Pending& p : pending) ClearWhatStoppedRunsLeft(p.target, of.what);
  try {
    for (Pending& p : pending) {
      // The new file takes the old one's owner and mode; the top file is
      // held open already, under its lock.
      platform::File other;
      if (p.file != &files.front()) {
        CheckIo(platform::OpenUnlockedForReading(p.target.host_name, other), Where::kAreaOpen, p.target.host_name);
      }
      platform::File out;
      CheckIo(platform::CreateTemporaryBeside(p.target.host_name, other.IsOpen() ? other : top, out, p.temp),
              Where::kAreaCreate, p.target.host_name);
      (void)platform::CloseFile(other);
      WriteEditedText(out, *p.file, p.target.host_name);
      CheckIo(platform::SyncFile(out), Where::kNewAreaClose, p.target.host_name);
      CheckIo(platform::CloseFile(out), Where::kNewAreaClose, p.target.host_name);
    }
    CheckBreak();
    for (Pending& p : pending) {
      // Looked at again right before its own replace, its new text on the
      // disk: a change made meanwhile (an areafix appending) is not lost.
      CheckUnchanged(*p.file, p.file == &files.front() ? &top : nullptr, of, true);
      std::string failed;
      std::string backup = p.target.backup_name;
      CheckIo(platform::PutInPlace(p.temp, p.target.host_name, backup, failed), Where::kNewAreaReplace, failed);
      p.temp.clear();
      p.backup = backup;
      p.file->written = ShownBackup(*p.file, p.target, backup);
      AreaFileReplaced = true;
    }
  } catch (RunEnd& end) {
    // No temporary file stays, and the files replaced before the failure
    // are put back from their backups: the configuration stays one whole.
    std::vector<std::string> not_back;
    bool any_replaced = false;
    for (Pending& p : pending) {
      if (!p.temp.empty()) platform::RemoveHostFile(p.temp);
      if (p.backup.empty()) continue;
      any_replaced = true;
      if (platform::PutBack(p.backup, p.target.host_name).Failed()) {
        not_back.push_back(platform::ShownName(p.target.host_name) + " (its old text is in " +
                           platform::ShownName(p.backup) + ")");
      }
      p.file->written.clear();
    }
    AreaFileReplaced = false;
    if (end.runtime_error && !end.reason.empty()) {
      if (not_back.empty()) {
        end.reason += any_replaced ? "; the files replaced before it were put back: every file is as it was"
                                   : "; nothing was replaced: every file is as it was";
      } else {
        std::string names;
        for (std::size_t i = 0; i < not_back.size(); ++i) names += (i > 0 ? ", " : "") + not_back[i];
        end.reason += "; these could not be put back: " + names;
      }
    }
    if (end.exit_code == 0) end.exit_code = kExitBreak;
    throw;
  }
}

void WriteNewFiles(std::vector<ConfigFile>& files, const EditedFilesOf& of) {
  for (ConfigFile& file : files) {
    if (file.edits.empty()) {
      ClearEarlierNew(file, of);
      continue;
    }
    // Beside the file the name leads to; a fresh file under a name of its
    // own, with the file's mode and owner (no more readable than it),
    // renamed into place: never one written into what stands there.
    const std::string followed = platform::FollowedName(file.name);
    const bool linked = followed != platform::HostName(file.name);
    const std::string name = (linked ? followed : file.name) + ".new";
    const std::string host = platform::HostName(name);
    RefusePlantedLink(Where::kAreaCreate, name);
    if (platform::IsExistingName(host) && !platform::IsExistingFile(host)) {
      RefuseFile(Where::kAreaCreate, "cannot write " + NameWithFolder(name) + ": it is a folder");
    }
    if (const std::string planted = platform::PlantedAt(platform::FollowedName(name)); !planted.empty()) {
      WriteWarning(platform::ShownName(name) + " was " + planted + "; it is replaced by a new file");
    }
    platform::File like;
    CheckIo(platform::OpenUnlockedForReading(file.name, like), Where::kAreaOpen, file.name);
    platform::File out;
    std::string temp;
    const std::string target = platform::FollowedName(name);
    CheckIo(platform::CreateTemporaryBeside(target, like, out, temp), Where::kAreaCreate, name);
    (void)platform::CloseFile(like);
    try {
      WriteEditedText(out, file, name);
      CheckIo(platform::CloseFile(out), Where::kNewAreaClose, name);
      std::string no_backup;
      std::string failed;
      CheckIo(platform::PutInPlace(temp, target, no_backup, failed), Where::kNewAreaReplace, name);
    } catch (const RunEnd&) {
      // A part of the new text is no file to put in place: it goes.
      (void)platform::CloseFile(out);
      platform::RemoveHostFile(temp);
      throw;
    }
    file.written = platform::ShownName(name);
  }
}

bool WriteEditedFiles(std::vector<ConfigFile>& files, platform::File& top, const RunChoices& choices,
                      const EditedFilesOf& of) {
  if (choices.preview) return false;
  if (choices.update) {
    ReplaceChangedFiles(files, top, of);
  } else {
    WriteNewFiles(files, of);
  }
  (void)platform::CloseFile(top);
  return choices.update;
}

bool SameButLines(std::string_view earlier, std::string_view now, bool (*is_description)(std::string_view line)) {
  // The next line of a text that is no description line, from `at` on;
  // false at the text's end.
  const auto next_kept = [is_description](std::string_view text, std::size_t& at, std::string_view& line) {
    while (at <= text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      line = text.substr(at, end - at);
      at = end + 1;
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!is_description(line)) return true;
    }
    return false;
  };
  std::size_t a = 0;
  std::size_t b = 0;
  std::string_view x;
  std::string_view y;
  for (;;) {
    const bool more_a = next_kept(earlier, a, x);
    const bool more_b = next_kept(now, b, y);
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (x != y) return false;
  }
}

}  // namespace quilltag
