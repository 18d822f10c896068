// A list file's bytes: read whole, and its lines taken from them.
#include "lists/list_file.h"

#include <algorithm>
#include <cstring>

#include "lists/list_reader.h"
#include "platform/runtime.h"
#include "run/screen.h"
#include "text/code_page_text.h"
#include "text/line_clean.h"

namespace quilltag {

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;
constexpr int kCtrlZ = 26;

// A lambda, not a function, so that the searches below take it in line.
constexpr auto EndsLine = [](unsigned char c) { return c == kCR || c == kLF || c == kCtrlZ; };

// Skips the rest of the line, then its line end; a Ctrl+Z stays. A line may
// run on for ever (a device that never ends), so a break is looked for at
// every buffer of it.
void SkipRestOfLine(ListFile& f) {
  while (Peek(f) != kListEnd) {
    const unsigned char* run = f.bytes + f.next;
    const std::size_t available = f.filled - f.next;
    const std::size_t n = static_cast<std::size_t>(std::find_if(run, run + available, EndsLine) - run);
    f.next += n;
    if (n == available) {
      CheckBreak();  // the line goes on in the next buffer
      continue;
    }
    const unsigned char c = run[n];
    if (c == kCtrlZ) return;
    ++f.next;
    if (c == kCR && Peek(f) == kLF) ++f.next;
    return;
  }
}

// The next line cut at 255 characters, in its normal form.
void ReadListLine(ListFile& f, String255& line) {
  line.SetLength(ReadRawLine(f, line.MutableData(), String255::kMax));
  CleanLine(line);
}

}  // namespace

// Fills the buffer anew; false at the end.
bool Refill(ListFile& f) {
  std::size_t got = 0;
  CheckIo(platform::ReadBytes(f.file, f.buffer, f.buffer_size, got), Where::kListRead, f.name);
  f.exhausted = got < f.buffer_size;
  f.bytes = f.buffer;
  f.filled = got;
  f.next = 0;
  return got > 0;
}

int Peek(ListFile& f) {
  if (f.next == f.filled && (f.exhausted || f.buffer_size == 0 || !Refill(f))) return kListEnd;
  return f.bytes[f.next];
}

bool AtEnd(ListFile& f) {
  const int c = Peek(f);
  return c == kListEnd || c == kCtrlZ;
}

// False when the list cannot be opened: the status tells why.
bool OpenListFile(ListFile& f, const NameString& name, platform::IoStatus& status) {
  f.name = name;
  status = platform::OpenForReading(name.View(), f.file);
  if (status.Failed() && !platform::BreakPending()) return false;
  CheckIo(status, Where::kListOpen, name);
  // The look at its size is part of the open: a list that cannot be looked
  // at is one that cannot be opened.
  std::uint64_t size = 0;
  status = platform::FileSize(f.file, size);
  if (status.Failed() && !platform::BreakPending()) return false;
  CheckIo(status, Where::kListOpen, name);
  f.size = size;
  // A pipe or a device tells no size, and is read through a full buffer.
  const std::uint64_t wanted = std::min<std::uint64_t>({platform::LargestFreeBlock(), size, ListBufferLimit});
  void* block = nullptr;
  SafeGetMem(block, static_cast<std::uint16_t>(wanted));
  f.buffer = static_cast<unsigned char*>(block);
  f.buffer_size = static_cast<std::uint16_t>(wanted);
  return true;
}

void CloseListFile(ListFile& f) {
  CheckIo(platform::CloseFile(f.file), Where::kListClose, f.name);
  FreeMem(f.buffer, f.buffer_size);
  f.buffer = nullptr;
  f.buffer_size = 0;
}



// Copies the next line's bytes into out, at most `most` of them, and skips
// the rest of the line and its line end; gives how many were copied. A line
// ends at CR, CR LF or LF; a Ctrl+Z is left for the end test. The bytes are
// taken from the buffer a run at a time.
std::size_t ReadRawLine(ListFile& f, unsigned char* out, std::size_t most) {
  std::size_t length = 0;
  while (length < most && Peek(f) != kListEnd) {
    const unsigned char* run = f.bytes + f.next;
    const std::size_t limit = std::min(f.filled - f.next, most - length);
    const std::size_t n = static_cast<std::size_t>(std::find_if(run, run + limit, EndsLine) - run);
    std::memcpy(out + length, run, n);
    length += n;
    f.next += n;
    if (n < limit) break;  // at a line end or Ctrl+Z
  }
  SkipRestOfLine(f);
  return length;
}


// Reads the next line (the caller has found that one is there) in its
// normal form. A line that stands whole in the buffer is read and cleaned
// in one go; one that runs past it is read the general way.
void TakeLine(ListFile& f, String255& line) {
  const std::size_t available = f.filled - f.next;
  const ListScan scan = CleanListBytes(f.bytes + f.next, available, f.exhausted, line);
  if (scan.outcome != ListScan::kClean) {
    ReadListLine(f, line);
    return;
  }
  const unsigned char* end = f.bytes + f.next + scan.used;
  if (scan.used + 1 < available && end[0] == kCR && end[1] == kLF) {
    f.next += scan.used + 2;  // the common line end, at hand
  } else {
    f.next += scan.used;
    SkipRestOfLine(f);
  }
}

// From now on the lines come from the bytes held in f.whole.
void TakeLinesFromWhole(ListFile& f) {
  f.bytes = f.whole.data();
  f.filled = f.whole.size();
  f.next = 0;
  f.exhausted = true;
}

// Reads the whole list into f.whole, and its lines come from there. False
// when it holds more than `most` bytes: then no more is read.
bool ReadWholeList(ListFile& f, std::size_t most) {
  // What has been read already (a look at the first bytes) comes first.
  if (f.bytes == f.buffer && f.next < f.filled) f.whole.assign(f.buffer + f.next, f.buffer + f.filled);
  if (f.size != platform::kNoSize) f.whole.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(f.size, most)));
  while (f.buffer_size > 0 && !f.exhausted) {
    CheckBreak();
    if (!Refill(f)) break;
    f.whole.insert(f.whole.end(), f.buffer, f.buffer + f.filled);
    if (f.whole.size() > most) return false;
  }
  TakeLinesFromWhole(f);
  return f.whole.size() <= most;
}

// Reads the next line of a UTF-8 list into the area file's code page (or
// ASCII, when page is nullptr), in its normal form: its first 255 characters, whatever their bytes.
void TakeUtf8Line(ListFile& f, String255& line, const platform::CodePage* page,
                  std::vector<std::uint32_t>& lacking) {
  // 255 characters take at most this many bytes, so a character the byte
  // limit cuts in two lies beyond the line's end.
  unsigned char raw[4 * String255::kMax];
  const std::size_t length = ReadRawLine(f, raw, sizeof raw);
  const std::string_view text(reinterpret_cast<const char*>(raw), length);
  line = page != nullptr ? Utf8ToCodePage(text, *page, &lacking) : Utf8ToAscii(text, &lacking);
  CleanLine(line);
}

bool HasHighBytes(const ListFile& f) {
  return std::any_of(f.bytes, f.bytes + f.filled, [](unsigned char c) { return c >= 0x80; });
}

}  // namespace quilltag
