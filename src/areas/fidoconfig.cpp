// Husky fidoconfig, filled: each area that qualifies given its description
// from the lists, a row on the screen and a line in the log, and the files
// written back byte for byte but for the -d values.
#include "areas/fidoconfig.h"

#include <algorithm>

#include "areas/area_pass.h"
#include "areas/fidoconfig_text.h"
#include "lists/description_store.h"
#include "platform/files.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"
#include "text/code_page_text.h"

namespace quilltag {

namespace {

// Text of the configuration for the log, which is UTF-8: as it stands when
// it is UTF-8 already, else from the code page.
std::string LogText(std::string_view text) {
  Utf8Scan scan;
  scan.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (scan.IsUtf8WithHighBytes()) return std::string(text);
  return AreaTextForLog(text);
}

// The area's row on the screen, as the area pass writes it.
void ShowFilledRow(std::string_view tag, const std::string& description) {
  const int columns = ScreenColumns();
  const int room = columns - kRowFrame - static_cast<int>(platform::ColumnsOf(tag));
  WriteFilledRow(String255(description), static_cast<std::uint8_t>(room > 0 ? room : 0), columns);
}

bool IsBare(const HuskyArea& area) {
  return !area.description || IsBareDescription(area.tag, *area.description, TagCase::kFolded);
}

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

void FillFidoConfig(HuskyConfig& config) {
  WriteText("Processing ... ");
  const int noted_column = CursorColumn();
  std::vector<std::string> bare;
  for (const HuskyArea& area : config.areas) {
    GotoXY(noted_column, CursorRow());
    ClearToEndOfLine();
    WriteText(area.tag);
    ConfigFile& file = config.files[area.file];
    const bool is_bare = IsBare(area);
    if (area.left != nullptr) {
      if (RunLogOpen()) {
        LogLine(':', WhereIn(file, area.line) + ": EchoArea " + LogText(area.tag) + " " + std::string(area.left) +
                         "; left as it is");
      }
      if (is_bare) bare.push_back(area.tag);
      continue;
    }
    if (!ForcedUpdate && !is_bare) continue;
    String255 found;
    if (!FindDescription(UpperCaseString(String255(area.tag)), found)) {
      if (is_bare) bare.push_back(area.tag);
      continue;
    }
    const std::string text = ConfigValueText(found.View(), area.comment, area.left_out);
    const std::string read_back = ReadBackValue(text, area.comment);
    if (text.empty()) {
      if (is_bare) bare.push_back(area.tag);
      continue;
    }
    if (area.own && *area.description == read_back) {
      ++SameDescriptionCount;
      continue;
    }
    file.AddEdit(area.at, area.own ? area.length : 0, {area.own ? "\"" : " -d \"", text, "\""});
    ++NewDescriptionCount;
    ++config.filled;
    ShowFilledRow(area.tag, read_back);
    if (RunLogOpen()) LogLine('+', "filled " + LogText(area.tag) + ": " + LogText(read_back));
  }
  GotoXY(noted_column, CursorRow());
  ClearToEndOfLine();
  WriteLine("Done!");
  if (RunLogOpen()) {
    for (const std::string& tag : bare) LogLine(':', "bare " + LogText(tag));
    LogLine('*', "summary: " + Counted(config.areas.size(), "area") + ", " + std::to_string(config.filled) +
                     " filled, " + std::to_string(bare.size()) + " still bare");
  }
  if (PreviewOnly) return;
  if (UpdateInPlace) {
    ReplaceChangedFiles(config.files, config.top);
    config.replaced = true;
  } else {
    WriteNewFiles(config.files);
  }
  (void)platform::CloseFile(config.top);
}

std::string FidoConfigOutcome(const HuskyConfig& config) {
  const std::string top = platform::ShownName(FidoConfigName.View());
  std::vector<std::string> changed;
  std::vector<std::string> written;
  for (const ConfigFile& file : config.files) {
    if (file.edits.empty()) continue;
    changed.push_back(platform::ShownName(file.name));
    written.push_back(platform::ShownName(file.written));
  }
  if (PreviewOnly) {
    return "Preview: " + Counted(NewDescriptionCount, "description") + " would be filled in " +
           (changed.empty() ? top : NamesOf(changed)) + "; nothing written.";
  }
  if (changed.empty()) {
    return top + (SameDescriptionCount > 0 ? " left as it was: every description found was already there."
                                           : " left as it was: no new description.");
  }
  if (!config.replaced) return "Wrote " + NamesOf(written) + ".";
  return "Updated " + NamesOf(changed) + (changed.size() == 1 ? ", the old file kept as " : ", the old files kept as ") +
         NamesOf(written) + ".";
}

}  // namespace quilltag
