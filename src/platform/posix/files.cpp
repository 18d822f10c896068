// POSIX files: name mapping, open with advisory locks, and reads and writes
// that a signal does not break off.
//
// Every system call of a file operation goes through the wrappers in `sys`
// below, which ask the fault seam first and are made again after a signal.
// Only the close of a file dropped unclosed, on the way out of a run that
// has already failed, the closing of a directory that has been read, the
// hand-over of a new file's owner (which the process may not be allowed)
// and the sync of a folder once a file in it has been replaced are made
// directly: none of them can change the outcome.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include "platform/file_faults.h"
#include "platform/files.h"
#include "platform/posix/errors.h"

namespace quilltag::platform {

struct FileAccess {
  static std::intptr_t& Handle(File& f) { return f.handle_; }
  static std::intptr_t Handle(const File& f) { return f.handle_; }
};

File::~File() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

namespace {

// The system calls for files. Each asks the fault seam before it is made:
// an injected failure sets errno and gives -1 (nullptr for opendir), an
// injected short read or write moves half the bytes asked for.
namespace sys {

bool Fails(FileOp op) {
  const auto f = NextFileCall(op);
  if (!f || f->short_io) return false;
  errno = f->host_error;
  return true;
}

std::size_t ShortenedCount(FileOp op, std::size_t count) {
  const auto f = NextFileCall(op);
  if (f && !f->short_io) {
    errno = f->host_error;
    return 0;
  }
  return f && count > 1 ? count / 2 : count;
}

int Open(FileOp op, const char* path, int flags, mode_t mode = 0) {
  return RetryAfterSignal([&] { return Fails(op) ? -1 : ::open(path, flags, mode); });
}

int MakeTemporary(char* pattern) {
  return RetryAfterSignal([&] { return Fails(FileOp::kCreate) ? -1 : ::mkostemp(pattern, O_CLOEXEC); });
}

int ChangeMode(int fd, mode_t mode) {
  return RetryAfterSignal([&] { return Fails(FileOp::kCreate) ? -1 : ::fchmod(fd, mode); });
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
  return RetryAfterSignal([&]() -> ssize_t {
    const std::size_t n = ShortenedCount(FileOp::kRead, count);
    return n == 0 && count > 0 ? -1 : ::read(fd, buffer, n);
  });
}

ssize_t Write(int fd, const void* buffer, std::size_t count) {
  return RetryAfterSignal([&]() -> ssize_t {
    const std::size_t n = ShortenedCount(FileOp::kWrite, count);
    return n == 0 && count > 0 ? -1 : ::write(fd, buffer, n);
  });
}

int Status(FileOp op, int fd, struct stat* st) {
  return RetryAfterSignal([&] { return Fails(op) ? -1 : ::fstat(fd, st); });
}

int StatusOfName(const char* path, struct stat* st, bool follow) {
  return RetryAfterSignal(
      [&] { return Fails(FileOp::kQuery) ? -1 : follow ? ::stat(path, st) : ::lstat(path, st); });
}

DIR* OpenDirectory(const char* path) {
  if (Fails(FileOp::kQuery)) return nullptr;
  return ::opendir(path);
}

// nullptr at the end of the directory, and where it cannot be read on.
struct dirent* ReadDirectory(DIR* dir) {
  if (Fails(FileOp::kQuery)) return nullptr;
  return ::readdir(dir);
}

int Truncate(int fd, off_t size) {
  return RetryAfterSignal([&] { return Fails(FileOp::kTruncate) ? -1 : ::ftruncate(fd, size); });
}

#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
// The room only: the size stays as the writes make it.
int SetRoomAside(int fd, off_t size) {
  return RetryAfterSignal(
      [&] { return Fails(FileOp::kTruncate) ? -1 : ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size); });
}
#endif

// A close interrupted by a signal has still closed the descriptor, so it is
// never made again.
int Close(int fd) {
  int rc = 0;
  if (Fails(FileOp::kClose)) {
    const int err = errno;
    ::close(fd);  // the descriptor is gone either way, as with a real failure
    errno = err;
    rc = -1;
  } else {
    rc = ::close(fd);
  }
  return rc != 0 && errno == EINTR ? 0 : rc;
}

int Rename(const char* from, const char* to) {
  return RetryAfterSignal([&] { return Fails(FileOp::kRename) ? -1 : ::rename(from, to); });
}

int Unlink(const char* path) {
  return RetryAfterSignal([&] { return Fails(FileOp::kRemove) ? -1 : ::unlink(path); });
}

int Sync(int fd) {
  return RetryAfterSignal([&] { return Fails(FileOp::kSync) ? -1 : ::fsync(fd); });
}

// A second name for a file; never follows a link at either name.
int Link(const char* from, const char* to) {
  return RetryAfterSignal([&] { return Fails(FileOp::kLink) ? -1 : ::link(from, to); });
}

// What the link at path holds; false when it cannot be read.
bool ReadLink(const std::string& path, std::string& to) {
  if (Fails(FileOp::kQuery)) return false;
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      to.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int Lock(int fd, int operation) {
  return RetryAfterSignal([&] { return Fails(FileOp::kLock) ? -1 : ::flock(fd, operation); });
}

}  // namespace sys

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool Exists(const std::string& path) {
  struct stat st {};
  return sys::StatusOfName(path.c_str(), &st, false) == 0;
}

unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(static_cast<unsigned char>(a[i])) != AsciiLower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The entry of dir that matches name without regard to ASCII case; the
// smallest such name, so the choice does not depend on directory order.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = sys::OpenDirectory(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = sys::ReadDirectory(d)) {
    std::string_view entry(e->d_name);
    if (SameIgnoringAsciiCase(entry, name) && (!any || entry < found)) {
      found.assign(entry);
      any = true;
    }
  }
  ::closedir(d);
  return any;
}

int Fd(const File& f) { return static_cast<int>(FileAccess::Handle(f)); }

IoStatus Adopt(File& file, int fd) {
  FileAccess::Handle(file) = fd;
  return kIoOk;
}

IoStatus Failed(bool writing) { return StatusFromErrno(errno, writing); }

// The folder part of a host path, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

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

// A new file under a fresh name made from pattern_base, created exclusively.
int CreateFresh(const std::string& pattern_base, std::string& host_name) {
  std::vector<char> pattern(pattern_base.begin(), pattern_base.end());
  for (const char c : std::string_view(".XXXXXX")) pattern.push_back(c);
  pattern.push_back('\0');
  const int fd = sys::MakeTemporary(pattern.data());
  if (fd >= 0) host_name.assign(pattern.data());
  return fd;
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
  if (from < 0) return Failed(false);
  File source;
  Adopt(source, from);
  const int to = CreateFresh(backup, made);
  if (to < 0) return Failed(false);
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
  if (sys::Status(FileOp::kSize, from, &st) != 0) return give_up(Failed(false));
  if (TakeOwnerAndMode(to, st) != 0) return give_up(Failed(true));
  if (sys::Sync(to) != 0) return give_up(Failed(true));
  if (CloseFile(copy).Failed()) return give_up(Failed(true));
  return kIoOk;
}

// What target holds, under a fresh name beside backup: a second name for
// target, or, where the file system has none, a copy.
IoStatus MakeBackupUnderFreshName(const std::string& target, const std::string& backup, std::string& made) {
  IoStatus result{ErrorNumber::kAccessDenied, EEXIST};
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = backup + "." + RandomSuffix();
    if (sys::Link(target.c_str(), made.c_str()) == 0) return kIoOk;
    result = Failed(true);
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

std::string HostName(std::string_view dos_name) {
  std::string path(dos_name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || HasNul(path) || Exists(path)) return path;

  std::string out;
  std::size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool matching = true;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string comp = path.substr(i, slash - i);
    if (matching && !comp.empty() && comp != "." && comp != ".." && !Exists(out + comp)) {
      std::string found;
      if (FindIgnoringCase(out.empty() ? "." : out, comp, found)) {
        comp = found;
      } else {
        matching = false;  // nothing below a missing component can exist
      }
    }
    out += comp;
    if (slash < path.size()) out += '/';
    i = slash + 1;
  }
  return out;
}

bool IsExistingFile(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  const std::string host = HostName(dos_name);
  struct stat st {};
  if (sys::StatusOfName(host.c_str(), &st, true) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

IoStatus OpenForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  const std::string host = HostName(dos_name);
  // Opening a FIFO waits for its writer; a break ends the wait.
  const int fd = sys::Open(FileOp::kOpen, host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Failed(false);
  File opened;
  Adopt(opened, fd);
  struct stat st {};
  if (sys::Status(FileOp::kSize, fd, &st) != 0) return Failed(false);
  if (S_ISDIR(st.st_mode)) return StatusFromErrno(EISDIR, false);
  if (S_ISREG(st.st_mode) && sys::Lock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Another program holds the file for writing. Where the file system has
    // no locks at all the read goes on.
    if (errno != ENOLCK && errno != EOPNOTSUPP) return Failed(false);
  }
  FileAccess::Handle(opened) = File::kNoHandle;
  return Adopt(file, fd);
}

IoStatus CreateForWriting(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  const std::string host = HostName(dos_name);
  const int fd = sys::Open(FileOp::kCreate, host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return Failed(false);
  return Adopt(file, fd);
}

IoStatus FindUpdateTarget(std::string_view dos_name, UpdateTarget& target) {
  constexpr int kMostLinks = 40;
  target = {};
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  std::string path = HostName(dos_name);
  std::vector<uid_t> link_owners;
  struct stat st {};
  for (int links = 0;; ++links) {
    if (sys::StatusOfName(path.c_str(), &st, false) != 0) return Failed(false);
    if (!S_ISLNK(st.st_mode)) break;
    if (links == kMostLinks) return StatusFromErrno(ELOOP, false);
    link_owners.push_back(st.st_uid);
    std::string to;
    if (!sys::ReadLink(path, to)) return Failed(false);
    path = !to.empty() && to[0] == '/' ? to : FolderOf(path) + to;
  }
  target.host_name = path;
  target.backup_name = BackupNameFor(path);
  if (!S_ISREG(st.st_mode)) {
    target.refusal = UpdateTarget::Refusal::kNotAFile;
  } else if (::geteuid() == 0) {
    for (const uid_t owner : link_owners) {
      if (owner != st.st_uid) target.refusal = UpdateTarget::Refusal::kLinkOfAnotherOwner;
    }
  }
  return kIoOk;
}

IoStatus CreateTemporaryBeside(const std::string& host_target, const File& like, File& file,
                               std::string& host_name) {
  const int fd = CreateFresh(host_target, host_name);
  if (fd < 0) return Failed(false);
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
    const IoStatus failed = Failed(false);
    (void)sys::Unlink(host_name.c_str());
    host_name.clear();
    return failed;
  }
  FileAccess::Handle(made) = File::kNoHandle;
  return Adopt(file, fd);
}

IoStatus ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = sys::Read(Fd(file), p + got, count - got);
    if (n < 0) return Failed(false);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return kIoOk;
}

IoStatus WriteBytes(File& file, const void* buffer, std::size_t count, std::size_t& written) {
  const auto* p = static_cast<const char*>(buffer);
  written = 0;
  while (written < count) {
    const ssize_t n = sys::Write(Fd(file), p + written, count - written);
    if (n < 0) return Failed(true);
    if (n == 0) return StatusFromErrno(ENOSPC, true);
    written += static_cast<std::size_t>(n);
  }
  return kIoOk;
}

void TruncateFile(File& file, std::uint64_t size) { (void)sys::Truncate(Fd(file), static_cast<off_t>(size)); }

void ReserveRoomFor(File& file, const File& like) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  struct stat st {};
  if (sys::Status(FileOp::kQuery, Fd(like), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  (void)sys::SetRoomAside(Fd(file), st.st_size);
#else
  (void)file;
  (void)like;
#endif
}

IoStatus FileSize(const File& file, std::uint64_t& size) {
  struct stat st {};
  if (sys::Status(FileOp::kSize, Fd(file), &st) != 0) return Failed(false);
  size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : kNoSize;
  return kIoOk;
}

IoStatus SyncFile(File& file) {
  if (sys::Sync(Fd(file)) != 0) return Failed(true);
  return kIoOk;
}

IoStatus CloseFile(File& file) {
  const int fd = Fd(file);
  FileAccess::Handle(file) = File::kNoHandle;
  if (fd < 0) return kIoOk;
  if (sys::Close(fd) != 0) return Failed(true);
  return kIoOk;
}

bool IsSameFile(const File& file, std::string_view dos_name) {
  if (HasNul(dos_name)) return false;
  struct stat open_st {};
  struct stat named_st {};
  // Only a name that is not there is surely another file: when the host
  // cannot tell, the new records go beside the file, which is safe either way.
  if (sys::Status(FileOp::kQuery, Fd(file), &open_st) != 0) return true;
  if (sys::StatusOfName(HostName(dos_name).c_str(), &named_st, true) != 0) return errno != ENOENT;
  return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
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
    const IoStatus failed = Failed(true);
    if (!kept.empty()) (void)sys::Unlink(kept.c_str());
    failed_name = host_target;
    return failed;
  }
  if (!kept.empty() && sys::Rename(kept.c_str(), backup.c_str()) != 0) backup = kept;
  SyncFolderOf(host_target);
  return kIoOk;
}

void RemoveHostFile(const std::string& host_name) { (void)sys::Unlink(host_name.c_str()); }

}  // namespace quilltag::platform
