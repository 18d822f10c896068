// Husky fidoconfig, filled: each area that qualifies given its description
// from the lists, and the files written back byte for byte but for the -d
// values.
#include "areas/fidoconfig.h"

#include <algorithm>

#include "areas/fidoconfig_text.h"
#include "fill/file_checks.h"
#include "platform/files.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"

namespace quilltag {

namespace {

// The words of each line, with every -d option and its value left out: two
// texts that give the same differ in their -d values alone (one added or
// taken away among them).
std::vector<std::vector<std::string>> WordsBesideDescriptions(std::string_view text) {
  std::vector<std::vector<std::string>> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const std::vector<ConfigWord> words = ConfigWords(line, '\0');
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string_view word = WordAt(line, words[i]);
      if (!SameNoCase(word, "-d") || i + 1 >= words.size()) {
        kept.emplace_back(word);
        continue;
      }
      // The value: one word, or quoted to the first word that ends with a
      // quote.
      std::size_t last = i + 1;
      const std::string_view first = WordAt(line, words[last]);
      if (first[0] == '"' && !(first.size() > 1 && first.back() == '"')) {
        while (last + 1 < words.size() && WordAt(line, words[last]).back() != '"') ++last;
      }
      i = last;
    }
    lines.push_back(std::move(kept));
    at = end + 1;
  }
  return lines;
}

bool SameButDescriptions(std::string_view earlier, std::string_view now) {
  return WordsBesideDescriptions(earlier) == WordsBesideDescriptions(now);
}

constexpr EditedFilesOf kHuskyFiles{"hpt's areafix", "configuration file", &SameButDescriptions};

class FidoConfig final : public AreaFileKind {
 public:
  explicit FidoConfig(const RunChoices& choices) : choices_(choices) {}

  // The configuration is there, and read whole before the lists: its
  // coding decides how their text comes into it.
  void Open() override {
    CheckConfigFile(choices_, "Husky configuration not found.", "configuration");
    config_ = ReadFidoConfig(choices_);
  }

  ListText ListTextInto() const override { return config_->list_text; }

  bool AtEnd() override { return next_ == config_->areas.size(); }

  AreaInFile Next() override {
    area_ = &config_->areas[next_++];
    AreaInFile area{area_->tag, std::nullopt, {}};
    if (area_->description) area.description = *area_->description;
    if (area_->left != nullptr) {
      area.left = WhereIn(config_->files[area_->file], area_->line) + ": EchoArea " + ConfigTextForLog(area_->tag) + " " +
                  area_->left;
    }
    return area;
  }

  // The -d value as fidoconfig reads it back; none when nothing of the
  // description is left to write.
  FillResult Fill(const String255& description) override {
    const std::string text = ConfigValueText(description.View(), area_->comment, area_->left_out);
    if (text.empty()) return {};
    std::string read_back = ReadBackValue(text, area_->comment);
    if (area_->own && *area_->description == read_back) return FillResult{FillResult::What::kSame, {}, {}, 0};
    config_->files[area_->file].AddEdit(area_->at, area_->own ? area_->length : 0,
                                        {area_->own ? "\"" : " -d \"", text, "\""});
    ++config_->filled;
    return FillResult{FillResult::What::kFilled, read_back, {}, 0};
  }

  void Write() override { config_->replaced = WriteEditedFiles(config_->files, config_->top, choices_, kHuskyFiles); }

  // What became of the files, for the line after the totals.
  Outcome OutcomeOf(bool any_list) const override {
    if (!any_list) return {};
    return {EditedFilesOutcome(config_->files, choices_.file.View(), choices_.preview, config_->replaced)};
  }

  TagCase Tags() const override { return TagCase::kFolded; }
  std::string TextForLog(std::string_view text) const override { return ConfigTextForLog(text); }

 private:
  RunChoices choices_;
  std::unique_ptr<HuskyConfig> config_;
  std::size_t next_ = 0;
  HuskyArea* area_ = nullptr;  // the area Next handed out
};

}  // namespace

std::unique_ptr<AreaFileKind> MakeFidoConfig(const RunChoices& choices) {
  return std::make_unique<FidoConfig>(choices);
}

}  // namespace quilltag
