// POSIX locks: flock on the open file, a holder looked for in /proc/locks,
// and the lock file of QUILLTAG's own that an /UPDATE takes turns through
// where only users who cannot write the file hold its lock.
//
// /proc is read directly, not through the fault seam: what it tells only
// spares a wait.
#include "platform/locks.h"

#include <sys/sysmacros.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/posix/system_calls.h"
#include "platform/runtime.h"
#include "platform/test_seam.h"

namespace quilltag::platform {

std::uint32_t LockWaitMs() { return Seam().lock_wait_ms.value_or(kLockWaitMs); }

namespace {

std::uint64_t NowMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

constexpr std::uint32_t kLockPollMs = 50;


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

// A process, as /proc/<pid>/status tells it.
struct ProcessInfo {
  long pid = 0;
  std::string name;  // its program
  unsigned long euid = 0;
  unsigned long egid = 0;
  std::vector<unsigned long> groups;
};

std::optional<ProcessInfo> ProcessOf(long pid) {
  const std::string status = ProcText("/proc/" + std::to_string(pid) + "/status");
  const auto field = [&status](const char* key) -> std::string {
    const std::string head = std::string("\n") + key + ":";
    const std::size_t at = ("\n" + status).find(head);
    if (at == std::string::npos) return {};
    const std::size_t from = at + head.size() - 1;
    const std::size_t end = status.find('\n', from);
    return status.substr(from, end == std::string::npos ? std::string::npos : end - from);
  };
  ProcessInfo info;
  info.pid = pid;
  unsigned long ruid = 0;
  unsigned long rgid = 0;
  if (std::sscanf(field("Uid").c_str(), "%lu %lu", &ruid, &info.euid) != 2 ||
      std::sscanf(field("Gid").c_str(), "%lu %lu", &rgid, &info.egid) != 2) {
    return std::nullopt;
  }
  info.name = field("Name");
  info.name.erase(0, info.name.find_first_not_of(" \t"));
  const std::string groups = field("Groups");
  const char* at = groups.c_str();
  for (;;) {
    char* next = nullptr;
    const unsigned long g = std::strtoul(at, &next, 10);
    if (next == at) break;
    info.groups.push_back(g);
    at = next;
  }
  return info;
}

// "process 99 (flock) of nobody's".
std::string Named(const ProcessInfo& p) {
  return "process " + std::to_string(p.pid) + " (" + p.name + ") of " + OwnerName(static_cast<uid_t>(p.euid)) + "'s";
}

// Whether the process's user may write the file, as its mode says.
bool CanWrite(const ProcessInfo& p, const struct stat& st) {
  if (p.euid == 0) return true;
  if (p.euid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  const bool in_group =
      p.egid == st.st_gid || std::find(p.groups.begin(), p.groups.end(), st.st_gid) != p.groups.end();
  return (st.st_mode & (in_group ? S_IWGRP : S_IWOTH)) != 0;
}

// The first holder of the file's lock, as /proc tells it: its process, its
// program and its user, and whether it is a QUILLTAG run.
void DescribeHolder(const struct stat& st, LockNotes& notes) {
  for (const long pid : LockHolders(st)) {
    const std::optional<ProcessInfo> holder = ProcessOf(pid);
    if (!holder) continue;
    notes.holder = Named(*holder);
    notes.quilltag = holder->name == "quilltag" || holder->name == "quilltag-seam";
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
    const std::optional<ProcessInfo> process = ProcessOf(pid);
    if (!process || CanWrite(*process, st)) return {};
    const std::string holder = Named(*process);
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
  // The lock file is QUILLTAG's own: a turn not had is another run's, held
  // past the wait (or a break came).
  const auto turn_not_had = [&](int turn) {
    ::close(turn);
    waited_ms = static_cast<std::uint32_t>(NowMs() - start);
    if (notes != nullptr) notes->quilltag = true;
    return BreakPending() ? StatusFromErrno(EINTR, false) : IoStatus{ErrorNumber::kAccessDenied, EWOULDBLOCK};
  };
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
          if (turn >= 0 && TakeTurn(turn, start, most) != 0) return turn_not_had(turn);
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
      if (turn >= 0 && TakeTurn(turn, start, most) != 0) return turn_not_had(turn);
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

}  // namespace quilltag::platform

namespace quilltag::platform {

namespace {
// The mark a QUILLTAG run writes into a lock file it makes.
constexpr std::string_view kLockFileMark = "QUILLTAG ";
}  // namespace

IoStatus MakeLockFile(std::string_view dos_name, bool& made) {
  made = false;
  if (HasNul(dos_name)) return StatusFromErrno(ENOENT, true);
  const std::string host = HostName(dos_name);
  const int fd = sys::Open(FileOp::kCreate, host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                           0644);
  if (fd < 0) return errno == EEXIST ? IoStatus{} : StatusFromLastError(true);
  made = true;
  const std::string mark = std::string(kLockFileMark) + std::to_string(::getpid()) + "\n";
  const bool written = sys::Write(fd, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
  const int saved = errno;
  if (sys::Close(fd) != 0 || !written) {
    (void)::unlink(host.c_str());
    made = false;
    return StatusFromErrno(written ? errno : saved, true);
  }
  return {};
}

LockFileLook LookAtLockFile(std::string_view lock_name, std::string_view file_name) {
  LockFileLook look;
  const std::string host = HostName(lock_name);
  struct stat lock {};
  if (::lstat(host.c_str(), &lock) != 0) {
    look.gone = errno == ENOENT;
    return look;
  }
  // Another user's, who may not write the file: no holder of it.
  struct stat file {};
  if (lock.st_uid != ::geteuid() && ::stat(HostName(file_name).c_str(), &file) == 0 && lock.st_uid != file.st_uid) {
    ProcessInfo owner;
    owner.euid = lock.st_uid;
    owner.egid = lock.st_gid;
    if (!CanWrite(owner, file)) look.owner_who_cannot_write = OwnerName(lock.st_uid);
    return look;
  }
  if (!S_ISREG(lock.st_mode) || lock.st_uid != ::geteuid()) return look;
  // The runner's own, with a QUILLTAG run's mark: left when that run is gone.
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return look;
  char text[64] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return look;
  const std::string_view mark(text, static_cast<std::size_t>(got));
  if (mark.substr(0, kLockFileMark.size()) != kLockFileMark) return look;
  const long pid = std::strtol(text + kLockFileMark.size(), nullptr, 10);
  if (pid <= 0) return look;
  const std::optional<ProcessInfo> process = ProcessOf(pid);
  look.left_by_stopped = !process || (process->name != "quilltag" && process->name != "quilltag-seam");
  return look;
}

}  // namespace quilltag::platform
