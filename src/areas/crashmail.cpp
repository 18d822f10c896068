// CrashMail II's crashmail.prefs, read as CrashMail reads it and filled:
// each AREA's last DESCRIPTION given its text from the lists, every other
// byte kept; with /UPDATE under CrashMail's lock file as well as the
// runs' own lock.
#include "areas/crashmail.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fill/edited_files.h"
#include "fill/file_checks.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/screen.h"
#include "text/code_page_text.h"

namespace quilltag {

namespace {

// The most the file may hold: real ones hold some hundred kilobytes.
constexpr std::uint64_t kMostPrefsBytes = 16u << 20;
// CrashMail keeps the first 29 bytes of a keyword and 79 of a tag.
constexpr std::size_t kKeywordMax = 29;
constexpr std::size_t kTagMax = 79;
// The lock file's wait is polled this often.
constexpr std::uint32_t kBusyPollMs = 100;

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

// One argument as CrashMail's reader takes it from `at` on: blanks and tabs
// skipped; in quotes to the next unquoted quote, else to a blank or tab; a
// backslash takes the next character as it is; at most `most` bytes kept.
struct Argument {
  bool found = false;     // there is one (an empty one in quotes too)
  std::size_t start = 0;  // its first byte, the quote included
  std::size_t end = 0;    // behind it, the closing quote included
  std::string text;       // as read
};

Argument ArgumentAt(std::string_view line, std::size_t& at, std::size_t most) {
  Argument arg;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  arg.start = at;
  const bool quoted = at < line.size() && line[at] == '"';
  if (quoted) ++at;
  const auto stops = [&](char c) { return c == '\0' || (quoted ? c == '"' : c == ' ' || c == '\t'); };
  // A run without a backslash is taken whole; the rest byte by byte.
  const std::size_t from = at;
  while (at < line.size() && !stops(line[at]) && line[at] != '\\') ++at;
  arg.text.assign(line.substr(from, std::min(at - from, most)));
  while (at < line.size() && !stops(line[at])) {
    if (line[at] == '\\' && at + 1 < line.size() && line[at + 1] != '\0') ++at;
    if (arg.text.size() < most) arg.text.push_back(line[at]);
    ++at;
  }
  if (quoted && at < line.size() && line[at] == '"') ++at;
  arg.end = at;
  arg.found = quoted || !arg.text.empty();
  return arg;
}

// The text CrashMail reads back from "<escaped>".
std::string Escaped(std::string_view text) {
  if (text.find_first_of("\"\\") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The list's description as CrashMail can hold it: control bytes left out
// (a tab becomes a blank), cut to what it keeps, never inside a UTF-8
// character.
std::string PrefsText(std::string_view description, bool& cut) {
  const auto control = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  };
  cut = false;
  if (description.size() <= kCrashMailDescriptionMax && std::none_of(description.begin(), description.end(), control)) {
    return std::string(description);
  }
  std::string text;
  for (const char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') text.push_back(' ');
    else if (c >= 0x20 && c != 0x7F) text.push_back(ch);
  }
  cut = text.size() > kCrashMailDescriptionMax;
  if (!cut) return text;
  Utf8Scan scan;
  scan.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::size_t n = kCrashMailDescriptionMax;
  if (scan.IsUtf8WithHighBytes()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  text.resize(n);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One AREA of the file, as CrashMail reads it, and where its description
// goes.
struct PrefsArea {
  int line = 0;  // of its AREA
  std::string tag;
  // Its last DESCRIPTION's text; none without one, or without its value.
  std::optional<std::string> description;
  // How the new description is written: the last DESCRIPTION's value
  // replaced (`length` bytes at `at`); a value added behind a DESCRIPTION
  // without one; or a line of its own after the AREA line (at `at`, with
  // `line_end`, which a last line without one gets before it).
  enum class Spot { kValue, kBehindKeyword, kNewLine } spot = Spot::kNewLine;
  std::size_t at = 0;
  std::size_t length = 0;
  std::string_view line_end;
  bool line_end_first = false;
  const char* left = nullptr;  // why it is left as it is
};

// The AREAs of the file, one after another, each with the DESCRIPTIONs of
// its lines: read as the pass asks for them, the file's bytes held by the
// caller meanwhile.
class PrefsReader {
 public:
  explicit PrefsReader(std::string_view bytes) : bytes_(bytes) {
    // The first line end of the file is its line end.
    const std::size_t lf = bytes.find('\n');
    file_line_end_ = lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r' ? "\r\n" : "\n";
  }

  // The next AREA of ours; false at the end of the file.
  bool Next(PrefsArea& area) {
    bool in_area = false;
    while (at_ < bytes_.size()) {
      const Line line = LineAt(at_);
      // Only AREA, NETMAIL, LOCALAREA and DESCRIPTION matter here: a line
      // whose first byte begins none of them (nor a quote or a backslash,
      // which a keyword may begin with) is passed over unread.
      const std::size_t first = line.text.find_first_not_of(" \t");
      if (first == std::string_view::npos || std::string_view("AaNnLlDd\"\\").find(line.text[first]) == std::string_view::npos) {
        at_ = line.next;
        ++number_;
        continue;
      }
      std::size_t pos = 0;
      const Argument keyword = ArgumentAt(line.text, pos, kKeywordMax);
      const bool begins = keyword.found && (SameNoCase(keyword.text, "AREA") || SameNoCase(keyword.text, "NETMAIL") ||
                                            SameNoCase(keyword.text, "LOCALAREA"));
      // The line that begins the next area is read by the next call.
      if (begins && in_area) return true;
      at_ = line.next;
      ++number_;
      if (!keyword.found || keyword.text[0] == ';') continue;
      const bool nul = line.text.find('\0') != std::string_view::npos;
      if (begins) {
        if (BeginsOurs(keyword.text, line, pos, nul, area)) in_area = true;
        continue;
      }
      if (in_area && SameNoCase(keyword.text, "DESCRIPTION")) TakeDescription(line, pos, keyword, nul, area);
    }
    return in_area;
  }

 private:
  struct Line {
    std::string_view text;  // without its line end (every CR before the LF no part of it)
    std::size_t at;         // where it starts
    std::size_t next;       // where the next one starts
    std::string_view end;   // its line end; empty for a last line without one
  };

  Line LineAt(std::size_t at) const {
    std::size_t end = bytes_.find('\n', at);
    const bool has_end = end != std::string_view::npos;
    if (!has_end) end = bytes_.size();
    std::size_t content_end = end;
    while (content_end > at && bytes_[content_end - 1] == '\r') --content_end;
    return Line{bytes_.substr(at, content_end - at), at, has_end ? end + 1 : end,
                has_end ? bytes_.substr(content_end, end + 1 - content_end) : std::string_view()};
  }

  // An AREA line: one of ours unless it is CrashMail's own BAD or DEFAULT.
  bool BeginsOurs(std::string_view keyword, const Line& line, std::size_t pos, bool nul, PrefsArea& area) const {
    if (!SameNoCase(keyword, "AREA")) return false;
    const Argument tag = ArgumentAt(line.text, pos, kTagMax);
    const std::string_view t = tag.text;
    if (t.empty() || SameNoCase(t, "BAD") || SameNoCase(t, "DEFAULT") ||
        (t.size() >= 8 && SameNoCase(t.substr(0, 8), "DEFAULT_"))) {
      return false;
    }
    area = PrefsArea{};
    area.line = number_;
    area.tag = tag.text;
    area.at = line.next;
    area.line_end = line.end.empty() ? file_line_end_ : line.end;
    area.line_end_first = line.end.empty();
    if (nul) area.left = "holds a NUL byte";
    return true;
  }

  static void TakeDescription(const Line& line, std::size_t pos, const Argument& keyword, bool nul, PrefsArea& area) {
    Argument value = ArgumentAt(line.text, pos, kCrashMailDescriptionMax);
    if (value.found) {
      area.description = std::move(value.text);
      area.spot = PrefsArea::Spot::kValue;
      area.at = line.at + value.start;
      area.length = value.end - value.start;
    } else {
      area.description.reset();
      area.spot = PrefsArea::Spot::kBehindKeyword;
      area.at = line.at + keyword.end;
      area.length = 0;
    }
    if (nul) area.left = "holds a NUL byte";
  }

  std::string_view bytes_;
  std::string_view file_line_end_;
  std::size_t at_ = 0;
  int number_ = 0;  // lines read
};

// The lines of a text without those whose keyword is DESCRIPTION: two texts
// that give the same differ in their descriptions alone.
std::vector<std::string_view> LinesBesideDescriptions(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t pos = 0;
    if (!SameNoCase(ArgumentAt(line, pos, kKeywordMax).text, "DESCRIPTION")) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool SameButDescriptions(std::string_view earlier, std::string_view now) {
  return LinesBesideDescriptions(earlier) == LinesBesideDescriptions(now);
}

constexpr EditedFilesOf kPrefsFiles{"CrashMail's areafix", "configuration file", &SameButDescriptions};

class CrashMailPrefs final : public AreaFileKind {
 public:
  explicit CrashMailPrefs(const RunChoices& choices) : choices_(choices) {}
  CrashMailPrefs(const CrashMailPrefs&) = delete;
  CrashMailPrefs& operator=(const CrashMailPrefs&) = delete;
  // CrashMail's lock file goes at every end of the run.
  ~CrashMailPrefs() override { ReleaseBusy(); }

  // The file is there, and read whole before the lists: its coding decides
  // how their text comes into it. With /UPDATE it is read and replaced
  // holding CrashMail's lock file too.
  void Open() override {
    CheckConfigFile(choices_, "CrashMail II configuration not found.", "configuration");
    const std::string_view name = choices_.file.View();
    OpenUnderItsLock(name, choices_.Replacing() ? platform::AreaLock::kExclusive : platform::AreaLock::kShared, top_);
    if (choices_.Replacing()) TakeBusy();
    ConfigFile file;
    file.name = choices_.file.Str();
    if (!ReadAllOf(top_, name, kMostPrefsBytes, file.bytes)) {
      StopRun(kExitNoAreaFile, "cannot read " + platform::ShownName(name) + choices_.named_by +
                                   ": it is larger than 16 MiB; nothing was written");
    }
    file.stamp = platform::ModificationStamp(name);
    files_.push_back(std::move(file));
    reader_.emplace(files_.front().bytes);
    list_text_ = TakeCodingOf(files_, choices_.code_page);
  }

  ListText ListTextInto() const override { return list_text_; }

  // The areas are read from the file as the pass asks for them.
  bool AtEnd() override {
    if (!next_ready_) next_ready_ = reader_->Next(next_);
    return !next_ready_;
  }

  AreaInFile Next() override {
    if (!next_ready_) (void)AtEnd();
    current_ = std::move(next_);
    next_ready_ = false;
    area_ = &current_;
    AreaInFile area{area_->tag, std::nullopt, {}};
    if (area_->description) area.description = *area_->description;
    if (area_->left != nullptr) {
      area.left = WhereIn(files_.front(), area_->line) + ": AREA " + ConfigTextForLog(area_->tag) + " " + area_->left;
    }
    return area;
  }

  FillResult Fill(const String255& description) override {
    bool cut = false;
    const std::string text = PrefsText(description.View(), cut);
    if (text.empty()) return {};
    if (area_->description == text) return FillResult{FillResult::What::kSame, {}, {}, 0};
    const std::string escaped = Escaped(text);
    ConfigFile& file = files_.front();
    switch (area_->spot) {
      case PrefsArea::Spot::kValue:
        file.AddEdit(area_->at, area_->length, {"\"", escaped, "\""});
        break;
      case PrefsArea::Spot::kBehindKeyword:
        file.AddEdit(area_->at, 0, {" \"", escaped, "\""});
        break;
      case PrefsArea::Spot::kNewLine:
        if (area_->line_end_first) {
          file.AddEdit(area_->at, 0, {area_->line_end, "DESCRIPTION \"", escaped, "\""});
        } else {
          file.AddEdit(area_->at, 0, {"DESCRIPTION \"", escaped, "\"", area_->line_end});
        }
        break;
    }
    return FillResult{FillResult::What::kFilled, text, {}, cut ? static_cast<int>(kCrashMailDescriptionMax) : 0};
  }

  void Write() override {
    if (choices_.preview) return;
    if (choices_.update) {
      ReplaceChangedFiles(files_, top_, kPrefsFiles);
      replaced_ = true;
    } else {
      WriteNewFiles(files_, kPrefsFiles);
    }
    (void)platform::CloseFile(top_);
    ReleaseBusy();
  }

  Outcome OutcomeOf(bool any_list) const override {
    if (!any_list) return {};
    return {EditedFilesOutcome(files_, choices_.file.View(), choices_.preview, replaced_)};
  }

  TagCase Tags() const override { return TagCase::kFolded; }
  std::string TextForLog(std::string_view text) const override { return ConfigTextForLog(text); }

 private:
  // CrashMail's lock file: waited for while it stands (up to the runs'
  // wait), then made by this run. One that a stopped QUILLTAG run left is
  // removed; one of a user who may not write the file is not waited for.
  void TakeBusy() {
    busy_ = choices_.file.Str() + ".busy";
    const std::string shown = platform::ShownName(choices_.file.View());
    const std::string busy_shown = platform::ShownName(busy_);
    std::uint32_t waited_ms = 0;
    for (;;) {
      bool made = false;
      CheckIo(platform::MakeLockFile(busy_, made), Where::kAreaOpen, busy_);
      if (made) {
        busy_made_ = true;
        break;
      }
      const platform::LockFileLook look = platform::LookAtLockFile(busy_, choices_.file.View());
      if (look.gone) continue;
      if (look.left_by_stopped) {
        platform::RemoveHostFile(platform::HostName(busy_));
        LogLine(':', "removed " + busy_shown + ", left by a QUILLTAG run that was stopped");
        continue;
      }
      if (!look.owner_who_cannot_write.empty()) {
        LogLine(':', busy_shown + " is " + look.owner_who_cannot_write + "'s, who cannot write " + shown +
                         ": not waited for, the run goes on");
        return;
      }
      if (waited_ms >= platform::LockWaitMs()) {
        RefuseFile(Where::kAreaOpen, "cannot read " + shown + ": CrashMail II holds it (" + busy_shown +
                                         " stands); waited " + std::to_string((waited_ms + 500) / 1000) +
                                         " s, nothing was written");
      }
      platform::Pause(kBusyPollMs);
      waited_ms += kBusyPollMs;
      CheckBreak();
    }
    if (waited_ms > 0) {
      LogLine(':', "waited " + std::to_string((waited_ms + 500) / 1000) + " s while " + shown +
                       " was held by CrashMail II (" + busy_shown + ")");
    }
  }

  void ReleaseBusy() {
    if (!busy_made_) return;
    busy_made_ = false;
    platform::RemoveHostFile(platform::HostName(busy_));
  }

  RunChoices choices_;
  platform::File top_;  // held under its lock to the end of the run
  std::vector<ConfigFile> files_;  // the one file
  std::optional<PrefsReader> reader_;
  PrefsArea current_;  // the area Next handed out
  PrefsArea next_;     // the one after it, once AtEnd has read it
  bool next_ready_ = false;
  ListText list_text_ = ListText::kAsTheyCome;
  std::string busy_;
  bool busy_made_ = false;
  bool replaced_ = false;
  PrefsArea* area_ = nullptr;  // the area Next handed out
};

}  // namespace

std::unique_ptr<AreaFileKind> MakeCrashMailPrefs(const RunChoices& choices) {
  return std::make_unique<CrashMailPrefs>(choices);
}

}  // namespace quilltag
