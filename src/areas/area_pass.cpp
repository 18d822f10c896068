// Area update pass.
#include "areas/area_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lists/description_store.h"
#include "platform/files.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"
#include "text/file_names.h"
#include "text/line_clean.h"

namespace quilltag {

namespace {
constexpr unsigned char kCutMarker = 16;

// How many characters of the description the area's row shows. At 80
// columns 60 less the tag, in 8 bits like the screen layout it serves (only
// a tag too long to match could make it wrap); on a narrower live screen
// what fits its width, or nothing.
// The screen's width, asked for once at the start of the pass: asking the
// terminal costs a system call, and a pass may replace many areas.
int g_pass_columns = platform::kScreenColumns;

std::uint8_t ShownWidth(const String255& tag_text, int columns) {
  const int width = columns - kRowFrame - static_cast<int>(tag_text.Length());
  if (columns >= platform::kScreenColumns) return static_cast<std::uint8_t>(width);
  return static_cast<std::uint8_t>(width > 0 ? width : 0);
}
}  // namespace

void WriteFilledRow(const String255& description, std::uint8_t width, int columns) {
  WriteText(" -> ");
  bool cut = description.Length() > width;
  if (platform::ShowsUtf8Text()) {
    // UTF-8 text: a character a column, cut only between characters.
    const std::string_view text = description.View();
    const std::string_view shown = text.substr(0, platform::BytesOfColumns(text, width));
    WriteText(shown);
    WriteText(std::string(width - platform::ColumnsOf(shown), ' '));
    cut = shown.size() < text.size();
  } else {
    WriteText(FitToWidth(description, width));
  }
  if (cut) {
    // At 80 columns the marker fills the row's last column, and the row
    // ends there; a narrower row ends behind it.
    WriteChar(kCutMarker);
    if (columns < platform::kScreenColumns) WriteLineEnd();
  } else {
    WriteLineEnd();
  }
  WriteText("Processing ... ");
}

bool IsBareDescription(std::string_view tag, std::string_view description, TagCase tag_case) {
  const auto same = [&](std::string_view text) {
    if (tag_case == TagCase::kExact) return text == tag;
    if (text.size() != tag.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
      if (fold(text[i]) != fold(tag[i])) return false;
    }
    return true;
  };
  const std::size_t first = description.find_first_not_of(" \t");
  if (first == std::string_view::npos) return true;
  if (same(description)) return true;
  // The first word, as ExtractWord takes it; a plain one without the copies
  // of the record type.
  if (description[first] != '"' && description.find('\t') == std::string_view::npos) {
    const std::size_t end = std::min(description.find(' ', first), description.size());
    return same(description.substr(first, end - first));
  }
  return same(ExtractWord(String255(description), 1).View());
}

Fill ReplaceDescription(const String255& tag_text, AreaRecord& record) {
  const int columns = g_pass_columns;
  const std::uint8_t width = ShownWidth(tag_text, columns);
  // The key is the record's tag as the caller read it from the record.
  String255 description;
  if (!FindDescription(UpperCaseString(tag_text), description)) return Fill::kNotFound;
  const std::size_t n = description.Length() < kAreaDescriptionMax ? description.Length() : kAreaDescriptionMax;
  if (description.View().substr(0, n) == AsciizField(record, kAreaDescriptionOffset)) {
    ++SameDescriptionCount;
    return Fill::kSame;
  }

  // The cursor still stands right behind the tag.
  WriteFilledRow(description, width, columns);
  std::memcpy(record.bytes.data() + kAreaDescriptionOffset, description.Data(), n);
  record.bytes[kAreaDescriptionOffset + n] = 0;
  ++NewDescriptionCount;
  return description.Length() > kAreaDescriptionMax ? Fill::kFilledCut : Fill::kFilled;
}

namespace {

// An area takes a description when it has none (an empty or blank one), or
// none but its tag, or one whose first word is its tag, or always with
// /FORCED. The description is only read, and its first word only taken,
// where the tests before fail.
bool IsBare(const String255& tag_text, const AreaRecord& record) {
  return IsBareDescription(tag_text.View(), AsciizToString(record, kAreaDescriptionOffset).View(), TagCase::kExact);
}

bool Qualifies(const String255& tag_text, const AreaRecord& record) {
  return ForcedUpdate || IsBare(tag_text, record);
}

// What the log hears of the pass: each area filled as it comes, then the
// areas still bare, then the summary.
struct PassRecord {
  std::uint32_t areas = 0;
  std::uint32_t filled = 0;
  std::vector<std::string> bare;
};

void LogFilled(const String255& tag_text, const AreaRecord& record, bool cut) {
  if (!RunLogOpen()) return;
  LogLine('+', "filled " + AreaTextForLog(tag_text.View()) + ": " +
                   AreaTextForLog(AsciizField(record, kAreaDescriptionOffset)) +
                   (cut ? " (cut to 60 characters)" : ""));
}

void LogPassEnd(const PassRecord& pass) {
  if (!RunLogOpen()) return;
  for (const std::string& tag : pass.bare) LogLine(':', "bare " + tag);
  LogLine('*', "summary: " + Counted(pass.areas, "area") + ", " + std::to_string(pass.filled) + " filled, " +
                   std::to_string(pass.bare.size()) + " still bare");
}

}  // namespace


namespace {

// The files of the pass: with /PREVIEW only the area file, read.
void OpenPassFiles(AreaFiles& files) {
  // With /UPDATE the file read is the one replaced, whatever its name leads
  // to meanwhile.
  const bool replacing = UpdateInPlace && !PreviewOnly;
  OpenAreaFile(files, UpdateInPlace ? std::string_view(UpdateTargetFile.host_name) : AreaFileName.View(),
               replacing ? platform::AreaLock::kExclusive : platform::AreaLock::kShared);
  if (PreviewOnly) return;
  if (UpdateInPlace) {
    ClearWhatStoppedRunsLeft(UpdateTargetFile, "area file");
    CreateAreaFileInPlace(files, UpdateTargetFile);
  } else {
    CreateNewAreaFile(files, NewAreaFileName);
  }
}

// The description field as it stands, to tell whether a replace changed it.
using DescriptionField = std::array<unsigned char, kAreaDescriptionSize>;
DescriptionField DescriptionOf(const AreaRecord& record) {
  DescriptionField field;
  std::memcpy(field.data(), record.bytes.data() + kAreaDescriptionOffset, field.size());
  return field;
}

}  // namespace

namespace {
void PassOverAreaFile();
}  // namespace

void UpdateAreaFile() {
  try {
    PassOverAreaFile();
  } catch (RunEnd& end) {
    // /UPDATE: a failure before the replace leaves the area file as it was,
    // and says so.
    const auto at = static_cast<Where>(end.location);
    const bool writing = at == Where::kAreaCreate || at == Where::kAreaWrite || at == Where::kNewAreaClose ||
                         at == Where::kNewAreaReplace;
    if (UpdateInPlace && !PreviewOnly && !AreaFileReplaced && end.runtime_error && writing && !end.reason.empty()) {
      const NameString folder = DirectoryPrefix(NameString(UpdateTargetFile.host_name));
      end.reason += "; " + platform::ShownName(UpdateTargetFile.host_name.substr(folder.Length())) + " is as it was";
    }
    throw;
  }
}

namespace {

void PassOverAreaFile() {
  AreaFiles files;
  OpenPassFiles(files);
  g_pass_columns = ScreenColumns();
  PassRecord pass;

  WriteText("Processing ... ");
  const int noted_column = CursorColumn();
  while (!AreaFileAtEnd(files)) {
    GotoXY(noted_column, CursorRow());
    AreaRecord& record = ReadAreaRecord(files);
    const String255 tag_text = AsciizToString(record, kAreaTagOffset);
    ClearToEndOfLine();
    WriteText(tag_text);
    ++pass.areas;
    Fill fill = Fill::kNotFound;
    if (Qualifies(tag_text, record)) {
      const DescriptionField before = DescriptionOf(record);
      fill = ReplaceDescription(tag_text, record);
      if (DescriptionOf(record) != before) files.changed = true;
    }
    if (fill == Fill::kFilled || fill == Fill::kFilledCut) {
      ++pass.filled;
      LogFilled(tag_text, record, fill == Fill::kFilledCut);
    } else if (fill == Fill::kNotFound && RunLogOpen() && IsBare(tag_text, record)) {
      pass.bare.push_back(AreaTextForLog(tag_text.View()));
    }
    HandBackAreaRecord(files);
  }
  FlushNewAreaFile(files);

  GotoXY(noted_column, CursorRow());
  ClearToEndOfLine();
  WriteLine("Done!");
  CloseAreaFiles(files);
  LogPassEnd(pass);
  // Where the old file is kept, for the line that tells of the update.
  if (UpdateInPlace && !PreviewOnly) UpdateTargetFile = files.target;
}

}  // namespace

}  // namespace quilltag
