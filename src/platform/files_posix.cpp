// POSIX files: name mapping, open with advisory locks, EINTR-safe I/O, and
// the one mapping from errno to the program's runtime error numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/posix_errors.h"
#include "platform/runtime.h"

namespace quilltag::platform {

// Maps DOS-style names onto the POSIX file system and does the file I/O on descriptors kept in
// File. An open passes its name through HostName, and Adopt then stores the descriptor that the
// later operations fetch with Fd. Failures become runtime error numbers here, and the writing flag
// matters for a full disk: ENOSPC gives kErrorWriteShort on a write, 162 otherwise. Interrupted
// opens, reads and writes are tried again, but a pending break ends a read or an open for reading
// with kErrorInterrupted.
int ErrorNumberFromErrno(int err, bool writing) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EBUSY: return 5;
    case EWOULDBLOCK: return 5;  // a lock held by another program
    case EROFS: return 150;
    case ENOSPC: case EDQUOT: case EFBIG: return writing ? kErrorWriteShort : 162;
    default: return 162;
  }
}

struct FileAccess {
  static long& Handle(File& f) { return f.handle_; }
  static long Handle(const File& f) { return f.handle_; }
};

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {

// c_str() would end at an inner NUL, so such a name could reach a different file from the one
// given.
bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link that leads nowhere still counts as an
  // existing name.
  return ::lstat(path.c_str(), &st) == 0;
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
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    // With both "README" and "Readme" in the folder, "readme" gives "README", since 'E' (0x45)
    // sorts before 'e' (0x65).
    if (SameIgnoringAsciiCase(entry, name) && (!any || entry < found)) {
      found.assign(entry);
      any = true;
    }
  }
  ::closedir(d);
  return any;
}

int Fd(const File& f) { return static_cast<int>(FileAccess::Handle(f)); }

// Overwrites the handle without closing an earlier one, so file must come in unopened. The
// constant 0 lets an open end with this call.
int Adopt(File& file, int fd) {
  FileAccess::Handle(file) = fd;
  return 0;
}

}  // namespace

std::string HostName(std::string_view dos_name) {
  std::string path(dos_name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // A name that exists exactly as written wins over any that differs in case.
  if (path.empty() || HasNul(path) || Exists(path)) return path;

  std::string out;
  std::size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool matching = true;
  // With data/list.txt on disk, "Data\LIST.TXT" first turns "Data" into "data", then looks for
  // "LIST.TXT" in "data/" and gives "data/list.txt". At the end i is one past the size, which
  // stops the loop.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string comp = path.substr(i, slash - i);
    if (matching && !comp.empty() && comp != "." && comp != ".." && !Exists(out + comp)) {
      std::string found;
      if (FindIgnoringCase(out.empty() ? "." : out, comp, found)) {
        comp = found;
      } else {
        // The remaining components are copied as written, so a file about to be created keeps the
        // caller's spelling inside the folders that matched.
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
  if (::stat(host.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

int OpenForReading(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return 2;
  const std::string host = HostName(dos_name);
  int fd;
  do {
    // Opening a FIFO waits for its writer; a break ends the wait.
    fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EINTR && BreakPending()) return kErrorInterrupted;
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberFromErrno(errno, false);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may change errno, so the cause of the failure is saved first.
    const int err = errno;
    ::close(fd);
    return ErrorNumberFromErrno(err, false);
  }
  // A read-only open succeeds on a directory, so it has to be refused here, with number 5.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ErrorNumberFromErrno(EISDIR, false);
  }
  // The shared lock is asked for without waiting and lasts until the descriptor is closed.
  if (S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // Another program holds the file for writing. Where the file system has
    // no locks at all the read goes on.
    ::close(fd);
    return ErrorNumberFromErrno(EWOULDBLOCK, false);
  }
  return Adopt(file, fd);
}

int CreateForWriting(std::string_view dos_name, File& file) {
  if (HasNul(dos_name)) return 2;
  const std::string host = HostName(dos_name);
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberFromErrno(errno, false);
  return Adopt(file, fd);
}

int CreateTemporaryBeside(std::string_view dos_name, File& file, std::string& host_name) {
  const std::string host = HostName(dos_name);
  // The temporary lies in the target's folder, so that ReplaceFile can rename it into place
  // without crossing file systems.
  std::string pattern = host + ".XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // ending NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return ErrorNumberFromErrno(errno, false);
  // Ordinary permissions, as a plain create would give.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  host_name.assign(buf.data());
  return Adopt(file, fd);
}

int ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  auto* p = static_cast<char*>(buffer);
  // One read may bring less than asked, as from a pipe, so the loop goes on until count is reached
  // or the end comes.
  while (got < count) {
    const ssize_t n = ::read(Fd(file), p + got, count - got);
    if (n < 0) {
      if (errno == EINTR && BreakPending()) return kErrorInterrupted;
      if (errno == EINTR) continue;
      return ErrorNumberFromErrno(errno, false);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteBytes(File& file, const void* buffer, std::size_t count) {
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(Fd(file), p + done, count - done);
    if (n < 0) {
      // Unlike a read, a write goes on even when a break is pending.
      if (errno == EINTR) continue;
      return ErrorNumberFromErrno(errno, true);
    }
    // Without this, a write that moves nothing would repeat forever.
    if (n == 0) return kErrorWriteShort;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int FileSize(const File& file, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return ErrorNumberFromErrno(errno, false);
  size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return 0;
}

int CloseFile(File& file) {
  const int fd = Fd(file);
  // Cleared before the close, so that neither a second CloseFile nor the destructor closes a
  // descriptor number that may already be in use again.
  FileAccess::Handle(file) = -1;
  if (fd < 0) return 0;
  // A delayed write error can first show up at close, so it is mapped as a write failure.
  if (::close(fd) != 0 && errno != EINTR) return ErrorNumberFromErrno(errno, true);
  return 0;
}

bool IsSameFile(const File& file, std::string_view dos_name) {
  if (HasNul(dos_name)) return false;
  struct stat open_st {};
  struct stat named_st {};
  if (::fstat(Fd(file), &open_st) != 0) return false;
  if (::stat(HostName(dos_name).c_str(), &named_st) != 0) return false;
  // An inode number is unique only within its device, so both must match. Hard links and symbolic
  // links to the open file count as the same file.
  return open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

bool IsRegularFile(const File& file) {
  struct stat st {};
  return ::fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode);
}

int ReplaceFile(const std::string& host_from, std::string_view dos_name) {
  const std::string host_to = HostName(dos_name);
  // rename puts the new file in place of an existing target in one step. host_from is taken as a
  // host name and is not mapped again.
  if (::rename(host_from.c_str(), host_to.c_str()) != 0) return ErrorNumberFromErrno(errno, true);
  return 0;
}

void RemoveHostFile(const std::string& host_name) { ::unlink(host_name.c_str()); }

}  // namespace quilltag::platform
