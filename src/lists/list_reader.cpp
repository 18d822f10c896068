// List-file reader.
#include "lists/list_reader.h"

#include <algorithm>
#include <optional>
#include <cstring>
#include <vector>

#include "lists/description_store.h"
#include "lists/list_file.h"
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
