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
#include "areas/maximus_text.h"
#include "fill/edited_files.h"
#include "fill/file_checks.h"
#include "fill/included_files.h"
#include "platform/files.h"
#include "run/run_log.h"
#include "text/case_map.h"
#include "text/code_page_text.h"

namespace quilltag {

namespace {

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

constexpr EditedFilesOf kCtlFiles{"an area-fix tool", "configuration file", &CtlSameButDescriptions};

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

  void Write() override { replaced_ = WriteEditedFiles(files_, top_, choices_, kCtlFiles); }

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
