// Maximus 3's areas.toml, read with toml++ and filled: each [[area]] with
// a tag given its description, written where it stands in the string style
// it had (or added after the area's name), every other byte kept.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/maximus.h"
#include "areas/maximus_text.h"
#include "fill/edited_files.h"
#include "fill/file_checks.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "run/fatal_errors.h"
#include "text/case_map.h"

namespace quilltag {

namespace {

// The most the file may hold.
constexpr std::uint64_t kMostTomlBytes = 16u << 20;

constexpr EditedFilesOf kTomlFiles{"Maximus' own tools", "configuration file", &TomlSameButDescriptions};

// One [[area]] with a tag, and where its description goes.
struct TomlArea {
  std::string tag;
  std::optional<std::string> description;
  StringToken token;   // of its description, when it has one
  std::size_t at = 0;  // where its description's token, or the new line, goes
  std::string indent;  // of the name line
  std::string line_end = "\n";
  bool line_end_first = false;
  const char* left = nullptr;
  int line = 0;
};

class MaximusToml final : public AreaFileKind {
 public:
  explicit MaximusToml(const RunChoices& choices) : choices_(choices) {}

  // The file is read whole, and with toml++, before the lists.
  void Open() override {
    CheckConfigFile(choices_, "Maximus areas.toml not found.", "configuration");
    const std::string_view name = choices_.file.View();
    OpenUnderItsLock(name, choices_.Replacing() ? platform::AreaLock::kExclusive : platform::AreaLock::kShared, top_);
    ConfigFile file;
    file.name = choices_.file.Str();
    if (!ReadAllOf(top_, name, kMostTomlBytes, file.bytes)) Refuse("it is larger than 16 MiB");
    file.stamp = platform::ModificationStamp(name);
    files_.push_back(std::move(file));
    ReadAreas(files_.front().bytes);
    // TOML is UTF-8: the lists' text comes into it as UTF-8, its tags fold
    // their ASCII letters, and the screen shows its characters.
    platform::ShowUtf8Text(true);
    UseAsciiCaseMapping();
  }

  ListText ListTextInto() const override { return ListText::kIntoUtf8; }

  bool AtEnd() override { return next_ == areas_.size(); }

  AreaInFile Next() override {
    area_ = &areas_[next_++];
    AreaInFile area{area_->tag, std::nullopt, {}};
    if (area_->description) area.description = *area_->description;
    if (area_->left != nullptr) {
      area.left = WhereIn(files_.front(), area_->line) + ": [[area]] " + area_->tag + " " + area_->left;
    }
    return area;
  }

  FillResult Fill(const String255& description) override {
    bool cut = false;
    const std::string text = TomlText(description.View(), cut);
    if (text.empty()) return {};
    if (area_->description == text) return FillResult{FillResult::What::kSame, {}, {}, 0};
    ConfigFile& file = files_.front();
    if (area_->token.basic || area_->token.literal) {
      // A literal string holds no "'" and no control character.
      const bool literal = area_->token.literal && text.find('\'') == std::string::npos;
      file.AddEdit(area_->at, area_->token.end - area_->at, {literal ? "'" + text + "'" : BasicString(text)});
    } else if (area_->line_end_first) {
      file.AddEdit(area_->at, 0, {area_->line_end, area_->indent, "description = ", BasicString(text)});
    } else {
      file.AddEdit(area_->at, 0, {area_->indent, "description = ", BasicString(text), area_->line_end});
    }
    return FillResult{FillResult::What::kFilled, text, {}, cut ? static_cast<int>(kTomlDescriptionMax) : 0};
  }

  void Write() override { replaced_ = WriteEditedFiles(files_, top_, choices_, kTomlFiles); }

  Outcome OutcomeOf(bool any_list) const override {
    if (!any_list) return {};
    return {EditedFilesOutcome(files_, choices_.file.View(), choices_.preview, replaced_)};
  }

  TagCase Tags() const override { return TagCase::kFolded; }
  std::string TextForLog(std::string_view text) const override { return std::string(text); }

 private:
  [[noreturn]] void Refuse(const std::string& why) const {
    StopRun(kExitNoAreaFile, "cannot read " + platform::ShownName(choices_.file.View()) + choices_.named_by + ": " +
                                 why + "; nothing was written");
  }

  // The [[area]] tables with a tag, in the order of the file.
  void ReadAreas(std::string_view text) {
    const std::vector<std::size_t> starts = LineStarts(text);
    const auto line_of = [&starts](std::size_t at) {
      return std::to_string(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
    };
    std::size_t invalid = 0;
    const std::string ascii = AsciiStandIns(text, invalid);
    if (invalid < text.size()) Refuse("line " + line_of(invalid) + ": it is not UTF-8");
    if (const std::size_t at = NonAsciiOutsideStrings(text); at < text.size()) {
      Refuse("line " + line_of(at) + ": a character beyond ASCII outside a string or a comment, which TOML does not "
             "allow there");
    }
    toml::parse_result parsed = toml::parse(std::string_view(ascii), std::string_view(choices_.file.View()));
    if (!parsed) {
      const toml::source_position at = parsed.error().source().begin;
      Refuse("line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
             std::string(parsed.error().description()));
    }
    const toml::array* areas = parsed.table()["area"].as_array();
    if (areas == nullptr) return;
    // The end of a line: where the next one begins, and its line end.
    const auto after_line = [&](std::uint32_t line, TomlArea& area) {
      const std::size_t next = line < starts.size() ? starts[line] : text.size();
      const bool has_end = line < starts.size();
      std::size_t content = has_end ? next - 1 : next;
      while (content > starts[line - 1] && text[content - 1] == '\r') --content;
      area.at = next;
      area.line_end = has_end ? std::string(text.substr(content, next - content)) : FileLineEnd(text);
      area.line_end_first = !has_end;
      const std::string_view whole = text.substr(starts[line - 1], content - starts[line - 1]);
      area.indent = std::string(whole.substr(0, std::min(whole.find_first_not_of(" \t"), whole.size())));
    };
    for (const toml::node& node : *areas) {
      const toml::table* table = node.as_table();
      if (table == nullptr) continue;
      const toml::node* tag = table->get("tag");
      if (tag == nullptr || !tag->is_string()) continue;
      const std::optional<std::string> tag_text = StringOf(text, starts, *tag);
      if (!tag_text || tag_text->empty()) continue;
      TomlArea area;
      area.tag = *tag_text;
      area.line = static_cast<int>(table->source().begin.line);
      const toml::node* description = table->get("description");
      const toml::node* name = table->get("name");
      if (table->is_inline()) {
        area.left = "is an inline table";
      } else if (description != nullptr) {
        area.at = ByteAt(text, starts, description->source().begin.line, description->source().begin.column);
        area.token = TokenAt(text, area.at);
        if (description->is_string()) area.description = StringOf(text, starts, *description);
        if (!area.description || !(area.token.basic || area.token.literal)) {
          area.description.reset();
          area.left = "has a description that is not a one-line string";
        }
      } else {
        const toml::source_position line = name != nullptr ? name->source().end : table->source().begin;
        if (line.line == 0) {
          area.left = "stands where its lines cannot be told";
        } else {
          after_line(line.line, area);
        }
      }
      areas_.push_back(std::move(area));
    }
  }

  // A string value as the text holds it: its one-line token read alone
  // (toml++ read only the stand-ins of its characters beyond ASCII).
  static std::optional<std::string> StringOf(std::string_view text, const std::vector<std::size_t>& starts,
                                             const toml::node& node) {
    const std::size_t at = ByteAt(text, starts, node.source().begin.line, node.source().begin.column);
    const StringToken token = TokenAt(text, at);
    if (!token.basic && !token.literal) return std::nullopt;
    const std::string alone = "v = " + std::string(text.substr(at, token.end - at));
    toml::parse_result parsed = toml::parse(std::string_view(alone), std::string_view("value"));
    if (!parsed) return std::nullopt;
    const toml::node* value = parsed.table().get("v");
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->as_string()->get();
  }

  static std::string FileLineEnd(std::string_view text) {
    const std::size_t lf = text.find('\n');
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
  }

  RunChoices choices_;
  platform::File top_;
  std::vector<ConfigFile> files_;
  std::vector<TomlArea> areas_;
  bool replaced_ = false;
  std::size_t next_ = 0;
  TomlArea* area_ = nullptr;
};

}  // namespace

std::unique_ptr<AreaFileKind> MakeMaximusToml(const RunChoices& choices) {
  return std::make_unique<MaximusToml>(choices);
}

}  // namespace quilltag
