// POSIX files: name mapping, open with advisory locks, and reads and writes
// that a signal does not break off.
//
// Only the close of a file dropped unclosed, on the way out of a run that
// has already failed, and the closing of a directory that has been read are
// made directly, not through the fault seam: neither can change the outcome.
#include "platform/files.h"

#include <pwd.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <time.h>

#include "platform/posix/system_calls.h"
#include "platform/test_seam.h"

namespace quilltag::platform {

File::~File() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  if (turn_ != kNoHandle) ::close(static_cast<int>(turn_));
}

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

std::string ShownName(std::string_view dos_name) {
  std::string shown(dos_name);
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return shown;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
  return std::string(buffer.data());
}

bool IsExistingFile(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  const std::string host = HostName(dos_name);
  struct stat st {};
  if (sys::StatusOfName(host.c_str(), &st, true) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

std::size_t LongestName() { return PATH_MAX - 1; }

std::int64_t ModificationStamp(std::string_view dos_name) {
  struct stat st {};
  if (HasNul(dos_name) || sys::StatusOfName(HostName(dos_name).c_str(), &st, true) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::vector<std::string> FilesNamedBy(std::string_view dos_name) { return {std::string(dos_name)}; }

bool IsExistingName(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  struct stat st {};
  return sys::StatusOfName(HostName(dos_name).c_str(), &st, true) == 0;
}

bool IsRegularFile(std::string_view dos_name) {
  if (dos_name.empty() || HasNul(dos_name)) return false;
  struct stat st {};
  return sys::StatusOfName(HostName(dos_name).c_str(), &st, true) == 0 && S_ISREG(st.st_mode);
}

std::uint32_t LockWaitMs() { return Seam().lock_wait_ms.value_or(kLockWaitMs); }

void Pause(std::uint32_t ms) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // A signal ends the sleep: a break is seen at once.
  (void)::nanosleep(&ts, nullptr);
}

namespace {

std::uint64_t NowMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

constexpr std::uint32_t kLockPollMs = 50;

// Opens host for reading and looks at what it is; a folder is refused.
// Opening a FIFO waits for its writer; a break ends the wait.
IoStatus OpenAndLook(const std::string& host, File& opened, struct stat& st) {
  const int fd = sys::Open(FileOp::kOpen, host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return StatusFromLastError(false);
  Adopt(opened, fd);
  if (sys::Status(FileOp::kSize, fd, &st) != 0) return StatusFromLastError(false);
  if (S_ISDIR(st.st_mode)) return StatusFromErrno(EISDIR, false);
  return kIoOk;
}

std::string OwnerName(uid_t uid);

// A small file of /proc, whole; empty where it cannot be read. Read
// directly, not through the fault seam: what it tells only spares a wait.
std::string ProcText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || text.size() > (1u << 20)) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The processes that /proc/locks shows holding a lock of the file (not
// those waiting for one).
std::vector<long> LockHolders(const struct stat& st) {
  std::vector<long> pids;
  const std::string locks = ProcText("/proc/locks");
  std::size_t at = 0;
  while (at < locks.size()) {
    std::size_t end = locks.find('\n', at);
    if (end == std::string::npos) end = locks.size();
    const std::string line = locks.substr(at, end - at);
    at = end + 1;
    if (line.find("->") != std::string::npos) continue;
    long pid = 0;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    unsigned long inode = 0;
    char type[16];
    char mode[16];
    char access[16];
    if (std::sscanf(line.c_str(), "%*s %15s %15s %15s %ld %x:%x:%lu", type, mode, access, &pid, &major_number,
                    &minor_number, &inode) != 7) {
      continue;
    }
    if (major_number == major(st.st_dev) && minor_number == minor(st.st_dev) && inode == st.st_ino && pid > 0) {
      pids.push_back(pid);
    }
  }
  return pids;
}

// "process 99 (flock) of nobody's" when that process's user cannot write
// the file; empty when it can, or when /proc does not tell.
std::string HolderWhoCannotWrite(long pid, const struct stat& st) {
  const std::string status = ProcText("/proc/" + std::to_string(pid) + "/status");
  const auto field = [&status](const char* key) -> std::string {
    const std::string head = std::string("\n") + key + ":";
    const std::size_t at = ("\n" + status).find(head);
    if (at == std::string::npos) return {};
    const std::size_t from = at + head.size() - 1;
    const std::size_t end = status.find('\n', from);
    return status.substr(from, end == std::string::npos ? std::string::npos : end - from);
  };
  const std::string name = field("Name");
  unsigned long ruid = 0;
  unsigned long euid = 0;
  unsigned long rgid = 0;
  unsigned long egid = 0;
  if (std::sscanf(field("Uid").c_str(), "%lu %lu", &ruid, &euid) != 2 ||
      std::sscanf(field("Gid").c_str(), "%lu %lu", &rgid, &egid) != 2) {
    return {};
  }
  bool in_group = egid == st.st_gid;
  const std::string groups = field("Groups");
  std::size_t pos = 0;
  while (pos < groups.size()) {
    char* next = nullptr;
    const unsigned long g = std::strtoul(groups.c_str() + pos, &next, 10);
    if (next == groups.c_str() + pos) break;
    if (g == st.st_gid) in_group = true;
    pos = static_cast<std::size_t>(next - groups.c_str());
  }
  const bool can_write = euid == 0 || (euid == st.st_uid && (st.st_mode & S_IWUSR) != 0) ||
                         (euid != st.st_uid && in_group && (st.st_mode & S_IWGRP) != 0) ||
                         (euid != st.st_uid && !in_group && (st.st_mode & S_IWOTH) != 0);
  if (can_write) return {};
  std::size_t first = name.find_first_not_of(" \t");
  const std::string shown = first == std::string::npos ? std::string() : name.substr(first);
  return "process " + std::to_string(pid) + " (" + shown + ") of " + OwnerName(static_cast<uid_t>(euid)) + "'s";
}

// The first holder of the file's lock, as /proc tells it: its process, its
// program and its user, and whether it is a QUILLTAG run.
void DescribeHolder(const struct stat& st, LockNotes& notes) {
  for (const long pid : LockHolders(st)) {
    const std::string status = ProcText("/proc/" + std::to_string(pid) + "/status");
    if (status.rfind("Name:", 0) != 0) continue;
    const std::size_t end = status.find('\n');
    std::string name = status.substr(5, end == std::string::npos ? std::string::npos : end - 5);
    name.erase(0, name.find_first_not_of(" \t"));
    struct stat proc {};
    const std::string owner = ::stat(("/proc/" + std::to_string(pid)).c_str(), &proc) == 0 ? OwnerName(proc.st_uid) : "";
    notes.holder = "process " + std::to_string(pid) + " (" + name + ")" + (owner.empty() ? "" : " of " + owner + "'s");
    notes.quilltag = name == "quilltag" || name == "quilltag-seam";
    return;
  }
}

// The holders of the file's lock when every one is a process of a user who
// cannot write the file, named; empty when one can, or the host does not
// tell.
std::string HoldersWhoCannotWrite(const struct stat& st) {
  const std::vector<long> pids = LockHolders(st);
  std::string names;
  for (const long pid : pids) {
    const std::string holder = HolderWhoCannotWrite(pid, st);
    if (holder.empty()) return {};
    if (names.find(holder) != std::string::npos) continue;
    if (!names.empty()) names += ", ";
    names += holder;
  }
  return names;
}

// The lock file of the program's own beside host, which only the runner
// may open: one that another user planted (or made a link) is replaced.
// With `create` false, only one that is there already.
int OpenTurnFile(const std::string& host, bool create) {
  const std::string name = host + ".quilltag-lock";
  for (int tries = 0; tries < 2; ++tries) {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = ::open(name.c_str(), flags, 0600);
    if (fd < 0) {
      if (errno != ELOOP || !create) return -1;
      (void)::unlink(name.c_str());
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
      return fd;
    }
    ::close(fd);
    if (!create) return -1;
    (void)::unlink(name.c_str());
  }
  return -1;
}

// Takes the lock file's lock, waiting up to the run's wait from start; -1
// when the wait ran out (or a break came).
int TakeTurn(int turn, std::uint64_t start, std::uint32_t most) {
  while (::flock(turn, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return 0;  // no locks here: nothing to take turns with
    if (NowMs() - start > most || BreakPending()) return -1;
    Pause(kLockPollMs);
  }
  return 0;
}

}  // namespace

IoStatus OpenLockedForReading(std::string_view dos_name, AreaLock lock, File& file, std::uint32_t& waited_ms,
                              LockNotes* notes) {
  waited_ms = 0;
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  const std::uint64_t start = NowMs();
  const std::uint32_t most = LockWaitMs();
  const int operation = (lock == AreaLock::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    const std::string host = HostName(dos_name);
    File opened;
    struct stat st {};
    if (const IoStatus looked = OpenAndLook(host, opened, st); looked.Failed()) return looked;
    const int fd = Fd(opened);
    if (!S_ISREG(st.st_mode)) {
      // A pipe or a device is read as it comes: nothing to lock.
      FileAccess::Handle(opened) = File::kNoHandle;
      return Adopt(file, fd);
    }
    // flock: a lock of the open file itself, which no close of another
    // descriptor of the same file drops.
    int turn = -1;
    bool locked = false;
    while (sys::Lock(fd, operation) != 0) {
      // Where the file system has no locks at all the read goes on.
      if (errno == ENOLCK || errno == EOPNOTSUPP) break;
      if (errno != EWOULDBLOCK) return StatusFromLastError(false);
      // A lock that only users who cannot write the file hold is no other
      // run's: the run goes on without it, and an /UPDATE takes turns
      // with the other runs through the program's own lock file.
      if (const std::string holders = HoldersWhoCannotWrite(st); !holders.empty()) {
        if (lock == AreaLock::kExclusive) {
          turn = OpenTurnFile(host, true);
          if (turn >= 0 && TakeTurn(turn, start, most) != 0) {
            // The lock file is QUILLTAG's own: another run holds its turn.
            ::close(turn);
            waited_ms = static_cast<std::uint32_t>(NowMs() - start);
            if (notes != nullptr) notes->quilltag = true;
            return BreakPending() ? StatusFromErrno(EINTR, false) : IoStatus{ErrorNumber::kAccessDenied, EWOULDBLOCK};
          }
          // A run that took the file's own lock meanwhile goes first.
          const bool got = sys::Lock(fd, operation) == 0;
          if (!got && HoldersWhoCannotWrite(st).empty()) {
            if (turn >= 0) ::close(turn);
            turn = -1;
            continue;
          }
          if (got) {
            locked = true;
            break;
          }
        }
        if (notes != nullptr) notes->ignored = holders;
        locked = true;
        break;
      }
      if (notes != nullptr && waited_ms == 0) DescribeHolder(st, *notes);
      waited_ms = static_cast<std::uint32_t>(NowMs() - start) + 1;
      if (waited_ms > most) return IoStatus{ErrorNumber::kAccessDenied, EWOULDBLOCK};
      Pause(kLockPollMs);
      if (BreakPending()) return StatusFromErrno(EINTR, false);
    }
    // An /UPDATE that has the file's lock still takes its turn after a run
    // that went on without it.
    if (!locked && lock == AreaLock::kExclusive) {
      turn = OpenTurnFile(host, false);
      if (turn >= 0 && TakeTurn(turn, start, most) != 0) {
        ::close(turn);
        waited_ms = static_cast<std::uint32_t>(NowMs() - start);
        if (notes != nullptr) notes->quilltag = true;
        return BreakPending() ? StatusFromErrno(EINTR, false) : IoStatus{ErrorNumber::kAccessDenied, EWOULDBLOCK};
      }
    }
    // Only a wait for a lock another held counts as one.
    waited_ms = waited_ms > 0 ? static_cast<std::uint32_t>(NowMs() - start) : 0;
    // The name may lead to another file by now: the run that held the lock
    // put its new file in the old one's place. That one is locked instead.
    struct stat named {};
    if (sys::StatusOfName(host.c_str(), &named, true) == 0 && (named.st_dev != st.st_dev || named.st_ino != st.st_ino)) {
      if (turn >= 0) ::close(turn);
      continue;
    }
    FileAccess::Handle(opened) = File::kNoHandle;
    const IoStatus adopted = Adopt(file, fd);
    if (turn >= 0) FileAccess::Turn(file) = turn;
    return adopted;
  }
}

bool IsHeldByAnother(const IoStatus& status) { return status.host_code == EWOULDBLOCK; }

IoStatus OpenUnlockedForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  const int fd = sys::Open(FileOp::kOpen, HostName(dos_name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return StatusFromLastError(false);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return Adopt(file, fd);
}

IoStatus OpenForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  File opened;
  struct stat st {};
  if (const IoStatus looked = OpenAndLook(HostName(dos_name), opened, st); looked.Failed()) return looked;
  const int fd = Fd(opened);
  if (S_ISREG(st.st_mode) && sys::Lock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Another program holds the file for writing. Where the file system has
    // no locks at all the read goes on.
    if (errno != ENOLCK && errno != EOPNOTSUPP) return StatusFromLastError(false);
  }
  FileAccess::Handle(opened) = File::kNoHandle;
  return Adopt(file, fd);
}

namespace {

// The owner's name of a uid, for the reason line; its number where it has
// none.
std::string OwnerName(uid_t uid) {
  if (const struct passwd* pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

// Opens host for writing without following a link planted at its name: a
// symbolic link is followed only where LinkRefusal lets it be, and then the
// file it leads to is opened as it is, never created through it.
int OpenForWritingNoPlantedLink(FileOp op, const std::string& host, int flags) {
  const int fd = sys::Open(op, host.c_str(), flags | O_NOFOLLOW, 0666);
  if (fd >= 0 || errno != ELOOP || !LinkRefusal(host).empty()) return fd;
  return sys::Open(op, host.c_str(), flags & ~O_CREAT, 0666);
}

}  // namespace

std::string LinkRefusal(std::string_view dos_name) {
  constexpr int kMostLinks = 40;
  if (HasNul(dos_name)) return "";
  std::string path = HostName(dos_name);
  const std::string first = path;
  std::vector<uid_t> link_owners;
  struct stat st {};
  for (int links = 0;; ++links) {
    if (sys::StatusOfName(path.c_str(), &st, false) != 0) {
      // A name that is not there is made anew; a link that leads nowhere
      // would make a file where the link's owner aims it.
      return link_owners.empty() ? "" : "it is a link that leads to no file";
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (links == kMostLinks) return "it is a link that leads to no file";
    link_owners.push_back(st.st_uid);
    std::string to;
    if (!sys::ReadLink(path, to)) return "it is a link that cannot be read";
    path = !to.empty() && to[0] == '/' ? to : FolderOf(path) + to;
  }
  for (const uid_t owner : link_owners) {
    if (owner != ::geteuid() && owner != st.st_uid) {
      return "it is a link of " + OwnerName(owner) + "'s, and the file it leads to is " + OwnerName(st.st_uid) +
             "'s";
    }
  }
  return "";
}

std::string FollowedName(std::string_view dos_name) {
  constexpr int kMostLinks = 40;
  std::string path = HostName(dos_name);
  if (HasNul(dos_name)) return path;
  struct stat st {};
  for (int links = 0; links < kMostLinks; ++links) {
    if (sys::StatusOfName(path.c_str(), &st, false) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string to;
    if (!sys::ReadLink(path, to)) break;
    path = !to.empty() && to[0] == '/' ? to : FolderOf(path) + to;
  }
  return path;
}

std::string PlantedAt(const std::string& host_name) {
  struct stat st {};
  if (sys::StatusOfName(host_name.c_str(), &st, false) != 0) return "";
  if (S_ISFIFO(st.st_mode)) return "a FIFO of " + OwnerName(st.st_uid) + "'s";
  if (S_ISDIR(st.st_mode)) return "";
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "a device or socket of " + OwnerName(st.st_uid) + "'s";
  if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) return "a file of " + OwnerName(st.st_uid) + "'s";
  return "";
}

IoStatus OpenForAppending(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  const std::string host = HostName(dos_name);
  // A FIFO that nobody reads would hold the open for ever: opened without
  // waiting, it fails at once, and writes then wait as they should.
  const int fd = OpenForWritingNoPlantedLink(FileOp::kCreate, host,
                                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return StatusFromLastError(false);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return Adopt(file, fd);
}

bool IsUnreadPipe(const IoStatus& status) { return status.host_code == ENXIO; }

std::string_view TextLineEnd() { return "\n"; }

// O_APPEND makes each write one piece at the file's end.
IoStatus AppendWhole(File& file, std::string_view bytes, bool& unlocked) {
  unlocked = false;
  std::size_t written = 0;
  return WriteBytes(file, bytes.data(), bytes.size(), written);
}

IoStatus CreateForWriting(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, false);
  const std::string host = HostName(dos_name);
  const int fd =
      OpenForWritingNoPlantedLink(FileOp::kCreate, host, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return StatusFromLastError(false);
  return Adopt(file, fd);
}

IoStatus ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < count) {
    const ssize_t n = sys::Read(Fd(file), p + got, count - got);
    if (n < 0) return StatusFromLastError(false);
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
    if (n < 0) return StatusFromLastError(true);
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
  if (sys::Status(FileOp::kSize, Fd(file), &st) != 0) return StatusFromLastError(false);
  size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : kNoSize;
  return kIoOk;
}

IoStatus SyncFile(File& file) {
  if (sys::Sync(Fd(file)) != 0) return StatusFromLastError(true);
  return kIoOk;
}

IoStatus CloseFile(File& file) {
  const int fd = Fd(file);
  FileAccess::Handle(file) = File::kNoHandle;
  if (const auto turn = FileAccess::Turn(file); turn != File::kNoHandle) {
    ::close(static_cast<int>(turn));
    FileAccess::Turn(file) = File::kNoHandle;
  }
  if (fd < 0) return kIoOk;
  if (sys::Close(fd) != 0) return StatusFromLastError(true);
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

std::string ForeignOwner(const File& file, const File& top) {
  struct stat st {};
  struct stat top_st {};
  if (sys::Status(FileOp::kQuery, Fd(file), &st) != 0 || sys::Status(FileOp::kQuery, Fd(top), &top_st) != 0) {
    return "";
  }
  if (st.st_uid == ::geteuid() || st.st_uid == top_st.st_uid) return "";
  return OwnerName(st.st_uid);
}

void RemoveHostFile(const std::string& host_name) { (void)sys::Unlink(host_name.c_str()); }

}  // namespace quilltag::platform
