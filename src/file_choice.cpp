// Which file a run fills, from /IA, /FC, /CM and the environment.
#include "file_choice.h"

#include <string>
#include <string_view>

#include "areas/crashmail.h"
#include "areas/fidoconfig.h"
#include "areas/maximus.h"
#include "cmdline/command_tail.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/screen.h"
#include "text/file_names.h"

namespace quilltag {

namespace {

// A switch given without a value gives this mark.
constexpr std::string_view kNoValue = "\x01";

// The area file: named by /IA, else found in the folder IMAIL names, else
// IMAIL.AR in the current directory.
FileChoice ChooseAreaFile() {
  FileChoice chosen;
  chosen.file = "IMAIL.AR";
  const NameString area_switch = SwitchValue("IA", NameString(kNoValue));
  if (area_switch.View() == kNoValue) {
    // /IA without a file leaves the default, and IMAIL is not asked.
    chosen.naming.from = AreaFileFrom::kSwitchWithoutValue;
    WriteWarning("/IA names no file (write /IA:<file>); the area file is " + platform::ShownName(chosen.file.View()) +
                 " in the current folder " + platform::CurrentFolder());
  } else if (!area_switch.Empty()) {
    chosen.file = area_switch;
    chosen.naming.from = AreaFileFrom::kSwitch;
  } else if (const auto imail = platform::GetEnvironment("IMAIL"); imail && !imail->empty()) {
    NameString name = AddBackslash(NameString(*imail));
    name.Append("IMAIL.AR");
    chosen.file = name;
    chosen.naming.from = AreaFileFrom::kImail;
    chosen.naming.imail_setting = *imail;
  }
  return chosen;
}

bool AreaFileNamed(const FileChoice& chosen) {
  return chosen.naming.from == AreaFileFrom::kSwitch || chosen.naming.from == AreaFileFrom::kSwitchWithoutValue;
}

// A tosser's configuration in place of the area file: named by its switch
// or, given without a file, by the environment (or, for CrashMail, the file
// it reads in the current folder).
struct TosserSwitch {
  std::string_view name;         // "FC"
  std::string_view job;          // "fills a Husky configuration"
  std::string_view environment;  // "FIDOCONFIG"
  std::string_view fallback;     // the file read when neither names one; empty: none
};

}  // namespace

FileChoice ChooseFilledFile() {
  FileChoice chosen = ChooseAreaFile();
  const TosserSwitch kTossers[] = {
      {"FC", "fills a Husky configuration", "FIDOCONFIG", ""},
      {"CM", "fills CrashMail II's crashmail.prefs", "CMCONFIGFILE", "crashmail.prefs"},
      {"MX", "fills Maximus' msgarea.ctl or areas.toml", "", ""},
  };
  const TosserSwitch* taken = nullptr;
  for (const TosserSwitch& tosser : kTossers) {
    const NameString value = SwitchValue(tosser.name, NameString(kNoValue));
    if (value.Empty()) continue;
    const std::string slash = "/" + std::string(tosser.name);
    if (AreaFileNamed(chosen)) {
      StopRun(kExitBadSwitchValue, slash + " and /IA name two jobs: " + slash + " " + std::string(tosser.job) +
                                       ", /IA an IMAIL area file");
    }
    if (taken != nullptr) {
      const std::string first = "/" + std::string(taken->name);
      StopRun(kExitBadSwitchValue, first + " and " + slash + " name two jobs: " + first + " " +
                                       std::string(taken->job) + ", " + slash + " " + std::string(tosser.job));
    }
    taken = &tosser;
    chosen.kind = tosser.name == "FC"   ? FileChoice::Kind::kFidoConfig
                  : tosser.name == "CM" ? FileChoice::Kind::kCrashMail
                                        : FileChoice::Kind::kMaximus;
    if (value.View() != kNoValue) {
      chosen.file = value;
      chosen.named_by = " (named by " + slash + ")";
      continue;
    }
    const std::string environment(tosser.environment);
    if (environment.empty()) StopRun(kExitBadSwitchValue, slash + " names no file: write " + slash + ":<file>");
    if (const auto named = platform::GetEnvironment(environment.c_str()); named && !named->empty()) {
      chosen.file = NameString(*named);
      chosen.named_by = " (from " + environment + ")";
    } else if (!tosser.fallback.empty()) {
      chosen.file = NameString(tosser.fallback);
      chosen.named_by = " (" + slash + " named no file and " + environment + " is not set: looked for in the current folder " +
                        platform::CurrentFolder() + ")";
    } else {
      StopRun(kExitBadSwitchValue, slash + " needs a file, or " + environment + " set");
    }
  }
  return chosen;
}

std::unique_ptr<AreaFileKind> MakeFilledFile(const FileChoice& chosen, RunChoices choices) {
  choices.file = chosen.file;
  choices.named_by = chosen.named_by;
  switch (chosen.kind) {
    case FileChoice::Kind::kFidoConfig:
      return MakeFidoConfig(choices);
    case FileChoice::Kind::kCrashMail:
      return MakeCrashMailPrefs(choices);
    case FileChoice::Kind::kMaximus:
      return MakeMaximusFile(choices);
    case FileChoice::Kind::kImail:
      break;
  }
  return MakeImailAreaFile(choices, chosen.naming);
}

}  // namespace quilltag
