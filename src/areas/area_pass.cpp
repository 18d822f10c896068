// Area update pass.
#include "areas/area_pass.h"

#include <array>
#include <cstring>

#include "lists/description_store.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"
#include "text/line_clean.h"

namespace quilltag {

namespace {
constexpr unsigned char kCutMarker = 16;
constexpr std::size_t kShownWidth = 60;
}  // namespace

void ReplaceDescription(const String255& tag_text, AreaRecord& record) {
  // 8-bit like the screen layout it serves; only a tag too long to match
  // could make it wrap.
  const auto width = static_cast<std::uint8_t>(kShownWidth - tag_text.Length());
  // The key is the record's tag as the caller read it from the record.
  String255 description;
  if (!FindDescription(UpperCaseString(tag_text), description)) return;

  // The cursor still stands right behind the tag.
  WriteText(" -> ");
  WriteText(FitToWidth(description, width));
  if (description.Length() > width) {
    WriteChar(kCutMarker);
  } else {
    WriteLineEnd();
  }

  const std::size_t n = description.Length() < kAreaDescriptionMax ? description.Length() : kAreaDescriptionMax;
  std::memcpy(record.bytes.data() + kAreaDescriptionOffset, description.Data(), n);
  record.bytes[kAreaDescriptionOffset + n] = 0;
  ++NewDescriptionCount;
  WriteText("Processing ... ");
}

namespace {

// An area takes a description when it has none but its tag, or one whose
// first word is its tag, or always with /FORCED. The description is only
// read, and its first word only taken, where the tests before fail.
bool Qualifies(const String255& tag_text, const AreaRecord& record) {
  if (ForcedUpdate) return true;
  const String255 description_text = AsciizToString(record, kAreaDescriptionOffset);
  return tag_text == description_text || tag_text == ExtractWord(description_text, 1);
}

// The description field as it stands, to tell whether a replace changed it.
using DescriptionField = std::array<unsigned char, kAreaDescriptionSize>;
DescriptionField DescriptionOf(const AreaRecord& record) {
  DescriptionField field;
  std::memcpy(field.data(), record.bytes.data() + kAreaDescriptionOffset, field.size());
  return field;
}

}  // namespace

void UpdateAreaFile() {
  AreaFiles files;
  if (UpdateInPlace) {
    // The file read is the one replaced, whatever its name leads to meanwhile.
    OpenAreaFile(files, UpdateTargetFile.host_name);
    CreateAreaFileInPlace(files, UpdateTargetFile);
  } else {
    OpenAreaFile(files, AreaFileName.View());
    CreateNewAreaFile(files, NewAreaFileName);
  }

  WriteText("Processing ... ");
  const int noted_column = CursorColumn();
  while (!AreaFileAtEnd(files)) {
    GotoXY(noted_column, CursorRow());
    AreaRecord& record = ReadAreaRecord(files);
    const String255 tag_text = AsciizToString(record, kAreaTagOffset);
    ClearToEndOfLine();
    WriteText(tag_text);
    if (Qualifies(tag_text, record)) {
      const DescriptionField before = DescriptionOf(record);
      ReplaceDescription(tag_text, record);
      if (DescriptionOf(record) != before) files.changed = true;
    }
    HandBackAreaRecord(files);
  }
  FlushNewAreaFile(files);

  GotoXY(noted_column, CursorRow());
  ClearToEndOfLine();
  WriteLine("Done!");
  CloseAreaFiles(files);
  // Where the old file is kept, for the line that tells of the update.
  if (UpdateInPlace) UpdateTargetFile = files.target;
}

}  // namespace quilltag
