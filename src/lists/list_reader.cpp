// List-file reader.
#include "lists/list_reader.h"

#include <algorithm>
#include <optional>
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
#include "text/list_coding.h"

namespace quilltag {

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;
constexpr int kCtrlZ = 26;
constexpr int kEnd = -1;

// One open list with its read buffer. A list is read whole first (it may be
// a pipe, and is read once), since whether it is converted depends on every
// byte of it; its lines are then taken from memory.
struct ListFile {
  platform::File file;
  NameString name;  // for the reason line of a failure
  unsigned char* buffer = nullptr;
  std::uint16_t buffer_size = 0;
  std::vector<unsigned char> whole;  // the whole list, when it is read whole
  const unsigned char* bytes = nullptr;  // where the lines are taken from
  std::size_t filled = 0;
  std::size_t next = 0;
  bool exhausted = false;  // the last read came short: nothing follows
  std::uint64_t size = platform::kNoSize;  // as the file tells it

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

// False when the list cannot be opened: the status tells why.
bool OpenListFile(ListFile& f, const NameString& name, platform::IoStatus& status) {
  f.name = name;
  status = platform::OpenForReading(name.View(), f.file);
  if (status.Failed() && !platform::BreakPending()) return false;
  CheckIo(status, Where::kListOpen, name);
  // The look at its size is part of the open: a list that cannot be looked
  // at is one that cannot be opened.
  std::uint64_t size = 0;
  status = platform::FileSize(f.file, size);
  if (status.Failed() && !platform::BreakPending()) return false;
  CheckIo(status, Where::kListOpen, name);
  f.size = size;
  // A pipe or a device tells no size, and is read through a full buffer.
  const std::uint64_t wanted = std::min<std::uint64_t>({platform::LargestFreeBlock(), size, ListBufferLimit});
  void* block = nullptr;
  SafeGetMem(block, static_cast<std::uint16_t>(wanted));
  f.buffer = static_cast<unsigned char*>(block);
  f.buffer_size = static_cast<std::uint16_t>(wanted);
  return true;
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

// From now on the lines come from the bytes held in f.whole.
void TakeLinesFromWhole(ListFile& f) {
  f.bytes = f.whole.data();
  f.filled = f.whole.size();
  f.next = 0;
  f.exhausted = true;
}

// Reads the whole list into f.whole, and its lines come from there. False
// when it holds more than `most` bytes: then no more is read.
bool ReadWholeList(ListFile& f, std::size_t most = SIZE_MAX) {
  // What has been read already (a look at the first bytes) comes first.
  if (f.bytes == f.buffer && f.next < f.filled) f.whole.assign(f.buffer + f.next, f.buffer + f.filled);
  if (f.size != platform::kNoSize) f.whole.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(f.size, most)));
  while (f.buffer_size > 0 && !f.exhausted) {
    CheckBreak();
    if (!Refill(f)) break;
    f.whole.insert(f.whole.end(), f.buffer, f.buffer + f.filled);
    if (f.whole.size() > most) return false;
  }
  TakeLinesFromWhole(f);
  return f.whole.size() <= most;
}

// Reads the next line of a UTF-8 list into the area file's code page (or
// ASCII, when page is nullptr), in its normal form: its first 255 characters, whatever their bytes.
void TakeUtf8Line(ListFile& f, String255& line, const platform::CodePage* page,
                  std::vector<std::uint32_t>& lacking) {
  // 255 characters take at most this many bytes, so a character the byte
  // limit cuts in two lies beyond the line's end.
  unsigned char raw[4 * String255::kMax];
  const std::size_t length = ReadRawLine(f, raw, sizeof raw);
  const std::string_view text(reinterpret_cast<const char*>(raw), length);
  line = page != nullptr ? Utf8ToCodePage(text, *page, &lacking) : Utf8ToAscii(text, &lacking);
  CleanLine(line);
}

// Without /CP, a list converted into the default page whose letters the
// page lacks is told of, with the /CP that would keep them.
void TellOfLackingLetters(const std::vector<std::uint32_t>& lacking, const platform::CodePage& page) {
  if (AreaCodePage != nullptr || lacking.empty()) return;
  const platform::CodePage* holding = PageHoldingAll(lacking);
  std::string text = platform::ShownName(ListFileName.View()) + " holds letters that CP" +
                     std::to_string(page.number) + " lacks; they were written as their base letters or \"?\"";
  text += holding != nullptr ? "; /CP:" + std::to_string(holding->number) + " names a code page that keeps them"
                             : "; no code page of /CP keeps them all";
  WriteWarning(text);
}

// A description holding control bytes (an escape sequence that would steer
// a terminal, or IMAIL's console) without them, its blanks in runs as one
// and none at either end; nothing when it holds none, and so is taken as
// it stands.
std::optional<std::string> WithoutControlBytes(std::string_view description) {
  const auto control = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  };
  if (std::none_of(description.begin(), description.end(), control)) return std::nullopt;
  std::string out;
  for (const char ch : description) {
    if (control(ch)) continue;
    if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(ch);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// /DASH: a description that begins with "-" and a blank lost them, and one
// that is only "-" carries none.
std::string_view WithoutDash(std::string_view description) {
  if (description == "-") return {};
  if (description.substr(0, 2) == "- ") return description.substr(2);
  return description;
}

// The log's line for a list read: how many of its lines carried a
// description, and what it was converted from and into.
void LogListRead(std::uint32_t described, const std::string& conversion) {
  if (!RunLogOpen()) return;
  std::string text = "list " + platform::ShownName(ListFileName.View()) + ": " + Counted(described, "description");
  if (!conversion.empty()) text += ", converted from " + conversion;
  LogLine(':', text);
}

bool HasHighBytes(const ListFile& f) {
  return std::any_of(f.bytes, f.bytes + f.filled, [](unsigned char c) { return c >= 0x80; });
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

// The page a UTF-8 list is converted into without /CP: the one the screen
// and the log assume then, which agrees with 437 and 850 on the letters of
// the lists.
constexpr int kDefaultCodePage = 865;

// How the lines of a list come into the file filled.
enum class LineTaking {
  kAsTheyAre,    // the list's bytes
  kIntoPage,     // UTF-8 into a code page
  kIntoAscii,    // UTF-8 into ASCII: letters as their base letters or "?"
  kFromPage,     // a code page into UTF-8
  kUtf8,         // UTF-8 as it is, cut only between characters
};

// How a list of this coding is taken into the file filled.
LineTaking TakingFor(ListCoding coding) {
  const bool utf8 = coding != ListCoding::kCodePage;
  switch (ListTextInto) {
    case ListText::kIntoCodePage:
      return utf8 ? LineTaking::kIntoPage : LineTaking::kAsTheyAre;
    case ListText::kIntoUtf8:
      return utf8 ? LineTaking::kUtf8 : LineTaking::kFromPage;
    case ListText::kBaseLetters:
      return utf8 ? LineTaking::kIntoAscii : LineTaking::kAsTheyAre;
    case ListText::kAsTheyCome:
      break;
  }
  return utf8 ? LineTaking::kUtf8 : LineTaking::kAsTheyAre;
}

// The page a list in a code page is read in when it goes into UTF-8: the one
// /CP names, else CP437, FidoNet's own.
constexpr int kListPageIntoUtf8 = 437;

// Reads the next line as UTF-8 into `line`: a code page's bytes converted
// first. The line is cut at 255 bytes, never inside a character.
void TakeLineAsUtf8(ListFile& f, String255& line, const platform::CodePage* from) {
  unsigned char raw[4 * String255::kMax];
  const std::size_t length = ReadRawLine(f, raw, from != nullptr ? String255::kMax : sizeof raw);
  std::string_view text(reinterpret_cast<const char*>(raw), length);
  std::string converted;
  if (from != nullptr) {
    converted = CodePageToUtf8(text, *from);
    text = converted;
  }
  line = String255(text.substr(0, Utf8CutAt(text, String255::kMax)));
  CleanLine(line);
}

// Reads the lines of the whole list f holds into the store; ends the run
// with exit code 14 when the store is still empty afterwards.
void ReadListLines(ListFile& f) {
  // A UTF-8 or UTF-16 list comes into the area file's code page: the one
  // /CP names, else the default one. No UTF-8 byte reaches the area file.
  const platform::CodePage& page = AreaCodePage != nullptr ? *AreaCodePage : *platform::FindCodePage(kDefaultCodePage);
  const platform::CodePage& list_page =
      AreaCodePage != nullptr ? *AreaCodePage : *platform::FindCodePage(kListPageIntoUtf8);
  const ListCoding coding = PrepareListBytes(f.whole);
  TakeLinesFromWhole(f);
  const LineTaking taking = TakingFor(coding);
  const std::string coding_name = coding == ListCoding::kUtf16 ? "UTF-16" : "UTF-8";
  std::string conversion;
  switch (taking) {
    case LineTaking::kIntoPage: conversion = coding_name + " to CP" + std::to_string(page.number); break;
    case LineTaking::kIntoAscii: conversion = coding_name + " to ASCII"; break;
    case LineTaking::kFromPage: conversion = "CP" + std::to_string(list_page.number) + " to UTF-8"; break;
    case LineTaking::kUtf8: if (coding == ListCoding::kUtf16) conversion = "UTF-16 to UTF-8"; break;
    case LineTaking::kAsTheyAre: break;
  }
  const bool high_bytes = taking == LineTaking::kFromPage && HasHighBytes(f);
  std::vector<std::uint32_t> lacking;
  String255 line;
  std::uint32_t described = 0;
  const std::uint32_t records_before = RecordCount;
  while (!AtEnd(f)) {
    // Nothing is written while a list loads, so a break is looked for here.
    CheckBreak();
    switch (taking) {
      case LineTaking::kIntoPage: TakeUtf8Line(f, line, &page, lacking); break;
      case LineTaking::kIntoAscii: TakeUtf8Line(f, line, nullptr, lacking); break;
      case LineTaking::kFromPage: TakeLineAsUtf8(f, line, &list_page); break;
      case LineTaking::kUtf8: TakeLineAsUtf8(f, line, nullptr); break;
      case LineTaking::kAsTheyAre: TakeLine(f, line); break;
    }
    if (line.Empty()) continue;
    ListEntryView entry = SplitCleanLine(line);
    if (DashSeparator) entry.description = WithoutDash(entry.description);
    const std::optional<std::string> without_controls = WithoutControlBytes(entry.description);
    if (without_controls) entry.description = *without_controls;
    StoreDescription(entry.tag, entry.description);
    if (!entry.description.empty()) ++described;
  }
  // A store that cannot keep the last records stops the run here, while
  // loading, not later in the area pass.
  EnterWaitingRecords();
  LogListRead(described, conversion);
  if (taking == LineTaking::kIntoPage) TellOfLackingLetters(lacking, page);
  const std::string list = platform::ShownName(ListFileName.View());
  if (taking == LineTaking::kIntoAscii && !lacking.empty()) {
    const platform::CodePage* holding = PageHoldingAll(lacking);
    WriteWarning(list + " is UTF-8 and the configuration is in a code page that is not named: its letters beyond "
                        "ASCII were written as their base letters or \"?\"; /CP:" +
                 std::to_string(holding != nullptr ? holding->number : kDefaultCodePage) +
                 " names the configuration's code page, and they are converted into it");
  }
  if (high_bytes && AreaCodePage == nullptr) {
    WriteWarning(list + " is not UTF-8 and the configuration is: its letters beyond ASCII were read as CP" +
                 std::to_string(list_page.number) + "; /CP names the list's code page when it is another");
  }
  // A list that yields no record is told of, and the run goes on with the
  // next one (the night's list may sort after a list of comments only).
  if (RecordCount == records_before) WriteLine("No Descriptions found in input file!");
}

// A list that could not be read: told of on standard error and in the log.
void TellUnread(const std::string& text) {
  WriteWarning(text);
}

// A break is looked for while a member is unpacked, as between list lines.
void CheckBreakWhileUnpacking() { CheckBreak(); }

// The .NA members of an archive, each read as a list named
// "<archive>:<member>", one at a time: each is unpacked, read into the
// store and let go before the next. True when any of them was read.
bool LoadArchive(const std::vector<unsigned char>& archive) {
  const std::string archive_name = platform::ShownName(ListFileName.View());
  const ZipListing listing = ListNaMembers(archive);
  if (!listing.refusal.empty()) {
    TellUnread("cannot read " + archive_name + ": " + listing.refusal);
    return false;
  }
  if (!listing.warning.empty()) TellUnread(archive_name + ": " + listing.warning);
  if (listing.members.empty()) {
    TellUnread("no .NA list in " + archive_name);
    return false;
  }
  bool any = false;
  for (const ZipEntry& entry : listing.members) {
    CheckBreak();
    ZipMember member = UnpackMember(archive, entry, &CheckBreakWhileUnpacking);
    if (!member.refusal.empty()) {
      TellUnread("cannot read " + archive_name + ":" + entry.name + ": " + member.refusal);
      continue;
    }
    ListFileName = NameString(archive_name + ":" + entry.name);
    ListFile f;
    f.whole = std::move(member.bytes);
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

ListLoad LoadList() {
  ListFile f;
  platform::IoStatus status;
  // A link that another user planted is not read through: its lines would
  // carry a file of the runner's into the descriptions.
  const std::string link = platform::LinkRefusal(ListFileName.View());
  if (!link.empty() || !OpenListFile(f, ListFileName, status)) {
    WriteLine("FIDONET.NA Compatible file not found!");
    WriteText("  -> ");
    WriteName(ListFileName.View());
    WriteLineEnd();
    TellUnread("cannot read " + platform::ShownName(ListFileName.View()) + ": " +
               (link.empty() ? ReasonForFailure(status) : link));
    return ListLoad::kUnread;
  }
  // Read whole, once: a pipe gives what a file gives. What begins as an
  // archive does is read only up to the most an archive may hold.
  const std::string name = platform::ShownName(ListFileName.View());
  if (BeginsLikeZip(f)) {
    if ((f.size != platform::kNoSize && f.size > kMostArchiveBytes) || !ReadWholeList(f, kMostArchiveBytes)) {
      CloseListFile(f);
      TellUnread("cannot read " + name + ": it is larger than 64 MiB");
      return ListLoad::kUnread;
    }
    CloseListFile(f);
    if (IsZipArchive(f.whole)) return LoadArchive(f.whole) ? ListLoad::kRead : ListLoad::kUnread;
    if (IsTruncatedZip(f.whole)) {
      TellUnread("cannot read " + name + ": the archive is truncated");
      return ListLoad::kUnread;
    }
  } else {
    // A text list is bounded as an archive is: no list of a sysop comes
    // near it, and a stream that never ends (/dev/zero, a FIFO) stops there.
    const bool whole = (f.size == platform::kNoSize || f.size <= kMostArchiveBytes) && ReadWholeList(f, kMostArchiveBytes);
    CloseListFile(f);
    if (!whole) {
      TellUnread("cannot read " + name + ": it is larger than 64 MiB");
      return ListLoad::kUnread;
    }
  }
  ReadListLines(f);
  return ListLoad::kRead;
}

}  // namespace quilltag
