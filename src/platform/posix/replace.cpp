// POSIX: the replace of the area file by its new records, with the backup
// of the old one beside it. The backup is a second name for the old file, or
// a copy where the file system has no second names; the commit is one
// rename.
//
// Only the hand-over of a new file's owner (which the process may not be
// allowed) and the sync of a folder once a file in it has been replaced are
// made directly, not through the fault seam: neither can change the outcome.
#include "platform/replace.h"

#include <algorithm>
#include <random>

#include "platform/posix/system_calls.h"

namespace quilltag::platform {

namespace {

// Six characters no one can guess, for a name of the program's own.
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kChars[random() % (sizeof kChars - 1)]);
  return suffix;
}

// Gives fd the owner and group of st where the process may (the superuser
// may give both; another user may give a group it belongs to), then its
// mode. The owner is handed over first, since a change of owner clears the
// set-ID bits of a mode.
int TakeOwnerAndMode(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  return sys::ChangeMode(fd, st.st_mode & 07777);
}

// A new file under a fresh name made from pattern_base and the temporary
// mark, created exclusively and locked while it is written: a run that
// finds it so knows that its writer lives.
int CreateFresh(const std::string& pattern_base, std::string& host_name) {
  std::vector<char> pattern(pattern_base.begin(), pattern_base.end());
  for (const char c : std::string_view(kTemporaryMark)) pattern.push_back(c);
  for (const char c : std::string_view("XXXXXX")) pattern.push_back(c);
  pattern.push_back('\0');
  const int fd = sys::MakeTemporary(pattern.data());
  if (fd >= 0) {
    host_name.assign(pattern.data());
    (void)::flock(fd, LOCK_EX | LOCK_NB);  // a hint for the clearing only
  }
  return fd;
}

// True for six letters or digits, the random part of a temporary name.
bool IsRandomPart(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

// The file that keeps the old contents of target: its name with the
// extension .BAK (.bak for a name without capitals, such as imail.ar; a name
// that already ends in .BAK gets a second one), or the existing file that
// matches that name without regard to case.
std::string BackupNameFor(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  const std::size_t dot = name.rfind('.');
  const bool capitals = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  std::string wanted = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + (capitals ? ".BAK" : ".bak");
  if (SameIgnoringAsciiCase(wanted, name)) wanted = name + (capitals ? ".BAK" : ".bak");
  std::string found;
  if (FindIgnoringCase(folder.empty() ? "." : folder, wanted, found)) wanted = found;
  return folder + wanted;
}

// The errors of a file system that has no hard links (FAT, SMB).
bool HasNoLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EXDEV || err == EMLINK || err == ENOSYS;
}

// A copy of target under a fresh name beside backup, whole and on the disk,
// with target's owner and mode; nothing is left when it cannot be made.
IoStatus CopyUnderFreshName(const std::string& target, const std::string& backup, std::string& made) {
  const int from = sys::Open(FileOp::kOpen, target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (from < 0) return StatusFromLastError(false);
  File source;
  Adopt(source, from);
  const int to = CreateFresh(backup, made);
  if (to < 0) return StatusFromLastError(false);
  File copy;
  Adopt(copy, to);
  const auto give_up = [&](const IoStatus& why) {
    (void)sys::Unlink(made.c_str());
    made.clear();
    return why;
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    std::size_t got = 0;
    const IoStatus read = ReadBytes(source, buffer.data(), buffer.size(), got);
    if (read.Failed()) return give_up(read);
    if (got == 0) break;
    std::size_t written = 0;
    const IoStatus wrote = WriteBytes(copy, buffer.data(), got, written);
    if (wrote.Failed()) return give_up(wrote);
  }
  struct stat st {};
  if (sys::Status(FileOp::kSize, from, &st) != 0) return give_up(StatusFromLastError(false));
  if (TakeOwnerAndMode(to, st) != 0) return give_up(StatusFromLastError(true));
  if (sys::Sync(to) != 0) return give_up(StatusFromLastError(true));
  if (CloseFile(copy).Failed()) return give_up(StatusFromLastError(true));
  return kIoOk;
}

// What target holds, under a fresh name beside backup: a second name for
// target, or, where the file system has none, a copy.
IoStatus MakeBackupUnderFreshName(const std::string& target, const std::string& backup, std::string& made) {
  IoStatus result{ErrorNumber::kAccessDenied, EEXIST};
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = backup + kTemporaryMark + RandomSuffix();
    if (sys::Link(target.c_str(), made.c_str()) == 0) return kIoOk;
    result = StatusFromLastError(true);
    if (errno != EEXIST) break;
  }
  made.clear();
  if (!HasNoLinks(result.host_code)) return result;
  return CopyUnderFreshName(target, backup, made);
}

// The folder reaches the disk with the names changed in it. Where the file
// system cannot sync a folder, the names are as safe as it makes them.
void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

IoStatus FindUpdateTarget(std::string_view dos_name, UpdateTarget& target) {
  constexpr int kMostLinks = 40;
  target = {};
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  std::string path = HostName(dos_name);
  std::vector<uid_t> link_owners;
  struct stat st {};
  for (int links = 0;; ++links) {
    if (sys::StatusOfName(path.c_str(), &st, false) != 0) return StatusFromLastError(false);
    if (!S_ISLNK(st.st_mode)) break;
    if (links == kMostLinks) return StatusFromErrno(ELOOP, false);
    link_owners.push_back(st.st_uid);
    std::string to;
    if (!sys::ReadLink(path, to)) return StatusFromLastError(false);
    path = !to.empty() && to[0] == '/' ? to : FolderOf(path) + to;
  }
  target.host_name = path;
  target.backup_name = BackupNameFor(path);
  if (!S_ISREG(st.st_mode)) {
    target.refusal = UpdateTarget::Refusal::kNotAFile;
  } else if ((st.st_mode & 0222) == 0) {
    // A file that no one may write: the sysop means it to stay as it is,
    // whoever runs the program.
    target.refusal = UpdateTarget::Refusal::kReadOnly;
  } else {
    for (const uid_t owner : link_owners) {
      if (owner != ::geteuid() && owner != st.st_uid) target.refusal = UpdateTarget::Refusal::kLinkOfAnotherOwner;
    }
  }
  return kIoOk;
}

IoStatus CreateTemporaryBeside(const std::string& host_target, const File& like, File& file,
                               std::string& host_name) {
  const int fd = CreateFresh(host_target, host_name);
  if (fd < 0) return StatusFromLastError(false);
  File made;
  Adopt(made, fd);
  struct stat st {};
  int rc = 0;
  if (sys::Status(FileOp::kQuery, Fd(like), &st) == 0 && S_ISREG(st.st_mode)) {
    rc = TakeOwnerAndMode(fd, st);
  } else {
    // Ordinary permissions, as a plain create would give.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    rc = sys::ChangeMode(fd, 0666 & ~mask);
  }
  if (rc != 0) {
    const IoStatus failed = StatusFromLastError(false);
    (void)sys::Unlink(host_name.c_str());
    host_name.clear();
    return failed;
  }
  FileAccess::Handle(made) = File::kNoHandle;
  return Adopt(file, fd);
}

// The old file is kept under a fresh name first, the new one then takes
// the target's name (the one step that commits), and only then does the
// kept file take the backup's name: a failure before the commit leaves the
// old backup and everything else as it was. Renames replace a link planted
// at either name; they never write through it.
IoStatus PutInPlace(const std::string& host_from, const std::string& host_target, std::string& backup,
                    std::string& failed_name) {
  std::string kept;
  if (!backup.empty()) {
    const IoStatus made = MakeBackupUnderFreshName(host_target, backup, kept);
    if (made.Failed()) {
      failed_name = backup;
      return made;
    }
  }
  if (sys::Rename(host_from.c_str(), host_target.c_str()) != 0) {
    const IoStatus failed = StatusFromLastError(true);
    if (!kept.empty()) (void)sys::Unlink(kept.c_str());
    failed_name = host_target;
    return failed;
  }
  if (!kept.empty() && sys::Rename(kept.c_str(), backup.c_str()) != 0) backup = kept;
  SyncFolderOf(host_target);
  return kIoOk;
}

IoStatus PutBack(const std::string& host_backup, const std::string& host_target) {
  if (sys::Rename(host_backup.c_str(), host_target.c_str()) != 0) return StatusFromLastError(true);
  SyncFolderOf(host_target);
  return kIoOk;
}

LeftBehind ClearLeftBehind(const std::string& host_target, const std::string& host_backup) {
  LeftBehind left;
  const std::string folder = FolderOf(host_target);
  const std::string target = host_target.substr(folder.size());
  const std::string backup = host_backup.substr(FolderOf(host_backup).size());
  const std::string mark(kTemporaryMark);
  DIR* d = sys::OpenDirectory(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return left;
  std::vector<std::string> names;
  while (struct dirent* e = sys::ReadDirectory(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  const auto shaped = [](const std::string& name, const std::string& head) {
    return name.size() == head.size() + 6 && name.compare(0, head.size(), head) == 0 &&
           IsRandomPart(std::string_view(name).substr(head.size()));
  };
  for (const std::string& name : names) {
    const std::string path = folder + name;
    if (shaped(name, target + mark)) {
      // Removed only when it is a plain file that no live run holds.
      const int fd = sys::Open(FileOp::kOpen, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0) continue;
      struct stat st {};
      const bool dead = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (dead && sys::Unlink(path.c_str()) == 0) left.removed.push_back(path);
      ::close(fd);
    } else if (!backup.empty() && (shaped(name, backup + mark) || shaped(name, backup + "."))) {
      left.backups.push_back(path);
    } else if (shaped(name, target + ".")) {
      left.others.push_back(path);
    }
  }
  return left;
}

}  // namespace quilltag::platform
