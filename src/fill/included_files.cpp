// The files of a configuration that includes others, each read once.
#include "fill/included_files.h"

#include "fill/file_checks.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/screen.h"
#include "text/file_names.h"

namespace quilltag {

namespace {

// The most a file of the configuration may hold: real ones hold some
// hundred kilobytes.
constexpr std::uint64_t kMostConfigBytes = 16u << 20;

// A name that is looked for from the current folder.
bool IsRelative(std::string_view name) {
  if (name.empty()) return true;
  if (name[0] == '/' || name[0] == '\\') return false;
  return !(name.size() >= 2 && name[1] == ':');
}

// Why an included file is not there, as the reason line tells it.
std::string MissingInclude(const std::string& name, const IncludeSite& site) {
  std::string text = "configuration file not found: " + platform::ShownName(name) + " (included at " + site.where;
  for (const std::string& unset : site.unset) text += ", where [" + unset + "] is not set";
  if (IsRelative(name)) text += ", looked for from the current folder " + platform::CurrentFolder();
  return text + "); nothing was written";
}

// A file of the configuration that cannot be read as one (a folder, a
// FIFO or a device, one too large): the run ends with 12.
[[noreturn]] void RefuseConfigFile(const std::string& name, const IncludeSite* site, std::string_view why) {
  StopRun(kExitNoAreaFile, "cannot read " + platform::ShownName(name) +
                               (site != nullptr ? " (included at " + site->where + ")" : std::string()) + ": " +
                               std::string(why) + "; nothing was written");
}

}  // namespace

std::optional<std::size_t> IncludedFiles::Read(const std::string& name, const IncludeSite* site) {
  CheckNameLength(Where::kAreaOpen, name);
  if (platform::IsExistingName(name) && !FileExists(NameString(name))) RefuseConfigFile(name, site, "it is a folder");
  if (!FileExists(NameString(name))) {
    StopRun(kExitNoAreaFile, site != nullptr ? MissingInclude(name, *site)
                                             : "configuration file not found: " + platform::ShownName(name) +
                                                   "; nothing was written");
  }
  // Neither a FIFO nor a device: its open or read could wait for a writer
  // for good, or never end.
  if (!platform::IsRegularFile(name)) RefuseConfigFile(name, site, "it is not a file");
  // Nor one that a link another user planted leads to.
  if (const std::string link = platform::LinkRefusal(name); !link.empty()) RefuseConfigFile(name, site, link);
  for (const OpenFile& open : being_read_) {
    if (site != nullptr && platform::IsSameFile(*open.file, name)) {
      StopRun(kExitNoAreaFile, site->where + ": " + site->line + ": " + platform::ShownName(name) +
                                   " is being read already, so the configuration includes itself; nothing was "
                                   "written");
    }
  }
  for (const OpenFile& before : read_before_) {
    if (site != nullptr && platform::IsSameFile(*before.file, name)) {
      LogLine(':', site->where + ": " + site->line + ": " + platform::ShownName(name) + " was read already (as " +
                       platform::ShownName(before.name) + "); its areas are filled once");
      return std::nullopt;
    }
  }
  platform::File* opened = &top_;
  if (site != nullptr) {
    // Under its lock as the top file is: a writer's (the tosser's areafix)
    // is waited for, one of a user who cannot write it is not.
    held_.push_back(std::make_unique<platform::File>());
    OpenUnderItsLock(name, platform::AreaLock::kShared, *held_.back());
    opened = held_.back().get();
  }
  ConfigFile config;
  config.name = name;
  std::uint64_t size = 0;
  CheckIo(platform::FileSize(*opened, size), Where::kAreaOpen, name);
  if (size == platform::kNoSize) RefuseConfigFile(name, site, "it is not a file");
  if (!ReadAllOf(*opened, name, kMostConfigBytes, config.bytes)) RefuseConfigFile(name, site, "it is larger than 16 MiB");
  config.stamp = platform::ModificationStamp(name);
  // A file of another user's, or one that such a file includes, is read
  // and left as it is: a user who may write an included file must not aim
  // the run at a file of the runner's.
  const bool parent_fillable = being_read_.empty() || files_[being_read_.back().index].fillable;
  const std::string foreign = platform::ForeignOwner(*opened, top_);
  config.fillable = parent_fillable && foreign.empty();
  if (!foreign.empty()) {
    WriteWarning(platform::ShownName(name) + " is " + foreign +
                 "'s, neither the runner's nor the configuration's owner's: its areas, and those of the files it "
                 "includes, are read and left as they are");
  }
  files_.push_back(std::move(config));
  const std::size_t index = files_.size() - 1;
  being_read_.push_back({opened, name, index});
  return index;
}

void IncludedFiles::Done() {
  read_before_.push_back(being_read_.back());
  being_read_.pop_back();
}

void IncludedFiles::CloseAll(std::string_view top_name) {
  for (const auto& file : held_) CheckIo(platform::CloseFile(*file), Where::kAreaClose, top_name);
}

}  // namespace quilltag
