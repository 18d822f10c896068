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

#include "areas/crashmail_text.h"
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
// The lock file's wait is polled this often.
constexpr std::uint32_t kBusyPollMs = 100;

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
    replaced_ = WriteEditedFiles(files_, top_, choices_, kPrefsFiles);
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
