// List-file reader.
#include "lists/list_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lists/description_store.h"
#include "lists/zip_archive.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/code_page_text.h"
#include "text/line_clean.h"

namespace quilltag {

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;
constexpr int kCtrlZ = 26;
constexpr int kEnd = -1;

// One open list with its read buffer. Only the buffer and the current line
// are ever held, whatever the size of the file; with /CP, and for a ZIP
// archive and its members, the whole list is held instead (ReadWholeList).
struct ListFile {
  platform::File file;
  String255 name;  // for the reason line of a failure
  unsigned char* buffer = nullptr;
  std::uint16_t buffer_size = 0;
  std::vector<unsigned char> whole;  // the whole list, when it is read whole
  const unsigned char* bytes = nullptr;  // where the lines are taken from
  std::size_t filled = 0;
  std::size_t next = 0;
  bool exhausted = false;  // the last read came short: nothing follows
  // Every byte read is looked at, so the sysop can be told of a UTF-8 list
  // (without /CP) or the list converted (with it).
  Utf8Scan scan;

  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile() { FreeMem(buffer, buffer_size); }
};

// Fills the buffer anew; false at the end.
bool Refill(ListFile& f) {
  std::size_t got = 0;
  CheckIo(platform::ReadBytes(f.file, f.buffer, f.buffer_size, got), Where::kListRead, f.name);
  f.exhausted = got < f.buffer_size;
  f.scan.Feed(f.buffer, got);
  f.bytes = f.buffer;
  f.filled = got;
  f.next = 0;
  return got > 0;
}

int Peek(ListFile& f) {
  if (f.next == f.filled && (f.exhausted || f.buffer_size == 0 || !Refill(f))) return kEnd;
  return f.bytes[f.next];
}

bool AtEnd(ListFile& f) {
  const int c = Peek(f);
  return c == kEnd || c == kCtrlZ;
}

void OpenListFile(ListFile& f, const String255& name) {
  f.name = name;
  CheckIo(platform::OpenForReading(name.View(), f.file), Where::kListOpen, name);
  std::uint64_t size = 0;
  CheckIo(platform::FileSize(f.file, size), Where::kListOpen, name);
  // A pipe or a device tells no size, and is read through a full buffer.
  const std::uint64_t wanted = std::min<std::uint64_t>({platform::LargestFreeBlock(), size, ListBufferLimit});
  void* block = nullptr;
  SafeGetMem(block, static_cast<std::uint16_t>(wanted));
  f.buffer = static_cast<unsigned char*>(block);
  f.buffer_size = static_cast<std::uint16_t>(wanted);
}

void CloseListFile(ListFile& f) {
  CheckIo(platform::CloseFile(f.file), Where::kListClose, f.name);
  FreeMem(f.buffer, f.buffer_size);
  f.buffer = nullptr;
  f.buffer_size = 0;
}

// A lambda, not a function, so that the searches below take it in line.
constexpr auto EndsLine = [](unsigned char c) { return c == kCR || c == kLF || c == kCtrlZ; };

// Skips the rest of the line, then its line end; a Ctrl+Z stays. A line may
// run on for ever (a device that never ends), so a break is looked for at
// every buffer of it.
void SkipRestOfLine(ListFile& f) {
  while (Peek(f) != kEnd) {
    const unsigned char* run = f.bytes + f.next;
    const std::size_t available = f.filled - f.next;
    const std::size_t n = static_cast<std::size_t>(std::find_if(run, run + available, EndsLine) - run);
    f.next += n;
    if (n == available) {
      CheckBreak();  // the line goes on in the next buffer
      continue;
    }
    const unsigned char c = run[n];
    if (c == kCtrlZ) return;
    ++f.next;
    if (c == kCR && Peek(f) == kLF) ++f.next;
    return;
  }
}

// Copies the next line's bytes into out, at most `most` of them, and skips
// the rest of the line and its line end; gives how many were copied. A line
// ends at CR, CR LF or LF; a Ctrl+Z is left for the end test. The bytes are
// taken from the buffer a run at a time.
std::size_t ReadRawLine(ListFile& f, unsigned char* out, std::size_t most) {
  std::size_t length = 0;
  while (length < most && Peek(f) != kEnd) {
    const unsigned char* run = f.bytes + f.next;
    const std::size_t limit = std::min(f.filled - f.next, most - length);
    const std::size_t n = static_cast<std::size_t>(std::find_if(run, run + limit, EndsLine) - run);
    std::memcpy(out + length, run, n);
    length += n;
    f.next += n;
    if (n < limit) break;  // at a line end or Ctrl+Z
  }
  SkipRestOfLine(f);
  return length;
}

// The next line cut at 255 characters, in its normal form.
void ReadListLine(ListFile& f, String255& line) {
  line.SetLength(ReadRawLine(f, line.MutableData(), String255::kMax));
  CleanLine(line);
}

// Reads the next line (the caller has found that one is there) in its
// normal form. A line that stands whole in the buffer is read and cleaned
// in one go; one that runs past it is read the general way.
void TakeLine(ListFile& f, String255& line) {
  const std::size_t available = f.filled - f.next;
  const ListScan scan = CleanListBytes(f.bytes + f.next, available, f.exhausted, line);
  if (scan.outcome != ListScan::kClean) {
    ReadListLine(f, line);
    return;
  }
  const unsigned char* end = f.bytes + f.next + scan.used;
  if (scan.used + 1 < available && end[0] == kCR && end[1] == kLF) {
    f.next += scan.used + 2;  // the common line end, at hand
  } else {
    f.next += scan.used;
    SkipRestOfLine(f);
  }
}

// A list saved with a byte-order mark: the mark is no part of its first
// tag. True when there was one.
bool SkipByteOrderMark(ListFile& f) {
  if (Peek(f) != 0xEF || f.filled - f.next < 3) return false;
  const unsigned char* p = f.bytes + f.next;
  if (p[1] != 0xBB || p[2] != 0xBF) return false;
  f.next += 3;
  return true;
}

// From now on the lines come from the bytes held in f.whole.
void TakeLinesFromWhole(ListFile& f) {
  f.bytes = f.whole.data();
  f.filled = f.whole.size();
  f.next = 0;
  f.exhausted = true;
}

// With /CP, whether a list is converted depends on every byte of it, and a
// list is read only once (it may be a pipe): so the whole list is read
// first, and its lines are then taken from memory.
void ReadWholeList(ListFile& f) {
  // What has been read already (a look at the first bytes) comes first.
  if (f.bytes == f.buffer && f.next < f.filled) f.whole.assign(f.buffer + f.next, f.buffer + f.filled);
  while (f.buffer_size > 0 && !f.exhausted) {
    CheckBreak();
    if (!Refill(f)) break;
    f.whole.insert(f.whole.end(), f.buffer, f.buffer + f.filled);
  }
  TakeLinesFromWhole(f);
}

// Reads the next line of a UTF-8 list into the area file's code page, in
// its normal form: its first 255 characters, whatever their bytes.
void TakeUtf8Line(ListFile& f, String255& line, const platform::CodePage& page) {
  // 255 characters take at most this many bytes, so a character the byte
  // limit cuts in two lies beyond the line's end.
  unsigned char raw[4 * String255::kMax];
  const std::size_t length = ReadRawLine(f, raw, sizeof raw);
  line = Utf8ToCodePage(std::string_view(reinterpret_cast<const char*>(raw), length), page);
  CleanLine(line);
}

// Tells the sysop of a list in UTF-8 that no /CP converted: its characters
// went into the area file as their UTF-8 bytes.
void HintAtUtf8(const ListFile& f) {
  if (AreaCodePage != nullptr || !f.scan.IsUtf8WithHighBytes()) return;
  WriteWarning(platform::ShownName(ListFileName.View()) +
               " is UTF-8; /CP:437, /CP:850, /CP:852, /CP:865 or /CP:866 names the area file's "
               "code page and converts the list into it");
}

// /DASH: a description that begins with "-" and a blank lost them, and one
// that is only "-" carries none.
std::string_view WithoutDash(std::string_view description) {
  if (description == "-") return {};
  if (description.substr(0, 2) == "- ") return description.substr(2);
  return description;
}

// The log's line for a list read: how many of its lines carried a
// description, and whether it came from UTF-8.
void LogListRead(std::uint32_t described, const platform::CodePage* converted_to) {
  if (!RunLogOpen()) return;
  std::string text = "list " + platform::ShownName(ListFileName.View()) + ": " + std::to_string(described) +
                     " descriptions";
  if (converted_to != nullptr) text += ", converted from UTF-8 to CP" + std::to_string(converted_to->number);
  LogLine(':', text);
}

}  // namespace

ListEntryView SplitCleanLine(const String255& line) {
  const std::string_view text = line.View();
  if (!text.empty() && text[0] == '"') {
    // Positions from 1: the closing quote stands at close, so at close - 1
    // counted from 0.
    const std::size_t close = CharPosFrom(line, 2, '"');
    // An unclosed quote: the tag is the whole line, quote and all.
    if (close == 0) return ListEntryView{text, {}};
    // A quoted tag: the description starts behind the closing quote, and
    // one space there belongs to the separation.
    std::size_t start = close;
    if (start < text.size() && text[start] == ' ') ++start;
    return ListEntryView{text.substr(1, close - 2), text.substr(start)};
  }
  const std::size_t space = CharPosFrom(line, 1, ' ');
  if (space == 0) return ListEntryView{text, {}};
  return ListEntryView{text.substr(0, space - 1), text.substr(space)};
}

namespace {

// Reads the lines of the list f holds, or reads, into the store; ends the
// run with exit code 14 when the store is still empty afterwards.
void ReadListLines(ListFile& f) {
  // With the area file's code page named, a UTF-8 list comes into it.
  const platform::CodePage* page = AreaCodePage;
  if (page != nullptr) ReadWholeList(f);
  const bool marked = SkipByteOrderMark(f);
  const bool convert = page != nullptr && (marked || f.scan.IsUtf8WithHighBytes());
  String255 line;
  std::uint32_t described = 0;
  while (!AtEnd(f)) {
    // Nothing is written while a list loads, so a break is looked for here.
    CheckBreak();
    if (convert) {
      TakeUtf8Line(f, line, *page);
    } else {
      TakeLine(f, line);
    }
    if (line.Empty()) continue;
    ListEntryView entry = SplitCleanLine(line);
    if (DashSeparator) entry.description = WithoutDash(entry.description);
    StoreDescription(entry.tag, entry.description);
    if (!entry.description.empty()) ++described;
  }
  // A store that cannot keep the last records stops the run here, while
  // loading, not later in the area pass.
  EnterWaitingRecords();
  CloseListFile(f);
  LogListRead(described, convert ? page : nullptr);
  HintAtUtf8(f);
  if (RecordCount == 0) {
    WriteLine("No Descriptions found in input file!");
    StopRun(kExitNoDescriptions, "no description found in " + platform::ShownName(ListFileName.View()) +
                                     ", the first list read; nothing was written");
  }
}

// A list that could not be read: told of on standard error and in the log.
void TellUnread(const std::string& text) {
  WriteWarning(text);
  LogLine('!', text);
}

// The .NA members of an archive, each read as a list named
// "<archive>:<member>"; true when any of them was read.
bool LoadArchive(const std::vector<unsigned char>& archive) {
  const std::string archive_name = platform::ShownName(ListFileName.View());
  ZipListing listing = ReadNaMembers(archive);
  if (!listing.refusal.empty()) {
    TellUnread("cannot read " + archive_name + ": " + listing.refusal);
    return false;
  }
  if (listing.members.empty()) {
    TellUnread("no .NA list in " + archive_name);
    return false;
  }
  bool any = false;
  for (ZipMember& member : listing.members) {
    if (!member.refusal.empty()) {
      TellUnread("cannot read " + archive_name + ":" + member.name + ": " + member.refusal);
      continue;
    }
    ListFileName = String255(archive_name + ":" + member.name);
    ListFile f;
    f.whole = std::move(member.bytes);
    f.scan.Feed(f.whole.data(), f.whole.size());
    TakeLinesFromWhole(f);
    ReadListLines(f);
    any = true;
  }
  return any;
}

// The first bytes of the file are a ZIP local header's signature.
bool BeginsLikeZip(ListFile& f) {
  if (Peek(f) != 'P' || f.filled - f.next < 4) return false;
  const unsigned char* p = f.bytes + f.next;
  return p[1] == 'K' && p[2] == 3 && p[3] == 4;
}

}  // namespace

bool LoadList() {
  ListFile f;
  OpenListFile(f, ListFileName);
  if (BeginsLikeZip(f)) {
    // An archive is read whole, once: a pipe gives what a file gives.
    ReadWholeList(f);
    if (IsZipArchive(f.whole)) {
      CloseListFile(f);
      return LoadArchive(f.whole);
    }
  }
  ReadListLines(f);
  return true;
}

}  // namespace quilltag
