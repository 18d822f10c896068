// The pass over the areas of the file a run fills, for every kind alike.
#include "fill/fill_pass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lists/description_store.h"
#include "platform/glyphs.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"
#include "text/line_clean.h"

namespace quilltag {

namespace {

constexpr unsigned char kCutMarker = 16;

// How many characters of the description a row shows: what the screen's
// width leaves beside the frame and the tag, or nothing.
std::uint8_t ShownWidth(std::string_view tag, int columns) {
  const int room = columns - kRowFrame - static_cast<int>(platform::ColumnsOf(tag));
  return static_cast<std::uint8_t>(std::clamp(room, 0, 255));
}

// What the log hears of the pass: each area filled as it comes, then the
// areas still bare, then the summary.
struct PassRecord {
  std::uint32_t areas = 0;
  std::uint32_t filled = 0;
  std::vector<std::string> bare;
};

void LogPassEnd(const AreaFileKind& kind, const PassRecord& pass) {
  if (!RunLogOpen()) return;
  for (const std::string& tag : pass.bare) LogLine(':', "bare " + kind.TextForLog(tag));
  LogLine('*', "summary: " + Counted(pass.areas, "area") + ", " + std::to_string(pass.filled) + " filled, " +
                   std::to_string(pass.bare.size()) + " still bare");
}

// One area: filled when it qualifies and the lists hold its tag.
void PassArea(AreaFileKind& kind, const AreaInFile& area, bool forced, int columns, PassRecord& pass) {
  // An area without a description of its own is bare; the description is
  // only read, and its first word only taken, where that is asked.
  const auto bare = [&] {
    return !area.description || IsBareDescription(area.tag, *area.description, kind.Tags());
  };
  // The log names the areas still bare; without a log they are not kept.
  const auto still_bare = [&] {
    if (RunLogOpen()) pass.bare.emplace_back(area.tag);
  };
  if (!area.left.empty()) {
    if (RunLogOpen()) LogLine(':', area.left + "; left as it is");
    if (bare()) still_bare();
    return;
  }
  const bool is_bare = bare();
  if (!forced && !is_bare) return;
  String255 found;
  if (!FindDescription(UpperCaseString(String255(area.tag)), found)) {
    if (is_bare) still_bare();
    return;
  }
  const FillResult result = kind.Fill(found);
  switch (result.what) {
    case FillResult::What::kNothing:
      if (is_bare) still_bare();
      return;
    case FillResult::What::kSame:
      ++SameDescriptionCount;
      return;
    case FillResult::What::kFilled:
      break;
  }
  // The cursor still stands right behind the tag.
  WriteFilledRow(String255(result.row.empty() ? result.text : result.row), ShownWidth(area.tag, columns), columns);
  ++NewDescriptionCount;
  ++pass.filled;
  if (RunLogOpen()) {
    LogLine('+', "filled " + kind.TextForLog(area.tag) + ": " + kind.TextForLog(result.text) +
                     (result.cut_to > 0 ? " (cut to " + std::to_string(result.cut_to) + " characters)" : ""));
  }
}

void Pass(AreaFileKind& kind, bool forced) {
  kind.BeginPass();
  // The screen's width, asked for once: asking the terminal costs a system
  // call, and a pass may fill many areas.
  const int columns = ScreenColumns();
  PassRecord pass;
  WriteText("Processing ... ");
  const int noted_column = CursorColumn();
  while (!kind.AtEnd()) {
    GotoXY(noted_column, CursorRow());
    const AreaInFile area = kind.Next();
    ClearToEndOfLine();
    WriteText(area.tag);
    ++pass.areas;
    PassArea(kind, area, forced, columns, pass);
    kind.AreaDone();
  }
  kind.EndAreas();
  GotoXY(noted_column, CursorRow());
  ClearToEndOfLine();
  WriteLine("Done!");
  LogPassEnd(kind, pass);
  kind.Write();
}

}  // namespace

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
  // of the length-limited string.
  if (description[first] != '"' && description.find('\t') == std::string_view::npos) {
    const std::size_t end = std::min(description.find(' ', first), description.size());
    return same(description.substr(first, end - first));
  }
  return same(ExtractWord(String255(description), 1).View());
}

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

void FillAreas(AreaFileKind& kind, bool forced) {
  try {
    Pass(kind, forced);
  } catch (RunEnd& end) {
    kind.TellStop(end);
    throw;
  }
}

void TellOutcome(const AreaFileKind& kind, bool any_list) {
  const AreaFileKind::Outcome outcome = kind.OutcomeOf(any_list);
  if (outcome.line.empty()) return;
  if (outcome.on_screen) WriteWholeLine(outcome.line);
  LogLine('+', outcome.line);
}

}  // namespace quilltag
