// Files as the program sees them: DOS-style names mapped onto the host's file
// system, sequential reads and writes, and runtime error numbers on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilltag::platform {

// Runtime error numbers the file operations give besides the host's own codes.
inline constexpr int kErrorReadShort = 100;
inline constexpr int kErrorWriteShort = 101;
// An open or read that waited and was interrupted by the operator's break.
inline constexpr int kErrorInterrupted = 0x7FFF;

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
};

// The host's name for a DOS-style name. On POSIX backslashes become slashes,
// and where no file of the exact name exists, each path component is matched
// without regard to the case of ASCII letters; Windows takes the name as it is.
std::string HostName(std::string_view dos_name);

// True for an existing file that is not a directory.
bool IsExistingFile(std::string_view dos_name);

// Every operation below gives 0, or the runtime error number of the failure.

// Read access only; other programs may read the file meanwhile, and one that
// holds it for writing makes the open fail with 5.
int OpenForReading(std::string_view dos_name, File& file);
// Creates the file, or empties it when it exists; read and write access.
int CreateForWriting(std::string_view dos_name, File& file);
// Creates a new, empty file in the directory of dos_name under a name of its
// own, for replacing dos_name once it is complete.
int CreateTemporaryBeside(std::string_view dos_name, File& file, std::string& host_name);
// Reads up to count bytes; got tells how many came, fewer only at the end or
// before a failure (the bytes read before it are kept).
int ReadBytes(File& file, void* buffer, std::size_t count, std::size_t& got);
// Reads up to count bytes from offset on, leaving the file's place as it
// is; safe from several threads at once over the same file. For helper
// threads, which report nothing: false on any failure, with no error number
// and no reason kept, and the fault seam does not see the call (the work it
// is for is not done while a fault is armed). got tells how many came.
bool ReadBytesAt(const File& file, std::uint64_t offset, void* buffer, std::size_t count, std::size_t& got);
// Sets the place of the next ReadBytes.
int SeekTo(File& file, std::uint64_t offset);
// Writes all count bytes or fails; written tells how many reached the file.
int WriteBytes(File& file, const void* buffer, std::size_t count, std::size_t& written);
// Cuts the file to size bytes (after a failed write; its result is not asked).
void TruncateFile(File& file, std::uint64_t size);
// A hint that file will grow to the size of like (a regular file): where the
// host can, the room is set aside at once, which spares the file system its
// bookkeeping on every write. Neither size changes and nothing is reported;
// room set aside behind what was written is given back when the file is cut
// there with TruncateFile.
void ReserveRoomFor(File& file, const File& like);
// The size of a regular file; 0 for a pipe or a device.
int FileSize(const File& file, std::uint64_t& size);
int CloseFile(File& file);

// True when dos_name names the very file that is open.
bool IsSameFile(const File& file, std::string_view dos_name);
// True when the open file is a regular file (not a pipe or device).
bool IsRegularFile(const File& file);

// Puts the file host_from in the place of dos_name.
int ReplaceFile(const std::string& host_from, std::string_view dos_name);
void RemoveHostFile(const std::string& host_name);

// The host's own words for the last failure that an operation above (or the
// console) turned into a runtime error number; empty when the host gave none.
std::string LastFailureReason();
void ForgetFailureReason();

}  // namespace quilltag::platform
