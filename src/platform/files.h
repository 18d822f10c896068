// Files as the program sees them: DOS-style names mapped onto the host's file
// system, sequential reads and writes. Every operation that can fail gives
// kIoOk or the failure with its runtime error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_status.h"

namespace quilltag::platform {

// An open file; closed without a check when it is dropped unclosed (only on
// the way out of a run that has already failed).
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return handle_ != kNoHandle; }
  static constexpr std::intptr_t kNoHandle = -1;

 private:
  friend struct FileAccess;
  std::intptr_t handle_ = kNoHandle;
  // POSIX: the lock file of QUILLTAG's own that an /UPDATE holds with the
  // file when another user who cannot write it holds the file's own lock.
  std::intptr_t turn_ = kNoHandle;
};

// The host's name for a DOS-style name. On POSIX backslashes become slashes,
// and where no file of the exact name exists, each path component is matched
// without regard to the case of ASCII letters; Windows takes the name as it is.
std::string HostName(std::string_view dos_name);

// A name as the sysop knows it, for the screen and for messages: on POSIX
// with "/" wherever the program holds "\\"; on Windows as it stands.
std::string ShownName(std::string_view dos_name);

// The current folder, as ShownName shows a name.
std::string CurrentFolder();

// The files a list name stands for. On Windows, where cmd leaves a wildcard
// to the program, a "*" or "?" in the name's last part gives the files that
// match it, in name order (none: nothing); any other name, and every name
// on POSIX, whose shell expands wildcards, is itself.
std::vector<std::string> FilesNamedBy(std::string_view dos_name);

// When the file was last written, in the host's own units, to tell that it
// changed; -1 when that cannot be told.
std::int64_t ModificationStamp(std::string_view dos_name);

// The longest file name the host opens: 4095 bytes on POSIX, 259
// characters on Windows.
std::size_t LongestName();

// True for an existing file that is not a directory.
bool IsExistingFile(std::string_view dos_name);
// True when the name is there at all: a file, a folder, a device.
bool IsExistingName(std::string_view dos_name);
// True for a regular file: neither a folder nor a FIFO, a socket or a
// device, whose open or read could wait for a writer, or never end.
bool IsRegularFile(std::string_view dos_name);

// Read access only; other programs may read the file meanwhile, and one that
// holds it for writing makes the open fail with 5.
IoStatus OpenForReading(std::string_view dos_name, File& file);
// Read access, without a lock and without waiting: a file of a Husky
// configuration looked at again, whose lock another may hold (a FIFO put
// in its place meanwhile is not waited for either).
IoStatus OpenUnlockedForReading(std::string_view dos_name, File& file);
// Sleeps for the given time, or less when a break comes.
void Pause(std::uint32_t ms);

// Why the program will not write through the name: a symbolic link that
// is owned neither by the user running the program nor by the owner of the
// file it leads to (a link another user planted), or one that leads to no
// file. Empty when it may. The opens for writing below never follow another
// link, and never create a file through a link.
std::string LinkRefusal(std::string_view dos_name);

// The host file a name leads to, its links followed; the name itself when
// it is no link, or leads to no file.
std::string FollowedName(std::string_view dos_name);
// What stands at the host name when it is not a file of the runner's, for
// a warning before it is replaced: "a FIFO of nobody's", "a file of
// nobody's"; empty when nothing stands there, or a regular file of the
// runner's (and always on Windows, whose files QUILLTAG cannot tell the
// owner of).
std::string PlantedAt(const std::string& host_name);

// Opens the file for appending, creating it where it is not there: every
// write goes to its end, in one piece, so the lines of two programs that
// append to it at once never mix (O_APPEND, FILE_APPEND_DATA).
IoStatus OpenForAppending(std::string_view dos_name, File& file);
// True when an open for appending failed because the file is a FIFO that
// nobody reads: such an open does not wait.
bool IsUnreadPipe(const IoStatus& status);
// The line end of a text file of the host's own, as a log: LF, or CR LF on
// Windows, where old Notepad shows LF alone as no line end at all.
std::string_view TextLineEnd();
// Appends the bytes to a file opened for appending, in one piece. On
// Windows, where a share or an emulator may mix two programs' appends, the
// file's end is locked for it, waited for up to 10 seconds and then written
// anyway: unlocked tells that the wait was given up.
IoStatus AppendWhole(File& file, std::string_view bytes, bool& unlocked);
// Creates the file, or empties it when it exists; read and write access.
IoStatus CreateForWriting(std::string_view dos_name, File& file);
// Reads up to count bytes; got tells how many came, fewer only at the end or
// before a failure (the bytes read before it are kept).
IoStatus ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got);
// Writes all count bytes or fails; written tells how many reached the file.
IoStatus WriteBytes(File& file, const void* buffer, std::size_t count, std::size_t& written);
// Cuts the file to size bytes (after a failed write; its result is not asked).
void TruncateFile(File& file, std::uint64_t size);
// A hint that file will grow to the size of like (a regular file): where the
// host can, the room is set aside at once, which spares the file system its
// bookkeeping at every write. Neither size changes and nothing is reported;
// room set aside behind what was written is given back when the file is cut
// there with TruncateFile.
void ReserveRoomFor(File& file, const File& like);
// The size of a regular file; kNoSize for a pipe or a device.
inline constexpr std::uint64_t kNoSize = UINT64_MAX;
IoStatus FileSize(const File& file, std::uint64_t& size);
// Sends what was written to the disk.
IoStatus SyncFile(File& file);
IoStatus CloseFile(File& file);

// True when dos_name names the very file that is open.
bool IsSameFile(const File& file, std::string_view dos_name);
// The owner of the open file, by name, when it is neither the user running
// the program nor the owner of `top`; empty when it is one of them (and
// always on Windows).
std::string ForeignOwner(const File& file, const File& top);

void RemoveHostFile(const std::string& host_name);

}  // namespace quilltag::platform
