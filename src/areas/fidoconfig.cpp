// Husky fidoconfig: its files read statement by statement, its EchoArea
// lines filled, the files written back byte for byte but for the -d values.
#include "areas/fidoconfig.h"

#include <map>
#include <optional>

#include "areas/area_pass.h"
#include "areas/area_record.h"
#include "areas/fidoconfig_files.h"
#include "areas/fidoconfig_text.h"
#include "lists/description_store.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"
#include "text/code_page_text.h"
#include "text/file_names.h"

namespace quilltag {

namespace {

// The top file is read at depth 0, so sixteen levels of includes below it are followed and the
// seventeenth stops the run. This bound is what ends a circle of includes.
constexpr std::size_t kMostIncludeDepth = 16;

// What the reading of the configuration keeps as it goes.
struct Reading {
  // In the order they are opened, the top file first and a file ahead of those it includes. It
  // grows while statements are being read, so code that may reach an include holds an index into
  // it, not a reference.
  std::vector<ConfigFile> files;
  std::map<std::string, std::string> variables;  // from "set" lines
  // Like the variables and the default description, this carries over into included files and back
  // out of them: a statement acts on everything read after it.
  char comment = '#';
  std::optional<std::string> default_description;  // of EchoAreaDefaults
  std::uint32_t areas = 0;
  std::uint32_t filled = 0;
  // Tags already converted by LogText, in reading order; the lists held no description for them.
  std::vector<std::string> bare;
  int noted_column = 0;
  std::size_t depth = 0;  // of includes
};

// Text of the configuration for the log, which is UTF-8: as it stands when
// it is UTF-8 already, else from the code page.
std::string LogText(std::string_view text) {
  Utf8Scan scan;
  scan.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (scan.IsUtf8WithHighBytes()) return std::string(text);
  return AreaTextForLog(text);
}

// [NAME] replaced as fidoconfig replaces it: by a variable of an earlier
// "set" line, else the environment's, else nothing.
std::string Expanded(std::string_view text, const Reading& reading) {
  // What a name stands for is appended as it is and not searched for brackets again. With dir set
  // to /etc, "[dir]/areas" gives "/etc/areas"; a "[" without a "]" behind it stays as text.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t close = text[i] == '[' ? text.find(']', i + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string name(text.substr(i + 1, close - i - 1));
    // A single special character in brackets stands for itself, so "[#]" gives "#".
    if (name.size() == 1 && std::string_view("[`\"'#;").find(name[0]) != std::string_view::npos) {
      out += name;
    } else if (const auto set = reading.variables.find(name); set != reading.variables.end()) {
      out += set->second;
    } else if (const auto env = platform::GetEnvironment(name.c_str())) {
      out += *env;
    }
    i = close + 1;
  }
  return out;
}

// Shares its name with the Where of the error calls. A lookup in front of "::" passes over
// functions, so Where::kAreaOpen still finds the other one.
std::string Where(const ConfigFile& file, int line) { return platform::ShownName(file.name) + ":" + std::to_string(line); }

void TellInLog(const std::string& text) { LogLine(':', text); }

// A description counts as none when it is missing, blank, the tag itself, or the tag followed by a
// space and more. For the tag FIDO.TEST, "FIDO.TEST echo" is bare and "FIDO.TESTS" is not. The
// comparison minds upper and lower case.
bool IsBare(std::string_view tag, const std::optional<std::string>& description) {
  if (!description) return true;
  const std::string& d = *description;
  if (d.find_first_not_of(" \t") == std::string::npos) return true;
  if (d == tag) return true;
  const std::size_t blank = d.find(' ');
  return blank != std::string::npos && std::string_view(d).substr(0, blank) == tag;
}

// The area's row on the screen, as the area pass writes it.
void ShowFilledRow(std::string_view tag, const std::string& description) {
  const int columns = ScreenColumns();
  // With 80 columns and a tag of 10 characters, 80 - 20 - 10 leaves 50 for the description. A tag
  // too long for the row gives a negative number, which is taken as 0.
  const int room = columns - kRowFrame - static_cast<int>(tag.size());
  WriteFilledRow(String255(description), static_cast<std::uint8_t>(room > 0 ? room : 0), columns);
}

// Declared ahead because ReadStatement and ReadConfigFile call each other: an include is read to
// its end before the statement behind it.
void ReadConfigFile(Reading& reading, const std::string& name, const std::string& included_by,
                    platform::File* opened = nullptr);

// One EchoArea statement: a candidate, filled when it qualifies.
void FillEchoArea(Reading& reading, std::size_t file_index, std::string_view line, std::size_t line_at,
                  const std::vector<ConfigWord>& words, int line_number, bool continued) {
  if (words.size() < 3) return;
  std::string tag(WordAt(line, words[1]));
  // The length is checked so that a lone quote is not taken for both the opening and the closing
  // one.
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
  ++reading.areas;
  // Each tag overwrites the one before it on the same row, behind "Processing ... ". Only a filled
  // area keeps its row, as WriteFilledRow then starts a new one.
  GotoXY(reading.noted_column, CursorRow());
  ClearToEndOfLine();
  WriteText(tag);
  const std::string statement(line.substr(words.front().start, words.back().end - words.front().start));
  // Must come before any edit is recorded. A continued statement arrives as joined text, whose
  // word positions do not match the bytes of the file, and an expansion means the words are not
  // the final text.
  if (continued || statement.find_first_of("[`") != std::string::npos) {
    TellInLog(Where(reading.files[file_index], line_number) + ": EchoArea " + tag +
              (continued ? " is continued over several lines; left as it is" : " holds an expansion; left as it is"));
    return;
  }
  // The search starts behind the keyword, the tag and the word that follows the tag.
  const std::optional<Value> own = DescriptionOption(line, words, 3);
  // The area's own -d wins over the default, even when it is blank.
  const std::optional<std::string> description = own ? std::optional<std::string>(own->text) : reading.default_description;
  if (!ForcedUpdate && !IsBare(tag, description)) return;
  String255 found;
  if (!FindDescription(UpperCaseString(String255(tag)), found)) {
    // Asked again because a forced update also brings areas here that do have a description; those
    // are not reported as bare.
    if (IsBare(tag, description)) reading.bare.push_back(LogText(tag));
    return;
  }
  const std::string text = ConfigValueText(found.View(), reading.comment);
  // The text as a later reading of the file would give it. Comparing this form with the present
  // value keeps a second run from changing the file again.
  const std::string read_back = ReadBackValue(text);
  if (text.empty()) return;
  // Only an own -d can count as the same: an area that merely inherits an equal default still gets
  // a -d of its own.
  if (own && own->text == read_back) {
    ++SameDescriptionCount;
    return;
  }
  ConfigFile& file = reading.files[file_index];
  if (own) {
    // Edits are offsets into the bytes as read, not as changed by earlier edits. Lines are read
    // from top to bottom with at most one edit each, so a file's edits stand in rising order.
    const std::size_t at = line_at + words[own->first].start;
    file.edits.push_back({at, words[own->last - 1].end - words[own->first].start, "\"" + text + "\""});
  } else {
    // A length of 0 inserts without removing anything; whatever follows the last word on the line
    // stays behind the new option.
    file.edits.push_back({line_at + words.back().end, 0, " -d \"" + text + "\""});
  }
  ++NewDescriptionCount;
  ++reading.filled;
  ShowFilledRow(tag, read_back);
  LogLine('+', "filled " + LogText(tag) + ": " + LogText(read_back));
}

// One statement of a file: the keywords that matter to the descriptions.
void ReadStatement(Reading& reading, std::size_t file_index, std::string_view line, std::size_t line_at,
                   int line_number, bool continued) {
  // Split with the comment character in force now, so a commentChar statement takes effect from
  // the next statement on.
  const std::vector<ConfigWord> words = ConfigWords(line, reading.comment);
  if (words.empty()) return;
  const std::string_view keyword = WordAt(line, words[0]);
  if (SameNoCase(keyword, "commentChar") && words.size() >= 2) {
    const char c = WordAt(line, words[1])[0];
    if (std::string_view("!#$%;").find(c) != std::string_view::npos) reading.comment = c;
  } else if (SameNoCase(keyword, "set") && words.size() >= 2) {
    std::string assignment = Joined(line, words, 1, words.size());
    const std::size_t equals = assignment.find('=');
    if (equals != std::string::npos) {
      // Expanded when the line is read, with the variables known by then; a later change to one of
      // them does not reach back into this value.
      std::string value = Expanded(assignment.substr(equals + 1), reading);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      reading.variables[assignment.substr(0, equals)] = value;
    }
  } else if (SameNoCase(keyword, "include") && words.size() >= 2) {
    std::string path(WordAt(line, words[1]));
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    // Built as a string of its own before the include is read, since reading it adds to
    // reading.files and may move the entries.
    const std::string where = Where(reading.files[file_index], line_number);
    if (const std::string rest = Joined(line, words, 1, words.size()); rest.find('`') != std::string::npos) {
      WriteWarning(where + ": include " + rest + " runs a command; it is not followed, and its areas are not read");
      return;
    }
    ReadConfigFile(reading, Expanded(path, reading), where);
  } else if (SameNoCase(keyword, "EchoAreaDefaults")) {
    const bool off = words.size() >= 2 && SameNoCase(WordAt(line, words[1]), "OFF");
    const std::optional<Value> d = off ? std::nullopt : DescriptionOption(line, words, 1);
    // Each EchoAreaDefaults replaces the one before it entirely: OFF, or a line without -d, leaves
    // no default.
    reading.default_description = d ? std::optional<std::string>(d->text) : std::nullopt;
  } else if (SameNoCase(keyword, "EchoArea")) {
    FillEchoArea(reading, file_index, line, line_at, words, line_number, continued);
  }
}

// Reads the file (through `opened`, when the caller holds it open already)
// and every statement of it, the files it includes where they stand.
void ReadConfigFile(Reading& reading, const std::string& name, const std::string& included_by,
                    platform::File* opened) {
  CheckNameLength(Where::kAreaOpen, name);
  if (!FileExists(NameString(name))) {
    StopRun(kExitNoAreaFile, "configuration file not found: " + platform::ShownName(name) +
                                   (included_by.empty() ? "" : " (included at " + included_by + ")") +
                                   "; nothing was written");
  }
  // Judged by depth and not by name, so a file may be included at two separate places without
  // being taken for a circle.
  if (reading.depth > kMostIncludeDepth) {
    StopRun(kExitNoAreaFile, "the configuration includes itself: " + platform::ShownName(name) + " at " + included_by);
  }
  platform::File own;
  if (opened == nullptr) {
    CheckIo(platform::OpenForReading(name, own), Where::kAreaOpen, name);
    opened = &own;
  }
  ConfigFile config;
  config.name = name;
  char buffer[1 << 14];
  for (;;) {
    std::size_t got = 0;
    CheckIo(platform::ReadBytes(*opened, buffer, sizeof buffer, got), Where::kAreaRead, name);
    if (got == 0) break;
    config.bytes.append(buffer, got);
    CheckBreak();
  }
  // Closes only a file opened here. One passed in by the caller stays open, and its lock with it.
  if (own.IsOpen()) CheckIo(platform::CloseFile(own), Where::kAreaClose, name);
  config.stamp = platform::ModificationStamp(name);
  reading.files.push_back(std::move(config));
  const std::size_t index = reading.files.size() - 1;
  // The lines of the file, each without its line end.
  struct Line {
    std::size_t at;
    std::size_t length;
  };
  std::vector<Line> lines;
  // A copy, because the lines below are views into it while includes may make reading.files move
  // its entries.
  const std::string bytes = reading.files[index].bytes;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    // For "ab\r\ncd" this gives a line at 0 of length 2 and one at 4 of length 2. The test against
    // `at` keeps an empty line from looking at the byte before it.
    const std::size_t content_end = end > at && bytes[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(Line{at, content_end - at});
    at = end + 1;
  }
  ++reading.depth;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line(bytes.data() + lines[i].at, lines[i].length);
    if (!ContinuesInNext(line)) {
      ReadStatement(reading, index, line, lines[i].at, static_cast<int>(i + 1), false);
      continue;
    }
    // A statement continued over several lines is read joined, and left as
    // it is.
    const std::size_t first = i;
    std::string joined;
    // Moves the outer loop's counter, so reading resumes behind the statement's last line. When
    // the file ends on a continued line, what was gathered is still read as a statement.
    for (; i < lines.size(); ++i) {
      const std::string_view part(bytes.data() + lines[i].at, lines[i].length);
      if (!ContinuesInNext(part)) {
        joined += part;
        break;
      }
      joined += part.substr(0, part.size() - 1);
    }
    // The position 0 is never used for an edit, as FillEchoArea leaves continued statements alone;
    // the other keywords work on the joined text as usual.
    ReadStatement(reading, index, joined, 0, static_cast<int>(first + 1), true);
  }
  --reading.depth;
}

// Set by UpdateFidoConfig and read by FidoConfigOutcome, which therefore has to be called after
// it.
std::vector<std::string> g_outcome_files;  // written, or kept as backups
bool g_outcome_replaced = false;

}  // namespace

// Reads the whole configuration, includes and all, and only collects edits meanwhile. Writing
// starts after that, so an include that is missing stops the run with every file untouched.
void UpdateFidoConfig() {
  Reading reading;
  g_outcome_files.clear();
  g_outcome_replaced = false;
  // The top file is read under the lock of the two runs, as an area file
  // is: exclusive with /UPDATE, held to the end.
  platform::File top;
  std::uint32_t waited_ms = 0;
  // A preview takes the shared lock even with /UPDATE, since it replaces nothing.
  const platform::AreaLock kind =
      UpdateInPlace && !PreviewOnly ? platform::AreaLock::kExclusive : platform::AreaLock::kShared;
  const platform::IoStatus locked = platform::OpenLockedForReading(FidoConfigName.View(), kind, top, waited_ms);
  if (locked.Failed() && platform::IsHeldByAnother(locked) && !platform::BreakPending()) {
    RefuseFile(Where::kAreaOpen, "cannot read " + platform::ShownName(FidoConfigName.View()) +
                                     ": another QUILLTAG run holds it; nothing was written");
  }
  CheckIo(locked, Where::kAreaOpen, FidoConfigName);
  if (waited_ms > 0) {
    LogLine(':', "waited " + std::to_string((waited_ms + 500) / 1000) + " s for another QUILLTAG run on " +
                     platform::ShownName(FidoConfigName.View()));
  }
  WriteText("Processing ... ");
  reading.noted_column = CursorColumn();
  ReadConfigFile(reading, FidoConfigName.Str(), "", &top);
  // Clears the last tag that was shown but not filled.
  GotoXY(reading.noted_column, CursorRow());
  ClearToEndOfLine();
  WriteLine("Done!");
  if (RunLogOpen()) {
    for (const std::string& tag : reading.bare) LogLine(':', "bare " + tag);
    LogLine('*', "summary: " + Counted(reading.areas, "area") + ", " + std::to_string(reading.filled) + " filled, " +
                     std::to_string(reading.bare.size()) + " still bare");
  }
  // A UTF-8 configuration and a list whose letters are in a code page.
  Utf8Scan scan;
  // One scan is fed all the files in turn, so the answer holds for the configuration as a whole.
  for (const ConfigFile& file : reading.files) {
    scan.Feed(reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size());
  }
  if (scan.IsUtf8WithHighBytes() && AreaCodePage == nullptr) {
    for (const std::string& list : ListsInCodePage) {
      WriteWarning(list + " is not UTF-8 but holds letters beyond ASCII, and the configuration is UTF-8: its letters "
                          "may show wrong; /CP names the list's code page");
    }
  }
  // By now the rows, counts and log lines are the same as those of a run that writes.
  if (PreviewOnly) return;
  if (UpdateInPlace) {
    ReplaceChangedFiles(reading.files, top);
    g_outcome_replaced = true;
  } else {
    WriteNewFiles(reading.files);
  }
  for (const ConfigFile& file : reading.files) {
    if (!file.written.empty()) g_outcome_files.push_back(platform::ShownName(file.written));
  }
  (void)platform::CloseFile(top);
}

std::string FidoConfigOutcome() {
  const std::string config = platform::ShownName(FidoConfigName.View());
  if (PreviewOnly) {
    return "Preview: " + Counted(NewDescriptionCount, "description") + " would be filled in " + config +
           "; nothing written.";
  }
  // Empty when no file was given a written name; the count of matching descriptions then tells
  // which reason to state.
  if (g_outcome_files.empty()) {
    return config + (SameDescriptionCount > 0 ? " left as it was: every description found was already there."
                                              : " left as it was: no new description.");
  }
  std::string names;
  for (std::size_t i = 0; i < g_outcome_files.size(); ++i) {
    // Three names come out as "a, b and c": a comma before the second, "and" before the last.
    if (i > 0) names += i + 1 == g_outcome_files.size() ? " and " : ", ";
    names += g_outcome_files[i];
  }
  return (g_outcome_replaced ? "Updated " + config + ", the old files kept as " : "Wrote ") + names + ".";
}

}  // namespace quilltag
