// Maximus' msgarea.ctl, read as SILT reads it and filled: each MsgArea
// with a Tag given its Desc from the lists, in the files it includes too,
// every other byte kept.
#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/maximus.h"
#include "fill/edited_files.h"
#include "fill/file_checks.h"
#include "fill/included_files.h"
#include "platform/files.h"
#include "run/run_log.h"
#include "text/case_map.h"
#include "text/code_page_text.h"

namespace quilltag {

namespace {

// SILT takes less than 60 characters of a description.
constexpr std::size_t kCtlDescriptionMax = 59;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A line as SILT reads it: cut at its first "%" and its first ";", the
// keyword, the blanks after it and the value, without the blanks around.
struct CtlLine {
  std::size_t indent = 0;         // where the keyword starts
  std::string_view keyword;
  std::size_t keyword_end = 0;
  std::size_t value_start = 0;    // behind the blanks after the keyword
  std::string_view value;         // to the cut, blanks at its end left out
};

CtlLine ReadCtlLine(std::string_view line) {
  CtlLine read;
  const std::size_t cut = std::min(line.find('%'), line.find(';'));
  const std::string_view text = line.substr(0, std::min(cut, line.size()));
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  read.indent = at;
  while (at < text.size() && !IsBlank(text[at])) ++at;
  read.keyword = text.substr(read.indent, at - read.indent);
  read.keyword_end = at;
  while (at < text.size() && IsBlank(text[at])) ++at;
  read.value_start = at;
  std::size_t end = text.size();
  while (end > at && IsBlank(text[end - 1])) --end;
  read.value = text.substr(at, end - at);
  return read;
}

// One MsgArea with a Tag, and where its description goes.
struct CtlArea {
  std::size_t file = 0;  // of its MsgArea line
  int line = 0;
  std::string tag;
  std::optional<std::string> description;  // its last Desc, as SILT reads it
  // Its last Desc line's value (`length` bytes at `at` in `desc_file`), or,
  // without one, the line after MsgArea (at `at` in `file`).
  bool has_desc = false;
  std::size_t desc_file = 0;
  std::size_t at = 0;
  std::size_t length = 0;
  bool needs_blank = false;  // a Desc with no blank behind its keyword
  std::string indent = "    ";  // of the block's first keyword line
  std::string separator = " ";
  std::string line_end = "\n";
  bool line_end_first = false;  // the MsgArea line is the file's last, without one
  bool fillable = true;
};

// The text of a Desc as SILT reads back: "%" and ";" as blanks, control
// bytes left out, blanks in runs as one, cut to what SILT takes, never
// inside a UTF-8 character.
std::string CtlText(std::string_view description, bool& cut) {
  // Most descriptions stand as they are.
  const bool plain = description.size() <= kCtlDescriptionMax && !description.empty() && description.back() != ' ' &&
                     description.find("  ") == std::string_view::npos &&
                     std::none_of(description.begin(), description.end(), [](char ch) {
                       const auto c = static_cast<unsigned char>(ch);
                       return c < 0x20 || c == 0x7F || ch == '%' || ch == ';';
                     });
  cut = false;
  if (plain && description.front() != ' ') return std::string(description);
  std::string text;
  for (const char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    const char put = ch == '%' || ch == ';' || ch == '\t' ? ' ' : ch;
    if (c < 0x20 && ch != '\t') continue;
    if (c == 0x7F) continue;
    if (put == ' ' && (text.empty() || text.back() == ' ')) continue;
    text.push_back(put);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  cut = text.size() > kCtlDescriptionMax;
  if (!cut) return text;
  Utf8Scan scan;
  scan.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::size_t n = kCtlDescriptionMax;
  if (scan.IsUtf8WithHighBytes()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  text.resize(n);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The lines of a text without its Desc lines: two texts that give the
// same differ in their descriptions alone.
std::vector<std::string_view> LinesBesideDescriptions(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const CtlLine read = ReadCtlLine(line);
    if (!SameNoCase(read.keyword, "Desc") && !SameNoCase(read.keyword, "Description")) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool SameButDescriptions(std::string_view earlier, std::string_view now) {
  return LinesBesideDescriptions(earlier) == LinesBesideDescriptions(now);
}

constexpr EditedFilesOf kCtlFiles{"an area-fix tool", "configuration file", &SameButDescriptions};

class MaximusCtl final : public AreaFileKind {
 public:
  explicit MaximusCtl(const RunChoices& choices) : choices_(choices), included_(files_, top_) {}

  // The file and every file it includes are read whole before the lists.
  void Open() override {
    CheckConfigFile(choices_, "Maximus msgarea.ctl not found.", "configuration");
    OpenUnderItsLock(choices_.file.View(),
                     choices_.Replacing() ? platform::AreaLock::kExclusive : platform::AreaLock::kShared, top_);
    ReadFile(choices_.file.Str(), nullptr);
    if (block_ != nullptr) areas_.pop_back();
    block_ = nullptr;
    included_.CloseAll(choices_.file.View());
  }

  // The lists come in as for an area file: into /CP's page.
  ListText ListTextInto() const override { return ListText::kIntoCodePage; }

  bool AtEnd() override { return next_ == areas_.size(); }

  AreaInFile Next() override {
    area_ = &areas_[next_++];
    AreaInFile area{area_->tag, std::nullopt, {}};
    if (area_->description) area.description = *area_->description;
    if (!area_->fillable) {
      area.left = WhereIn(files_[area_->file], area_->line) + ": MsgArea " + ConfigTextForLog(area_->tag) +
                  " is in a file of another user's";
    }
    return area;
  }

  FillResult Fill(const String255& description) override {
    bool cut = false;
    const std::string text = CtlText(description.View(), cut);
    if (text.empty()) return {};
    if (area_->description == text) return FillResult{FillResult::What::kSame, {}, {}, 0};
    if (area_->has_desc) {
      files_[area_->desc_file].AddEdit(area_->at, area_->length, {area_->needs_blank ? " " : "", text});
    } else if (area_->line_end_first) {
      files_[area_->file].AddEdit(area_->at, 0, {area_->line_end, area_->indent, "Desc", area_->separator, text});
    } else {
      files_[area_->file].AddEdit(area_->at, 0, {area_->indent, "Desc", area_->separator, text, area_->line_end});
    }
    return FillResult{FillResult::What::kFilled, text, {}, cut ? static_cast<int>(kCtlDescriptionMax) : 0};
  }

  void Write() override {
    if (choices_.preview) return;
    if (choices_.update) {
      ReplaceChangedFiles(files_, top_, kCtlFiles);
      replaced_ = true;
    } else {
      WriteNewFiles(files_, kCtlFiles);
    }
    (void)platform::CloseFile(top_);
  }

  Outcome OutcomeOf(bool any_list) const override {
    if (!any_list) return {};
    return {EditedFilesOutcome(files_, choices_.file.View(), choices_.preview, replaced_)};
  }

  TagCase Tags() const override { return TagCase::kFolded; }
  std::string TextForLog(std::string_view text) const override { return ConfigTextForLog(text); }

 private:
  // Reads a file and the files it includes, where they stand; a MsgArea
  // block may go on in an included file, as SILT reads it.
  void ReadFile(const std::string& name, const IncludeSite* site) {
    const std::optional<std::size_t> read = included_.Read(name, site);
    if (!read) return;
    const std::size_t index = *read;
    int number = 0;
    for (std::size_t at = 0; at < files_[index].bytes.size();) {
      const std::string& bytes = files_[index].bytes;
      std::size_t end = bytes.find('\n', at);
      const bool has_end = end != std::string::npos;
      if (!has_end) end = bytes.size();
      std::size_t content_end = end;
      while (content_end > at && bytes[content_end - 1] == '\r') --content_end;
      const std::string_view line(bytes.data() + at, content_end - at);
      const std::size_t line_at = at;
      at = has_end ? end + 1 : end;
      ++number;
      const CtlLine read_line = ReadCtlLine(line);
      if (read_line.keyword.empty()) continue;
      if (SameNoCase(read_line.keyword, "MsgArea")) {
        // A block never ended is no area.
        if (block_ != nullptr) areas_.pop_back();
        block_ = &areas_.emplace_back();
        block_->file = index;
        block_->line = number;
        block_->at = at;
        block_->line_end = has_end ? std::string(bytes, content_end, end + 1 - content_end) : "\n";
        block_->line_end_first = !has_end;
        block_->fillable = files_[index].fillable;
        first_keyword_ = true;
        continue;
      }
      if (SameNoCase(read_line.keyword, "Include") && !read_line.value.empty()) {
        const IncludeSite include{WhereIn(files_[index], number), std::string(line), {}};
        ReadFile(std::string(read_line.value), &include);
        continue;
      }
      if (!block_) continue;
      if (SameNoCase(read_line.keyword, "End")) {
        // An area without a Tag is never touched.
        if (block_->tag.empty()) areas_.pop_back();
        block_ = nullptr;
        continue;
      }
      if (first_keyword_) {
        block_->indent = std::string(line.substr(0, read_line.indent));
        const std::string_view separator = line.substr(read_line.keyword_end, read_line.value_start - read_line.keyword_end);
        if (!separator.empty()) block_->separator = std::string(separator);
        first_keyword_ = false;
      }
      if (SameNoCase(read_line.keyword, "Tag")) {
        const std::string_view value = read_line.value;
        block_->tag = std::string(value.substr(0, std::min(value.size(), value.find_first_of(" \t"))));
      } else if (SameNoCase(read_line.keyword, "Desc") || SameNoCase(read_line.keyword, "Description")) {
        block_->description = std::string(read_line.value);
        block_->has_desc = true;
        block_->desc_file = index;
        block_->needs_blank = read_line.value_start == read_line.keyword_end;
        block_->at = line_at + read_line.value_start;
        block_->length = read_line.value.size();
        block_->fillable = block_->fillable && files_[index].fillable;
      }
    }
    included_.Done();
  }

  RunChoices choices_;
  platform::File top_;  // held under its lock to the end of the run
  std::vector<ConfigFile> files_;
  IncludedFiles included_;
  // The areas with a Tag, in a deque: the one being read stays where it is.
  std::deque<CtlArea> areas_;
  CtlArea* block_ = nullptr;  // the MsgArea being read, the last of areas_
  bool first_keyword_ = false;
  bool replaced_ = false;
  std::size_t next_ = 0;
  CtlArea* area_ = nullptr;  // the area Next handed out
};

}  // namespace

std::unique_ptr<AreaFileKind> MakeMaximusCtl(const RunChoices& choices) { return std::make_unique<MaximusCtl>(choices); }

std::unique_ptr<AreaFileKind> MakeMaximusFile(const RunChoices& choices) {
  const std::string_view name = choices.file.View();
  const bool toml = name.size() >= 5 && SameNoCase(name.substr(name.size() - 5), ".toml");
  return toml ? MakeMaximusToml(choices) : MakeMaximusCtl(choices);
}

}  // namespace quilltag
