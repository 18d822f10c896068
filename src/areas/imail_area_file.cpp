// IMAIL.AR, filled: the area file found and checked before any list is
// read, its records copied through a block, each qualifying area given its
// description, and the line that tells what became of it.
#include "areas/imail_area_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "areas/area_record.h"
#include "areas/imail_version.h"
#include "fill/file_checks.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/file_names.h"

namespace quilltag {

namespace {

// The IMAIL versions a structure of IMAIL.CF stands for.
std::string VersionsOfStructure(unsigned structure) {
  switch (structure) {
    case 4: return "IMAIL 1.60";
    case 5: return "IMAIL 1.70 to 1.84";
    case 6: return "IMAIL 1.85 and later";
    default: return "a structure QUILLTAG does not know";
  }
}

// Exit 13: the area file belongs to an IMAIL whose areas have another form.
[[noreturn]] void StopForOtherImail(const ImailVersion& found, const NameString& area_file) {
  char line[96];
  std::snprintf(line, sizeof line, "IMAIL.CF: IMAIL %u.%02u, structure %u.%02u; QUILLTAG reads IMAIL 1.70 to 1.84 only.",
                found.major, found.minor, found.structure_major, found.structure_minor);
  WriteLine(line);
  NameString cf = DirectoryPrefix(area_file);
  cf.Append("IMAIL.CF");
  StopRun(kExitOtherImail, platform::ShownName(cf.View()) + " is of structure " +
                               std::to_string(found.structure_major) + " (" +
                               VersionsOfStructure(found.structure_major) + "); QUILLTAG reads structure " +
                               std::to_string(kAreaStructure) + " (" + VersionsOfStructure(kAreaStructure) + ")");
}

// Which area file was looked for, what was found there, and who named it.
std::string AreaFileMissing(const NameString& area_file, const AreaFileNaming& naming) {
  const std::string name = platform::ShownName(area_file.View());
  const std::string what = platform::IsExistingName(area_file.View()) ? "area file is a folder: " + name
                                                                       : "area file not found: " + name;
  switch (naming.from) {
    case AreaFileFrom::kSwitch:
      return what + " (named by /IA)";
    case AreaFileFrom::kImail: {
      const std::string imail = platform::ShownName(naming.imail_setting);
      if (platform::IsExistingFile(naming.imail_setting)) {
        return what + " (IMAIL=" + imail + " names a file; it names the folder that holds IMAIL.AR)";
      }
      return what + " (from IMAIL=" + imail + ")";
    }
    case AreaFileFrom::kSwitchWithoutValue:
      return what + " in the current folder " + platform::CurrentFolder() +
             " (/IA named no file, so the default was used; write /IA:<file>)";
    case AreaFileFrom::kCurrentFolder:
      break;
  }
  return what + " in the current folder " + platform::CurrentFolder() + " (IMAIL is not set, and no /IA names it)";
}

class ImailAreaFile final : public AreaFileKind {
 public:
  ImailAreaFile(const RunChoices& choices, const AreaFileNaming& naming) : choices_(choices), naming_(naming) {}

  // The area file is there, of an IMAIL whose areas QUILLTAG knows, and
  // with /UPDATE one that may be replaced.
  void Open() override {
    const NameString& name = choices_.file;
    CheckNameLength(Where::kAreaOpen, name.View());
    if (!FileExists(name)) {
      WriteLine("IMAIL Areas file not found.");
      WriteText("(");
      WriteName(name.View());
      WriteLine(")");
      StopRun(kExitNoAreaFile, AreaFileMissing(name, naming_));
    }
    const ImailCheck imail = ImailVersionBeside(name);
    if (!imail.unreadable.empty()) {
      WriteLine("IMAIL.CF: the IMAIL version cannot be checked.");
      StopRun(kExitOtherImail, "cannot check the IMAIL version: " + imail.unreadable);
    }
    if (imail.version && imail.version->structure_major != kAreaStructure) StopForOtherImail(*imail.version, name);
    if (choices_.update) target_ = FindReplaceTarget(name.View());
  }

  ListText ListTextInto() const override { return ListText::kIntoCodePage; }

  // The files of the pass: with /PREVIEW only the area file, read. With
  // /UPDATE the file read is the one replaced, whatever its name leads to
  // meanwhile.
  void BeginPass() override {
    OpenAreaFile(files_, choices_.update ? std::string_view(target_.host_name) : choices_.file.View(),
                 choices_.Replacing() ? platform::AreaLock::kExclusive : platform::AreaLock::kShared);
    if (choices_.preview) return;
    if (choices_.update) {
      ClearWhatStoppedRunsLeft(target_, "area file");
      CreateAreaFileInPlace(files_, target_);
    } else {
      CreateNewAreaFile(files_, NewAreaFileName);
    }
  }

  bool AtEnd() override { return AreaFileAtEnd(files_); }

  AreaInFile Next() override {
    record_ = &ReadAreaRecord(files_);
    tag_ = AsciizToString(*record_, kAreaTagOffset);
    return AreaInFile{tag_.View(), AsciizField(*record_, kAreaDescriptionOffset), {}};
  }

  // The field takes the first 60 characters; a description that would
  // stand as it already stands is no change.
  FillResult Fill(const String255& description) override {
    const std::size_t n = description.Length() < kAreaDescriptionMax ? description.Length() : kAreaDescriptionMax;
    if (description.View().substr(0, n) == AsciizField(*record_, kAreaDescriptionOffset)) {
      return FillResult{FillResult::What::kSame, {}, {}, 0};
    }
    std::memcpy(record_->bytes.data() + kAreaDescriptionOffset, description.Data(), n);
    record_->bytes[kAreaDescriptionOffset + n] = 0;
    files_.changed = true;
    const bool cut = description.Length() > kAreaDescriptionMax;
    return FillResult{FillResult::What::kFilled, std::string(AsciizField(*record_, kAreaDescriptionOffset)),
                      description.Str(), cut ? static_cast<int>(kAreaDescriptionMax) : 0};
  }

  void AreaDone() override { HandBackAreaRecord(files_); }
  void EndAreas() override { FlushNewAreaFile(files_); }

  void Write() override {
    CloseAreaFiles(files_);
    // Where the old file is kept, for the line that tells of the update.
    if (choices_.Replacing()) target_ = files_.target;
  }

  // /UPDATE: a failure before the replace leaves the area file as it was,
  // and says so.
  void TellStop(RunEnd& end) override {
    const auto at = static_cast<Where>(end.location);
    const bool writing = at == Where::kAreaCreate || at == Where::kAreaWrite || at == Where::kNewAreaClose ||
                         at == Where::kNewAreaReplace;
    if (choices_.Replacing() && !AreaFileReplaced && end.runtime_error && writing && !end.reason.empty()) {
      const NameString folder = DirectoryPrefix(NameString(target_.host_name));
      end.reason += "; " + platform::ShownName(target_.host_name.substr(folder.Length())) + " is as it was";
    }
  }

  Outcome OutcomeOf(bool any_list) const override {
    if (choices_.preview) return {PreviewOutcome(), true};
    if (choices_.update) return {UpdateOutcome(any_list), true};
    // Without either, the log hears of the new file.
    if (RecordCount == 0) return {};
    return {"wrote " + platform::ShownName(platform::CurrentFolder() + "\\" + NewAreaFileName.Str()), false};
  }

  TagCase Tags() const override { return TagCase::kExact; }
  std::string TextForLog(std::string_view text) const override { return AreaTextForLog(text); }

 private:
  // /UPDATE: what became of the area file.
  std::string UpdateOutcome(bool any_list) const {
    const std::string target = ShownNameOnScreen(target_.host_name);
    if (AreaFileReplaced) {
      return "Updated " + target + ", the old one kept as " + ShownNameOnScreen(target_.backup_name) + ".";
    }
    if (!any_list) return target + " left as it was: no list found.";
    if (NewDescriptionCount > 0 || SameDescriptionCount > 0) {
      return target + " left as it was: every description found was already there.";
    }
    return target + " left as it was: no new description.";
  }

  // /PREVIEW: what the run would have done.
  std::string PreviewOutcome() const {
    const std::string_view area = choices_.update ? std::string_view(target_.host_name) : choices_.file.View();
    return "Preview: " + Counted(NewDescriptionCount, "description") + " would be filled in " +
           ShownNameOnScreen(area) + "; nothing written.";
  }

  RunChoices choices_;
  AreaFileNaming naming_;
  platform::UpdateTarget target_;  // with /UPDATE: the file replaced, and its backup
  AreaFiles files_;
  AreaRecord* record_ = nullptr;   // the record Next handed out, in the block
  String255 tag_;
};

}  // namespace

std::unique_ptr<AreaFileKind> MakeImailAreaFile(const RunChoices& choices, const AreaFileNaming& naming) {
  return std::make_unique<ImailAreaFile>(choices, naming);
}

}  // namespace quilltag
