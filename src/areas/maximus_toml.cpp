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
#include "fill/edited_files.h"
#include "fill/file_checks.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "run/fatal_errors.h"
#include "text/case_map.h"

namespace quilltag {

namespace {

// The most the file may hold, and the characters of a description that
// Maximus' editor holds.
constexpr std::uint64_t kMostTomlBytes = 16u << 20;
constexpr std::size_t kTomlDescriptionMax = 60;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where each line of the text begins.
std::vector<std::size_t> LineStarts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// The byte where toml++'s line and column (counted in characters, from 1)
// stand.
std::size_t ByteAt(std::string_view text, const std::vector<std::size_t>& starts, const toml::source_position& at) {
  if (at.line == 0 || at.line > starts.size()) return text.size();
  std::size_t i = starts[at.line - 1];
  for (std::uint32_t column = 1; column < at.column && i < text.size(); ++column) {
    ++i;
    while (i < text.size() && IsContinuation(text[i])) ++i;
  }
  return i;
}

// The string token that starts at `at`: its end, and whether it is a
// one-line basic or literal string (a multi-line one is left as it is).
struct StringToken {
  bool basic = false;
  bool literal = false;
  std::size_t end = 0;
};

StringToken TokenAt(std::string_view text, std::size_t at) {
  StringToken token;
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return token;
  const char quote = text[at];
  if (text.substr(at, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) return token;
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != quote && text[i] != '\n') {
    if (quote == '"' && text[i] == '\\') ++i;
    ++i;
  }
  if (i >= text.size() || text[i] != quote) return token;
  token.basic = quote == '"';
  token.literal = quote == '\'';
  token.end = i + 1;
  return token;
}

// The text as TOML writes it in a basic string: '"', '\' and control
// characters escaped.
std::string BasicString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u00";
      out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
      out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// The list's description as the file holds it: control bytes left out (a
// tab becomes a blank), cut to 60 characters, never inside one.
std::string TomlText(std::string_view description, bool& cut) {
  std::string text;
  for (const char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\t') text.push_back(' ');
    else if (c >= 0x20 && c != 0x7F) text.push_back(ch);
  }
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < text.size() && characters < kTomlDescriptionMax) {
    ++i;
    while (i < text.size() && IsContinuation(text[i])) ++i;
    ++characters;
  }
  cut = i < text.size();
  text.resize(i);
  while (cut && !text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The lines of a text without its description keys: two texts that give
// the same differ in their descriptions alone.
std::vector<std::string_view> LinesBesideDescriptions(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view key = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    key = key.substr(0, std::min(key.find_first_of(" \t="), key.size()));
    if (key != "description") lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool SameButDescriptions(std::string_view earlier, std::string_view now) {
  return LinesBesideDescriptions(earlier) == LinesBesideDescriptions(now);
}

constexpr EditedFilesOf kTomlFiles{"Maximus' own tools", "configuration file", &SameButDescriptions};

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

  void Write() override {
    if (choices_.preview) return;
    if (choices_.update) {
      ReplaceChangedFiles(files_, top_, kTomlFiles);
      replaced_ = true;
    } else {
      WriteNewFiles(files_, kTomlFiles);
    }
    (void)platform::CloseFile(top_);
  }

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
    toml::parse_result parsed = toml::parse(text, std::string_view(choices_.file.View()));
    if (!parsed) {
      const toml::source_position at = parsed.error().source().begin;
      Refuse("line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
             std::string(parsed.error().description()));
    }
    const toml::array* areas = parsed.table()["area"].as_array();
    if (areas == nullptr) return;
    const std::vector<std::size_t> starts = LineStarts(text);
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
      if (tag == nullptr || !tag->is_string() || tag->as_string()->get().empty()) continue;
      TomlArea area;
      area.tag = tag->as_string()->get();
      area.line = static_cast<int>(table->source().begin.line);
      const toml::node* description = table->get("description");
      const toml::node* name = table->get("name");
      if (table->is_inline()) {
        area.left = "is an inline table";
      } else if (description != nullptr) {
        if (description->is_string()) area.description = description->as_string()->get();
        area.at = ByteAt(text, starts, description->source().begin);
        area.token = TokenAt(text, area.at);
        if (!description->is_string() || !(area.token.basic || area.token.literal)) {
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
