// List-file reader.
#include "lists/list_reader.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "lists/description_store.h"
#include "platform/files.h"
#include "platform/file_faults.h"
#include "platform/runtime.h"
#include "platform/threads.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/line_clean.h"

namespace quilltag {

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;
constexpr int kCtrlZ = 26;
constexpr int kEnd = -1;
constexpr std::uint64_t kLineBytesGuess = 64;

// One open list with its read buffer. Only the buffer and the current line
// are ever held, whatever the size of the file. A helper thread reads its
// part of a list through one of these too, at the part's offsets and up to
// a limit, with a buffer of its own.
struct ListFile {
  platform::File file;
  unsigned char* buffer = nullptr;
  std::size_t buffer_size = 0;
  std::size_t filled = 0;
  std::size_t next = 0;
  bool exhausted = false;
  std::uint64_t size = 0;  // of a regular file, as it was opened
  // Reading at offsets (a helper's): from source, the bytes up to limit;
  // read_to is the offset just past the bytes read so far. A read that
  // fails or comes back short sets failed and reads as the end.
  const platform::File* source = nullptr;
  std::uint64_t read_to = 0;
  std::uint64_t limit = 0;
  bool failed = false;

  ListFile() = default;
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  ~ListFile() {
    if (source == nullptr) FreeMem(buffer, static_cast<std::uint16_t>(buffer_size));
  }
};

// Fills the buffer anew; false at the end.
bool Refill(ListFile& f) {
  std::size_t got = 0;
  if (f.source != nullptr) {
    const std::uint64_t left = f.limit - f.read_to;
    const std::size_t want = left < f.buffer_size ? static_cast<std::size_t>(left) : f.buffer_size;
    if (want > 0 && (!platform::ReadBytesAt(*f.source, f.read_to, f.buffer, want, got) || got < want)) {
      f.failed = true;
      got = 0;
    }
    f.read_to += got;
    f.exhausted = got == 0 || f.read_to == f.limit;
  } else {
    CheckIo(platform::ReadBytes(f.file, f.buffer, f.buffer_size, got), Where::kListRead);
    if (got < f.buffer_size) f.exhausted = true;
  }
  f.filled = got;
  f.next = 0;
  return got > 0;
}

int Peek(ListFile& f) {
  if (f.next == f.filled) {
    if (f.exhausted || f.buffer_size == 0) return kEnd;
    if (!Refill(f)) return kEnd;
  }
  return f.buffer[f.next];
}

void Advance(ListFile& f) { ++f.next; }

bool AtEnd(ListFile& f) {
  const int c = Peek(f);
  return c == kEnd || c == kCtrlZ;
}

void OpenListFile(ListFile& f, const String255& name) {
  CheckIo(platform::OpenForReading(name.View(), f.file), Where::kListOpen);
  std::uint64_t size = 0;
  CheckIo(platform::FileSize(f.file, size), Where::kListOpen);
  const bool regular = platform::IsRegularFile(f.file);
  f.size = regular ? size : 0;
  // A pipe or device tells no size; it is read through a full buffer.
  const std::uint32_t known =
      regular ? static_cast<std::uint32_t>(size < UINT32_MAX ? size : UINT32_MAX) : ListBufferLimit;
  // The store's index is made ready for the records a list of this size
  // will about give (lines seldom run longer than 64 bytes).
  if (regular) ExpectRecords(size / kLineBytesGuess);
  const std::uint32_t wanted = MinLong(MinLong(platform::LargestFreeBlock(), known), ListBufferLimit);
  void* block = nullptr;
  SafeGetMem(block, static_cast<std::uint16_t>(wanted));
  f.buffer = static_cast<unsigned char*>(block);
  f.buffer_size = wanted;
}

void CloseListFile(ListFile& f) {
  CheckIo(platform::CloseFile(f.file), Where::kListClose);
  FreeMem(f.buffer, static_cast<std::uint16_t>(f.buffer_size));
  f.buffer = nullptr;
  f.buffer_size = 0;
}

bool EndsLine(unsigned char c) { return c == kCR || c == kLF || c == kCtrlZ; }

void SkipRestOfLine(ListFile& f);

// A line ends at CR, CR LF or LF; it is cut at 255 characters and the rest
// skipped up to its line end. A Ctrl+Z is left for the end test. The line's
// characters are taken from the buffer a run at a time; the caller cleans
// the line.
void ReadListLine(ListFile& f, String255& line) {
  line = "";
  while (line.Length() < String255::kMax && Peek(f) != kEnd) {
    const unsigned char* run = f.buffer + f.next;
    const std::size_t room = String255::kMax - line.Length();
    const std::size_t available = f.filled - f.next;
    const std::size_t limit = available < room ? available : room;
    std::size_t n = 0;
    while (n < limit && !EndsLine(run[n])) ++n;
    line.AppendBytes(run, n);
    f.next += n;
    if (n < limit) break;  // at a line end or Ctrl+Z
  }
  SkipRestOfLine(f);
}

// Skips the rest of the line, then its line end; a Ctrl+Z stays.
void SkipRestOfLine(ListFile& f) {
  for (;;) {
    if (Peek(f) == kEnd) break;
    const unsigned char* run = f.buffer + f.next;
    const std::size_t available = f.filled - f.next;
    std::size_t n = 0;
    while (n < available && !EndsLine(run[n])) ++n;
    f.next += n;
    if (n == available) continue;  // the line goes on in the next block
    const unsigned char c = run[n];
    if (c == kCtrlZ) break;
    Advance(f);
    if (c == kCR && Peek(f) == kLF) Advance(f);
    break;
  }
}

}  // namespace

std::uint32_t MinLong(std::uint32_t a, std::uint32_t b) { return b < a ? b : a; }

ListEntryView SplitCleanLine(const String255& line) {
  const std::string_view text = line.View();
  if (!text.empty() && text[0] == '"') {
    // Positions from 1: the closing quote stands at close, so at close - 1
    // counted from 0.
    const std::size_t close = CharPosFrom(line, 2, '"');
    // An unclosed quote: the tag is the whole line, quote and all.
    if (close == 0) return ListEntryView{text, {}};
    // A quoted tag: the description starts behind the closing quote, and
    // one space there belongs to the separation.
    std::size_t start = close;
    if (start < text.size() && text[start] == ' ') ++start;
    return ListEntryView{text.substr(1, close - 2), text.substr(start)};
  }
  const std::size_t space = CharPosFrom(line, 1, ' ');
  if (space == 0) return ListEntryView{text, {}};
  return ListEntryView{text.substr(0, space - 1), text.substr(space)};
}

namespace {

// Reads one line (the caller has found that one is there) and brings it
// into its normal form. A line that stands whole in the buffer is read,
// cleaned and split in one go; one that runs past it is read the general
// way.
void TakeLine(ListFile& f, String255& line) {
  const std::size_t available = f.filled - f.next;
  const ListScan scan = CleanListBytes(f.buffer + f.next, available, f.exhausted, line);
  if (scan.outcome == ListScan::kClean) {
    const unsigned char* end = f.buffer + f.next + scan.used;
    if (scan.used + 1 < available && end[0] == kCR && end[1] == kLF) {
      f.next += scan.used + 2;  // the common line end, at hand
    } else {
      f.next += scan.used;
      SkipRestOfLine(f);
    }
  } else {
    ReadListLine(f, line);
    CleanLine(line);
  }
}

// Reads lines from f to its end and stores them, from wherever f stands (a
// line's start).
void LoadLines(ListFile& f) {
  String255 line;
  while (!AtEnd(f)) {
    // Nothing is written while a list loads, so a break is looked for here.
    CheckBreak();
    TakeLine(f, line);
    if (line.Empty()) continue;
    const ListEntryView entry = SplitCleanLine(line);
    StoreDescription(entry.tag, entry.description);
  }
}

// A big list is read in blocks by helper threads, which clean and split its
// lines and make their tags ready for the store; the program's own thread
// stores what they give, block after block, in the list's order, so the
// store, its counts and where it runs full are as when one thread reads it
// all. Block j holds the lines that start from just past the first LF at or
// after offset j * block - 1 up to the same point of block j + 1: an LF
// always ends a line, so both blocks agree on where one ends and the next
// begins. Only the list up to its last LF is split; the rest, and whatever
// a helper could not read, is read the ordinary way.
ListSplit g_split;
std::uint64_t g_split_blocks = 0;

constexpr std::size_t kHelperBuffer = std::size_t{1} << 16;
constexpr std::size_t kEntryHead = 4 + 1;  // hash, tag length
constexpr std::size_t kLongestEntry = kEntryHead + 50 + 1 + String255::kMax;

struct Block {
  enum State : std::uint8_t {
    kAtBoundary,  // its lines end at the next block's start, which is `stop`
    kListEnds,    // a Ctrl+Z or the end of the split part stands at `stop`
    kFailed,      // a read failed or came short; nothing of it is used
  };
  std::uint64_t index = UINT64_MAX;  // the block the slot holds, once done
  State state = kFailed;
  std::uint64_t stop = 0;
  // One entry per line that holds text: its tag's hash (4 bytes), the
  // tag's length and the tag (upper case, at most 50), the description's
  // length and the description. The first `used` bytes of the room hold
  // them; the room only grows.
  std::vector<unsigned char> entries;
  std::size_t used = 0;
};

struct Split {
  const platform::File* file = nullptr;
  std::uint64_t block = 0;
  std::uint64_t end = 0;     // just past the list's last LF
  std::uint64_t blocks = 0;
  std::vector<Block> slots;  // block j goes to slot j % slots.size()
  platform::Gate gate;
  std::uint64_t consumed = 0;    // blocks the program's thread is done with
  std::uint64_t next_claim = 0;  // the next block for a helper to take
  std::uint64_t failing_block = UINT64_MAX;  // a test's
  // Looked at by the helpers after every line, so it stands last, on a
  // cache line of its own.
  alignas(64) std::atomic<bool> stopping{false};
};

std::uint64_t PlaceOf(const ListFile& f) { return f.read_to - f.filled + f.next; }

// Reads block j into out.
void ReadBlock(Split& s, ListFile& f, std::uint64_t j, Block& out) {
  out.used = 0;
  const std::uint64_t begin = j * s.block;
  f.read_to = begin == 0 ? 0 : begin - 1;
  f.filled = f.next = 0;
  f.exhausted = false;
  f.failed = j == s.failing_block;
  f.limit = s.end;
  out.state = Block::kFailed;
  if (f.failed) return;
  const std::uint64_t last_start = begin + s.block - 1;  // an LF here or later ends the block
  if (begin > 0) {
    // The block starts just past the first LF at or after begin - 1.
    for (;;) {
      if (Peek(f) == kEnd) return;  // none: only a failed read gets here
      const unsigned char* at = f.buffer + f.next;
      const void* lf = std::memchr(at, kLF, f.filled - f.next);
      if (lf != nullptr) {
        f.next += static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - at) + 1;
        break;
      }
      f.next = f.filled;
    }
    // A line that runs over the whole block: the next block starts where
    // this one would, and this one holds none.
    if (PlaceOf(f) - 1 >= last_start) {
      out.state = Block::kAtBoundary;
      out.stop = PlaceOf(f);
      return;
    }
  }
  String255 line;
  LenString<50> tag;
  for (;;) {
    if (AtEnd(f)) {
      if (f.failed) return;
      out.state = Block::kListEnds;
      out.stop = PlaceOf(f);
      return;
    }
    TakeLine(f, line);
    if (f.failed) return;
    if (!line.Empty()) {
      const ListEntryView entry = SplitCleanLine(line);
      const std::uint32_t hash = StoredTagAndHash(entry.tag, tag);
      const std::size_t described = entry.description.size() < String255::kMax ? entry.description.size()
                                                                                 : String255::kMax;
      if (out.entries.size() - out.used < kLongestEntry) {
        out.entries.resize(out.entries.size() < s.block ? s.block + kLongestEntry : out.entries.size() * 2);
      }
      unsigned char* e = out.entries.data() + out.used;
      out.used += kEntryHead + tag.Length() + 1 + described;
      std::memcpy(e, &hash, 4);
      e[4] = static_cast<unsigned char>(tag.Length());
      std::memcpy(e + kEntryHead, tag.Data(), tag.Length());
      e[kEntryHead + tag.Length()] = static_cast<unsigned char>(described);
      if (described > 0) std::memcpy(e + kEntryHead + tag.Length() + 1, entry.description.data(), described);
    }
    const std::uint64_t place = PlaceOf(f);
    if (f.next > 0 && f.buffer[f.next - 1] == kLF && place - 1 >= last_start) {
      out.state = Block::kAtBoundary;
      out.stop = place;
      return;
    }
    if (s.stopping.load(std::memory_order_relaxed)) return;
  }
}

void RunHelper(void* p) {
  Split& s = *static_cast<Split*>(p);
  ListFile f;
  std::vector<unsigned char> buffer;
  Block mine;
  bool usable = true;
  try {
    buffer.resize(kHelperBuffer);
  } catch (const std::bad_alloc&) {
    usable = false;  // its first block fails: the program's thread reads it
  }
  f.source = s.file;
  f.buffer = buffer.data();
  f.buffer_size = buffer.size();
  for (;;) {
    // The next block nobody has taken, once its slot is free: a helper
    // that the host runs slower then only takes fewer blocks.
    std::uint64_t j = 0;
    {
      platform::GateLock held(s.gate);
      while (!s.stopping.load() && s.next_claim < s.blocks && s.next_claim >= s.consumed + s.slots.size()) {
        s.gate.Wait();
      }
      if (s.stopping.load() || s.next_claim >= s.blocks) return;
      j = s.next_claim++;
      // The slot's block before this one is done with: its entries' room
      // is taken over, to be filled outside the lock.
      mine.entries.swap(s.slots[j % s.slots.size()].entries);
      mine.used = 0;
    }
    Block& slot = s.slots[j % s.slots.size()];
    mine.state = Block::kFailed;
    try {
      if (usable) ReadBlock(s, f, j, mine);
    } catch (const std::bad_alloc&) {
      mine.state = Block::kFailed;
    }
    platform::GateLock held(s.gate);
    slot.entries.swap(mine.entries);
    slot.used = mine.used;
    slot.state = mine.state;
    slot.stop = mine.stop;
    slot.index = j;
    s.gate.WakeAll();
    if (mine.state != Block::kAtBoundary) return;  // nothing behind it is used
  }
}

// Stops the helpers and waits for them, however the loading ends.
struct HelperCrew {
  Split& split;
  std::vector<std::unique_ptr<platform::Helper>> helpers;
  explicit HelperCrew(Split& s) : split(s) {}
  ~HelperCrew() {
    {
      platform::GateLock held(split.gate);
      split.stopping = true;
      split.gate.WakeAll();
    }
    for (auto& h : helpers) h->Join();
  }
};

// Stores the entries of one block.
void StoreEntries(const Block& block) {
  const unsigned char* p = block.entries.data();
  const unsigned char* end = p + block.used;
  LenString<50> tag;
  while (p < end) {
    CheckBreak();
    std::uint32_t hash;
    std::memcpy(&hash, p, 4);
    const std::size_t tag_length = p[4];
    std::memcpy(tag.MutableData(), p + kEntryHead, tag_length);
    tag.SetLength(tag_length);
    const unsigned char* text = p + kEntryHead + tag_length;
    StoreStoredDescription(tag, hash, std::string_view(reinterpret_cast<const char*>(text + 1), text[0]));
    p = text + 1 + text[0];
  }
}

// Loads what it can of the list through helper threads; gives the offset
// the rest is to be read from, or nothing when the list was not read at
// all.
std::optional<std::uint64_t> LoadSplit(ListFile& f) {
  const ListSplit& want = g_split;
  const std::uint64_t size = f.size;
  if (size < want.min_size || want.block == 0 || platform::FileFaultArmed()) return std::nullopt;
  const unsigned threads = platform::HardwareThreads();
  unsigned helpers = want.helpers != 0 ? want.helpers : (threads > 1 ? threads - 1 : 0);
  if (helpers > kMostListHelpers) helpers = kMostListHelpers;
  if (helpers == 0) return std::nullopt;
  // Only the list up to its last LF is split; the last LF is looked for in
  // its last 64 KiB.
  std::vector<unsigned char> tail;
  std::uint64_t end = 0;
  try {
    const std::size_t n = size < kHelperBuffer ? static_cast<std::size_t>(size) : kHelperBuffer;
    tail.resize(n);
    std::size_t got = 0;
    const std::uint64_t from = size - n;
    if (!platform::ReadBytesAt(f.file, from, tail.data(), n, got) || got != n) return 0;
    for (std::size_t i = n; i > 0; --i) {
      if (tail[i - 1] == kLF) {
        end = from + i;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::uint64_t blocks = (end + want.block - 1) / want.block;
  if (blocks < 2) return 0;

  Split s;
  s.file = &f.file;
  s.block = want.block;
  s.end = end;
  s.blocks = blocks;
  s.failing_block = want.failing_block;
  HelperCrew crew(s);
  try {
    // A slot for each helper to fill, one for the block being stored and
    // one to spare: the storing is the slower side, so more would only
    // hold memory.
    s.slots.resize(std::size_t{helpers} + 2);
    for (unsigned i = 0; i < helpers; ++i) crew.helpers.push_back(std::make_unique<platform::Helper>());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The helpers take the blocks among themselves, so fewer than asked for
  // will do; with none, the list is read the ordinary way.
  unsigned started = 0;
  while (started < helpers && crew.helpers[started]->Start(RunHelper, &s)) ++started;
  if (started == 0) return 0;
  std::uint64_t resume = 0;
  for (std::uint64_t j = 0; j < blocks; ++j) {
    Block& slot = s.slots[j % s.slots.size()];
    {
      platform::GateLock held(s.gate);
      while (slot.index != j) s.gate.Wait();
    }
    if (slot.state == Block::kFailed) break;
    StoreEntries(slot);
    ++g_split_blocks;
    resume = slot.stop;
    if (slot.state == Block::kListEnds) break;
    platform::GateLock held(s.gate);
    ++s.consumed;
    s.gate.WakeAll();
  }
  return resume;
}

}  // namespace

void SetListSplitForTest(const ListSplit& split) { g_split = split; }
std::uint64_t SplitBlocksStored() { return g_split_blocks; }

void LoadList() {
  ListFile f;
  OpenListFile(f, ListFileName);
  // Reads at offsets leave the place of the next read where the host has
  // it (Windows moves it); the rest is read from where the split stopped.
  if (const std::optional<std::uint64_t> resume = LoadSplit(f)) {
    CheckIo(platform::SeekTo(f.file, *resume), Where::kListRead);
  }
  LoadLines(f);
  CloseListFile(f);
  if (RecordCount == 0) {
    WriteLine("No Descriptions found in input file!");
    EndRun(kExitNoDescriptions);
  }
}

}  // namespace quilltag
