// One list file read into memory: its bytes, made whole before any line is
// taken (a pipe gives what a file gives), and its lines taken as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "platform/files.h"
#include "run/fatal_errors.h"
#include "text/len_string.h"

namespace quilltag {

inline constexpr int kListEnd = -1;

// One open list with its read buffer. A list is read whole first (it may be
// a pipe, and is read once), since whether it is converted depends on every
// byte of it; its lines are then taken from memory.
struct ListFile {
  platform::File file;
  NameString name;  // for the reason line of a failure
  unsigned char* buffer = nullptr;
  std::uint16_t buffer_size = 0;
  std::vector<unsigned char> whole;  // the whole list, when it is read whole
  const unsigned char* bytes = nullptr;  // where the lines are taken from
  std::size_t filled = 0;
  std::size_t next = 0;
  bool exhausted = false;  // the last read came short: nothing follows
  std::uint64_t size = platform::kNoSize;  // as the file tells it

  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile() { FreeMem(buffer, buffer_size); }
};

// Fills the buffer anew; false at the end.
bool Refill(ListFile& f);
// The next byte, or kListEnd at the end (or at Ctrl+Z).
int Peek(ListFile& f);
bool AtEnd(ListFile& f);
// Opens the list; false with the failure in status when it cannot be.
bool OpenListFile(ListFile& f, const NameString& name, platform::IoStatus& status);
void CloseListFile(ListFile& f);
// The next line's bytes, at most `most` of them (the rest of the line is
// passed over); gives how many.
std::size_t ReadRawLine(ListFile& f, unsigned char* out, std::size_t most);
// Reads the next line (the caller has found that one is there) in its
// normal form, cut at 255 characters.
void TakeLine(ListFile& f, String255& line);
// From now on the lines come from the bytes held in f.whole.
void TakeLinesFromWhole(ListFile& f);
// Reads the whole list into f.whole, and its lines come from there. False
// when it holds more than `most` bytes: then no more is read.
bool ReadWholeList(ListFile& f, std::size_t most = SIZE_MAX);
// Reads the next line of a UTF-8 list into the area file's code page (or
// ASCII, when page is nullptr), in its normal form: its first 255
// characters, whatever their bytes. Each letter the page lacks is added to
// `lacking`, once.
void TakeUtf8Line(ListFile& f, String255& line, const platform::CodePage* page, std::vector<std::uint32_t>& lacking);
bool HasHighBytes(const ListFile& f);

}  // namespace quilltag
