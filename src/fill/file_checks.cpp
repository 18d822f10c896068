// The checks and the locked open that every kind of file a run fills
// shares.
#include "fill/file_checks.h"

#include "platform/runtime.h"
#include "text/file_names.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/screen.h"

namespace quilltag {

// Turns a file away, or opens it under its lock, before a run reads or replaces it. Reasons that
// rule a file out end the run through StopRun, RefuseUpdate or RefuseFile, so a caller that gets
// control back can go on. The checks keep no state of their own: what the platform layer finds out
// comes back in a target, lock notes or a list of leftovers, and is turned here into a screen
// message, a log line or a stop. The cleanup takes the target that FindReplaceTarget gives, so
// that call comes first.
void CheckConfigFile(const RunChoices& choices, std::string_view not_found, std::string_view noun) {
  const std::string_view file = choices.file.View();
  CheckNameLength(Where::kAreaOpen, file);
  const std::string name = platform::ShownName(file);
  if (FileExists(choices.file)) {
    // Neither a FIFO nor a device, whose open could wait for good.
    if (!platform::IsRegularFile(file)) {
      StopRun(kExitNoAreaFile, "cannot read " + name + choices.named_by + ": it is not a file; nothing was written");
    }
    // Nor through a link that another user planted.
    if (const std::string link = platform::LinkRefusal(file); !link.empty()) {
      StopRun(kExitNoAreaFile, "cannot read " + name + choices.named_by + ": " + link + "; nothing was written");
    }
    // From here on the name is either missing or a folder, and both end the run.
    return;
  }
  WriteLine(not_found);
  WriteText("(");
  WriteName(file);
  WriteLine(")");
  // FileExists has already failed for this name, so a name that exists all the same is told as a
  // folder.
  const std::string what = platform::IsExistingName(file) ? " is a folder: " : " not found: ";
  StopRun(kExitNoAreaFile, std::string(noun) + what + name + choices.named_by);
}

platform::UpdateTarget FindReplaceTarget(std::string_view name) {
  using Refusal = platform::UpdateTarget::Refusal;
  platform::UpdateTarget target;
  CheckIo(platform::FindUpdateTarget(name, target), Where::kAreaUpdate, name);
  // The refusing cases have no break: they count on RefuseUpdate and RefuseFile ending the run,
  // and would fall into the next case if one returned.
  switch (target.refusal) {
    case Refusal::kNone:
      break;
    case Refusal::kNotAFile:
      RefuseUpdate(target.host_name, "it is not a regular file");
    case Refusal::kLinkOfAnotherOwner:
      // Shows the name that was asked for, as the message is about the link and not the file
      // behind it.
      RefuseUpdate(platform::HostName(name), "it is a link, and the file it leads to has another owner");
    case Refusal::kReadOnly:
      RefuseFile(Where::kAreaUpdate,
                 ShownNameOnScreen(target.host_name) + " is read-only; /UPDATE leaves it as it is");
  }
  return target;
}

void OpenUnderItsLock(std::string_view name, platform::AreaLock lock, platform::File& file) {
  std::uint32_t waited_ms = 0;
  platform::LockNotes notes;
  const platform::IoStatus opened = platform::OpenLockedForReading(name, lock, file, waited_ms, &notes);
  const std::string shown = platform::ShownName(name);
  // Rounded to the nearest second: 1499 ms gives "1 s", 1500 ms gives "2 s", and a wait under 500
  // ms is told as "0 s".
  const std::string waited = std::to_string((waited_ms + 500) / 1000) + " s";
  // Who held it, as far as the host tells: a QUILLTAG run only when it shows
  // one.
  const std::string who = notes.quilltag          ? "another QUILLTAG run"
                          : !notes.holder.empty() ? notes.holder
                                                  : "another program";
  // Comes before CheckIo so that a held file gets a message naming its holder. A failure after any
  // wait counts as held too, while a pending break is left to CheckIo.
  if (opened.Failed() && !platform::BreakPending() && (platform::IsHeldByAnother(opened) || waited_ms > 0)) {
    RefuseFile(Where::kAreaOpen,
               "cannot read " + shown + ": " + who + " holds it; waited " + waited + ", nothing was written");
  }
  CheckIo(opened, Where::kAreaOpen, name);
  if (waited_ms > 0) {
    LogLine(':', notes.quilltag ? "waited " + waited + " for another QUILLTAG run on " + shown
                                : "waited " + waited + " while " + shown + " was held" +
                                      (notes.holder.empty() ? std::string() : " by " + notes.holder));
  }
  TellIgnoredLock(name, notes.ignored);
}

void TellIgnoredLock(std::string_view name, const std::string& holders) {
  if (holders.empty()) return;
  LogLine(':', platform::ShownName(name) + " is locked by " + holders +
                   ", who cannot write it: not waited for, the run goes on");
}

void ClearWhatStoppedRunsLeft(const platform::UpdateTarget& target, std::string_view what) {
  const platform::LeftBehind left = platform::ClearLeftBehind(target.host_name, target.backup_name);
  for (const std::string& name : left.removed) {
    LogLine(':', "removed " + platform::ShownName(name) + ", left by a QUILLTAG run that was stopped");
  }
  for (const std::string& name : left.backups) {
    // A backup gets a warning rather than a log line, since deleting it could lose the last copy.
    const std::string text = platform::ShownName(name) +
                             " was left by a QUILLTAG run that was stopped, and may be the only copy of an earlier " +
                             std::string(what) + "; it is left as it is";
    WriteWarning(text);
  }
  for (const std::string& name : left.others) {
    LogLine(':', platform::ShownName(name) + " has the name of a temporary file of an earlier QUILLTAG; it is left "
                                            "as it is");
  }
}

}  // namespace quilltag
