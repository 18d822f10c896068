// The file a run fills: the area file, named by /IA, found in the folder
// IMAIL names or in the current one, or a Husky configuration named by /FC
// or FIDOCONFIG; each found and checked before any list is read; and the
// line that tells what became of it.
#include "areas/filled_file.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "areas/imail_version.h"
#include "cmdline/command_tail.h"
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
void StopForOtherImail(const ImailVersion& found) {
  char line[96];
  std::snprintf(line, sizeof line, "IMAIL.CF: IMAIL %u.%02u, structure %u.%02u; QUILLTAG reads IMAIL 1.70 to 1.84 only.",
                found.major, found.minor, found.structure_major, found.structure_minor);
  WriteLine(line);
  NameString cf = DirectoryPrefix(AreaFileName);
  cf.Append("IMAIL.CF");
  StopRun(kExitOtherImail, platform::ShownName(cf.View()) + " is of structure " +
                               std::to_string(found.structure_major) + " (" +
                               VersionsOfStructure(found.structure_major) + "); QUILLTAG reads structure " +
                               std::to_string(kAreaStructure) + " (" + VersionsOfStructure(kAreaStructure) + ")");
}

// /UPDATE: the file it replaces, found before anything is written.
void ChooseUpdateTarget() {
  using Refusal = platform::UpdateTarget::Refusal;
  CheckIo(platform::FindUpdateTarget(AreaFileName.View(), UpdateTargetFile), Where::kAreaUpdate, AreaFileName);
  switch (UpdateTargetFile.refusal) {
    case Refusal::kNone:
      return;
    case Refusal::kNotAFile:
      RefuseUpdate(UpdateTargetFile.host_name, "it is not a regular file");
    case Refusal::kLinkOfAnotherOwner:
      RefuseUpdate(platform::HostName(AreaFileName.View()), "it is a link, and the file it leads to has another owner");
    case Refusal::kReadOnly:
      RefuseFile(Where::kAreaUpdate,
                 ShownNameOnScreen(UpdateTargetFile.host_name) + " is read-only; /UPDATE leaves it as it is");
  }
}

// /UPDATE: what became of the area file.
std::string UpdateOutcome(bool any_list) {
  const std::string target = ShownNameOnScreen(UpdateTargetFile.host_name);
  if (AreaFileReplaced) {
    return "Updated " + target + ", the old one kept as " + ShownNameOnScreen(UpdateTargetFile.backup_name) + ".";
  }
  if (!any_list) return target + " left as it was: no list found.";
  if (NewDescriptionCount > 0 || SameDescriptionCount > 0) {
    return target + " left as it was: every description found was already there.";
  }
  return target + " left as it was: no new description.";
}

// /PREVIEW: what the run would have done.
std::string PreviewOutcome() {
  const std::string_view area = UpdateInPlace ? std::string_view(UpdateTargetFile.host_name) : AreaFileName.View();
  return "Preview: " + Counted(NewDescriptionCount, "description") + " would be filled in " +
         ShownNameOnScreen(area) + "; nothing written.";
}

}  // namespace

void TellOutcome(bool any_list, const std::string& config_outcome) {
  if (!FidoConfigName.Empty()) {
    if (!any_list) return;
    const std::string& line = config_outcome;
    WriteWholeLine(line);
    LogLine('+', line);
    return;
  }
  if (PreviewOnly || UpdateInPlace) {
    const std::string line = PreviewOnly ? PreviewOutcome() : UpdateOutcome(any_list);
    WriteWholeLine(line);
    LogLine('+', line);
  } else if (RecordCount > 0 && RunLogOpen()) {
    LogLine('+', "wrote " + platform::ShownName(platform::CurrentFolder() + "\\" + NewAreaFileName.Str()));
  }
}

namespace {

// The area file: named by /IA, else found in the folder IMAIL names, else
// IMAIL.AR in the current directory.
}  // namespace

void ChooseAreaFile() {
  constexpr std::string_view kNoValue = "\x01";
  const NameString area_switch = SwitchValue("IA", NameString(kNoValue));
  if (area_switch.View() == kNoValue) {
    // /IA without a file leaves the default, and IMAIL is not asked.
    AreaFileSource = AreaFileFrom::kSwitchWithoutValue;
    WriteWarning("/IA names no file (write /IA:<file>); the area file is " + platform::ShownName(AreaFileName.View()) +
                 " in the current folder " + platform::CurrentFolder());
  } else if (!area_switch.Empty()) {
    AreaFileName = area_switch;
    AreaFileSource = AreaFileFrom::kSwitch;
  } else if (const auto imail = platform::GetEnvironment("IMAIL"); imail && !imail->empty()) {
    NameString name = AddBackslash(NameString(*imail));
    name.Append("IMAIL.AR");
    AreaFileName = name;
    AreaFileSource = AreaFileFrom::kImail;
    ImailSetting = *imail;
  }
}

// /FC: a Husky configuration filled in place of an area file, named by the
// switch or, given without a file, by FIDOCONFIG.
void ChooseFidoConfig() {
  constexpr std::string_view kNoValue = "\x01";
  const NameString config = SwitchValue("FC", NameString(kNoValue));
  if (config.Empty()) return;
  if (AreaFileSource == AreaFileFrom::kSwitch || AreaFileSource == AreaFileFrom::kSwitchWithoutValue) {
    StopRun(kExitBadSwitchValue, "/FC and /IA name two jobs: /FC fills a Husky configuration, /IA an IMAIL area file");
  }
  if (config.View() != kNoValue) {
    FidoConfigName = config;
    FidoConfigSource = FidoConfigFrom::kSwitch;
    return;
  }
  const auto fidoconfig = platform::GetEnvironment("FIDOCONFIG");
  if (!fidoconfig || fidoconfig->empty()) StopRun(kExitBadSwitchValue, "/FC needs a file, or FIDOCONFIG set");
  FidoConfigName = NameString(*fidoconfig);
  FidoConfigSource = FidoConfigFrom::kEnvironment;
}

namespace {

// The configuration is there.
void CheckFidoConfig() {
  CheckNameLength(Where::kAreaOpen, FidoConfigName.View());
  const std::string name = platform::ShownName(FidoConfigName.View());
  const std::string named_by = FidoConfigSource == FidoConfigFrom::kSwitch ? " (named by /FC)" : " (from FIDOCONFIG)";
  if (FileExists(FidoConfigName)) {
    // Neither a FIFO nor a device, whose open could wait for good.
    if (!platform::IsRegularFile(FidoConfigName.View())) {
      StopRun(kExitNoAreaFile, "cannot read " + name + named_by + ": it is not a file; nothing was written");
    }
    // Nor through a link that another user planted.
    if (const std::string link = platform::LinkRefusal(FidoConfigName.View()); !link.empty()) {
      StopRun(kExitNoAreaFile, "cannot read " + name + named_by + ": " + link + "; nothing was written");
    }
    return;
  }
  WriteLine("Husky configuration not found.");
  WriteText("(");
  WriteName(FidoConfigName.View());
  WriteLine(")");
  if (platform::IsExistingName(FidoConfigName.View())) {
    StopRun(kExitNoAreaFile, "configuration is a folder: " + name + named_by);
  }
  StopRun(kExitNoAreaFile, "configuration not found: " + name + named_by);
}

// Which area file was looked for, what was found there, and who named it.
std::string AreaFileMissing() {
  const std::string name = platform::ShownName(AreaFileName.View());
  const std::string what = platform::IsExistingName(AreaFileName.View()) ? "area file is a folder: " + name
                                                                          : "area file not found: " + name;
  switch (AreaFileSource) {
    case AreaFileFrom::kSwitch:
      return what + " (named by /IA)";
    case AreaFileFrom::kImail: {
      const std::string imail = platform::ShownName(ImailSetting);
      if (platform::IsExistingFile(ImailSetting)) {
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

// The area file is there, of an IMAIL whose areas QUILLTAG knows, and with
// /UPDATE one that may be replaced.
void CheckAreaFile() {
  CheckNameLength(Where::kAreaOpen, AreaFileName.View());
  if (!FileExists(AreaFileName)) {
    WriteLine("IMAIL Areas file not found.");
    WriteText("(");
    WriteName(AreaFileName.View());
    WriteLine(")");
    StopRun(kExitNoAreaFile, AreaFileMissing());
  }
  const ImailCheck imail = ImailVersionBeside(AreaFileName);
  if (!imail.unreadable.empty()) {
    WriteLine("IMAIL.CF: the IMAIL version cannot be checked.");
    StopRun(kExitOtherImail, "cannot check the IMAIL version: " + imail.unreadable);
  }
  if (imail.version && imail.version->structure_major != kAreaStructure) StopForOtherImail(*imail.version);
  if (UpdateInPlace) ChooseUpdateTarget();
}

}  // namespace

void CheckFilledFile() {
  if (FidoConfigName.Empty()) {
    CheckAreaFile();
  } else {
    CheckFidoConfig();
  }
}

}  // namespace quilltag
