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

void Pause(std::uint32_t ms) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // A signal ends the sleep: a break is seen at once.
  (void)::nanosleep(&ts, nullptr);
}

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
