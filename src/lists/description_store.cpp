// The description store. Every record a list line gives takes its 307
// bytes of room in the paged stream, which counts them and runs full as the
// store would. What is kept in memory is only what can ever be given back:
// the first record of each tag that carries a description, in a compact
// form (tag and description with their lengths, back to back in chunks),
// found through an index by tag.
#include "lists/description_store.h"

#include <cstring>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#include "cmdline/case_map.h"
#include "platform/runtime.h"
#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "run/screen.h"

namespace quilltag {

namespace {

constexpr std::size_t kTagField = 1;
constexpr std::size_t kDescriptionField = 52;

// Zeroed memory from the host, given back when it is dropped.
class HostBlock {
 public:
  HostBlock(std::size_t bytes, bool large, bool prefault = false)
      : p_(static_cast<unsigned char*>(platform::TakeZeroedMemory(bytes, large, prefault))), bytes_(bytes) {
    if (p_ == nullptr) throw std::bad_alloc();
  }
  HostBlock() = default;
  HostBlock(HostBlock&& other) noexcept : p_(other.p_), bytes_(other.bytes_) { other.p_ = nullptr; }
  HostBlock& operator=(HostBlock&& other) noexcept {
    std::swap(p_, other.p_);
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  ~HostBlock() { platform::GiveBackZeroedMemory(p_, bytes_); }
  unsigned char* get() const { return p_; }
  std::size_t size() const { return bytes_; }

 private:
  unsigned char* p_ = nullptr;
  std::size_t bytes_ = 0;
};

// Kept records: a tag length byte, the tag, a description length byte and
// the description, in chunks; a record never spans two chunks. The first
// chunks are small, so that a short list takes little memory; the later
// ones are large and asked for with huge pages.
constexpr std::size_t kChunkBits = 22;
constexpr std::size_t kSmallChunk = std::size_t{1} << 20;
constexpr std::size_t kLargeChunk = std::size_t{1} << kChunkBits;
constexpr std::size_t kSmallChunks = 4;
constexpr std::size_t kMaxChunks = (std::size_t{1} << (32 - kChunkBits)) - 1;

std::vector<HostBlock> g_chunks;
std::size_t g_chunk_used = 0;

// Open addressing over kept records. An entry holds where the record
// stands (chunk and offset, plus one; 0 is a free slot) and its tag's hash,
// so a stored tag is compared only when the hash agrees.
struct Entry {
  std::uint32_t where_plus_one;
  std::uint32_t hash;
};

// The index's slots, in zeroed memory from the host: a free slot is all
// zero bytes, so a new index needs no filling. Its slots are reached all
// over, so all its pages are put in place at once, huge ones from 2 MiB on.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
class Slots {
 public:
  Slots() = default;
  explicit Slots(std::size_t count)
      : block_(count * sizeof(Entry), count * sizeof(Entry) >= kHugePage, true), count_(count) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Entry& operator[](std::size_t i) { return reinterpret_cast<Entry*>(block_.get())[i]; }
  void swap(Slots& other) {
    std::swap(block_, other.block_);
    std::swap(count_, other.count_);
  }

 private:
  HostBlock block_;
  std::size_t count_ = 0;
};

Slots g_index;
std::size_t g_index_used = 0;

// A tag's hash, eight bytes at a time over the tag padded with zero bytes
// (its length goes in too): a byte-at-a-time hash spends more on its chain
// of multiplications than the rest of storing a record does.
constexpr std::size_t kTagWords = 7;  // 56 bytes hold the longest tag
std::uint32_t HashPadded(const unsigned char (&padded)[kTagWords * 8], std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, padded + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h *= 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::uint32_t HashTag(std::string_view tag) {
  unsigned char padded[kTagWords * 8] = {};
  const std::size_t n = tag.size() < 50 ? tag.size() : 50;
  std::memcpy(padded, tag.data(), n);
  return HashPadded(padded, n);
}

// The hash of n (at most 50) tag bytes upper-cased, which stand in padded
// afterwards.
std::uint32_t UpperCaseHash(const unsigned char* tag, std::size_t n, unsigned char (&padded)[kTagWords * 8]) {
  UpperCaseBytes(padded, tag, n);
  return HashPadded(padded, n);
}

// The stored form of a tag (upper case, cut to 50 characters) and its hash,
// in one go.
std::uint32_t UpperCaseAndHash(std::string_view tag, LenString<50>& stored) {
  unsigned char padded[kTagWords * 8] = {};
  const std::size_t n = tag.size() < 50 ? tag.size() : 50;
  const std::uint32_t hash = UpperCaseHash(reinterpret_cast<const unsigned char*>(tag.data()), n, padded);
  std::memcpy(stored.MutableData(), padded, 50);
  stored.SetLength(n);
  return hash;
}

const unsigned char* KeptRecord(std::uint32_t where) {
  return g_chunks[where >> kChunkBits].get() + (where & (kLargeChunk - 1));
}

std::string_view KeptTag(const unsigned char* kept) {
  return std::string_view(reinterpret_cast<const char*>(kept + 1), kept[0]);
}

// The slot that holds tag, or the free slot where it would go.
std::size_t Probe(std::string_view tag, std::uint32_t hash) {
  const std::size_t mask = g_index.size() - 1;
  std::size_t slot = hash & mask;
  for (;;) {
    const Entry& e = g_index[slot];
    if (e.where_plus_one == 0) return slot;
    if (e.hash == hash && KeptTag(KeptRecord(e.where_plus_one - 1)) == tag) return slot;
    slot = (slot + 1) & mask;
  }
}

inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// The index's size as the records kept so far count it against the store:
// it doubles as they come, whether or not the index was made larger before
// them (ExpectRecords).
std::size_t g_index_counted = 0;

// Moves the index into one of the given size; a failure throws
// std::bad_alloc and leaves the index as it was.
void RebuildIndex(std::size_t slots) {
  Slots grown(slots);
  const std::size_t mask = slots - 1;
  // The slots an entry goes to are spread over the whole index: each is
  // fetched a few entries ahead, so the moves do not wait on memory.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < g_index.size(); ++i) {
    if (i + kAhead < g_index.size()) Prefetch(&grown[g_index[i + kAhead].hash & mask]);
    const Entry& e = g_index[i];
    if (e.where_plus_one == 0) continue;
    std::size_t slot = e.hash & mask;
    while (grown[slot].where_plus_one != 0) slot = (slot + 1) & mask;
    grown[slot] = e;
  }
  g_index.swap(grown);
}

std::uint32_t Keep(const LenString<50>& tag, std::string_view description) {
  const std::size_t size = 2 + tag.Length() + description.size();
  if (g_chunks.empty() || g_chunk_used + size > g_chunks.back().size()) {
    if (g_chunks.size() >= kMaxChunks) throw std::bad_alloc();
    const bool large = g_chunks.size() >= kSmallChunks;
    const std::size_t bytes = large ? kLargeChunk : kSmallChunk;
    platform::TakeStoreSideMemory(bytes);
    g_chunks.emplace_back(bytes, large);
    g_chunk_used = 0;
  }
  const std::uint32_t where =
      static_cast<std::uint32_t>(((g_chunks.size() - 1) << kChunkBits) | g_chunk_used);
  unsigned char* p = g_chunks.back().get() + g_chunk_used;
  p[0] = static_cast<unsigned char>(tag.Length());
  // memmove: for these short copies the library's routine is faster than
  // what the compiler puts in place of a memcpy it knows a bound for.
  std::memmove(p + 1, tag.Data(), tag.Length());
  p[1 + tag.Length()] = static_cast<unsigned char>(description.size());
  std::memmove(p + 2 + tag.Length(), description.data(), description.size());
  g_chunk_used += size;
  return where;
}

// The records kept last, not yet in the index, oldest first. A record's
// slot is fetched into the cache when it is kept, and the record is entered
// (or dropped, when an earlier record of its tag is kept) four records
// later, or before anything is looked up; so a long list pays no wait for
// memory per new tag.
struct Pending {
  std::uint32_t where;
  std::uint32_t hash;
  std::uint32_t size;
};
constexpr std::size_t kPendingDepth = 4;
// The index doubles when the records in it, with this many more, would
// fill more than half of it: with the waiting ones entered it is at most
// one slot past half full, so a free slot is always there.
constexpr std::size_t kIndexMargin = 3;
Pending g_pending[kPendingDepth];
std::size_t g_pending_count = 0;

void ResolveOldest() {
  const Pending p = g_pending[0];
  for (std::size_t k = 1; k < g_pending_count; ++k) g_pending[k - 1] = g_pending[k];
  --g_pending_count;
  const std::size_t slot = Probe(KeptTag(KeptRecord(p.where)), p.hash);
  if (g_index[slot].where_plus_one == 0) {
    g_index[slot] = Entry{p.where + 1, p.hash};
    ++g_index_used;
    return;
  }
  // An earlier record of the tag is kept: this one gives its room back.
  // The records kept after it move down over it, when they stand right
  // behind it in the same chunk (else the room stays unused, at most once a
  // chunk).
  const std::uint32_t chunk = p.where >> kChunkBits;
  std::uint32_t end = p.where + p.size;
  for (std::size_t k = 0; k < g_pending_count; ++k) {
    if (g_pending[k].where != end || (g_pending[k].where >> kChunkBits) != chunk) return;
    end += g_pending[k].size;
  }
  if (chunk != g_chunks.size() - 1 || end - (chunk << kChunkBits) != g_chunk_used) return;
  unsigned char* base = g_chunks.back().get();
  const std::size_t from = p.where & (kLargeChunk - 1);
  std::memmove(base + from, base + from + p.size, g_chunk_used - from - p.size);
  for (std::size_t k = 0; k < g_pending_count; ++k) g_pending[k].where -= p.size;
  g_chunk_used -= p.size;
}

void ResolvePending() {
  while (g_pending_count > 0) ResolveOldest();
}

// Keeps the record unless an earlier one of its tag is kept. Everything it
// needs memory for is taken here, so a store that cannot grow is found full
// at the record that needs the room.
void KeepFirst(const LenString<50>& tag, std::uint32_t hash, std::string_view description) {
  if (g_pending_count == kPendingDepth) ResolveOldest();
  if ((g_index_used + kIndexMargin) * 2 > g_index_counted) {
    // The index and the kept records grow through the store's side memory;
    // a failure throws std::bad_alloc and leaves what was kept whole.
    const std::size_t slots = g_index_counted == 0 ? 1024 : g_index_counted * 2;
    platform::TakeStoreSideMemory(slots * sizeof(Entry));
    if (slots > g_index.size()) RebuildIndex(slots);
    g_index_counted = slots;
  }
  const auto size = static_cast<std::uint32_t>(2 + tag.Length() + description.size());
  g_pending[g_pending_count++] = Pending{Keep(tag, description), hash, size};
  Prefetch(&g_index[hash & (g_index.size() - 1)]);
}

RecordWatcher g_watcher = nullptr;

void ForgetKept() {
  g_pending_count = 0;
  Slots().swap(g_index);
  g_index_used = 0;
  g_index_counted = 0;
  std::vector<HostBlock>().swap(g_chunks);
  g_chunk_used = 0;
}

}  // namespace

LenString<50> DescriptionRecord::Tag() const {
  const std::size_t len = bytes[0] <= 50 ? bytes[0] : 50;
  return LenString<50>(std::string_view(reinterpret_cast<const char*>(bytes.data() + kTagField), len));
}

String255 DescriptionRecord::Description() const {
  return String255(std::string_view(reinterpret_cast<const char*>(bytes.data() + kDescriptionField),
                                    bytes[51]));
}

DescriptionRecord DescriptionRecord::Make(const LenString<50>& tag, const String255& description) {
  DescriptionRecord r;
  r.bytes[0] = static_cast<unsigned char>(tag.Length());
  std::memcpy(r.bytes.data() + kTagField, tag.Data(), tag.Length());
  r.bytes[51] = static_cast<unsigned char>(description.Length());
  std::memcpy(r.bytes.data() + kDescriptionField, description.Data(), description.Length());
  return r;
}

void CreateStore(std::uint32_t min_size, std::uint32_t max_size) {
  platform::CreateStore(min_size, max_size);
  ForgetKept();
}

void ReleaseStore() {
  platform::ReleaseStore();
  ForgetKept();
}

std::uint64_t StoreSize() { return platform::StoreSize(); }
std::int16_t StoreStatus() { return platform::StoreStatus(); }

bool ReportStoreError() {
  if (platform::StoreStatus() == 0) return false;
  WriteText("Stream Error    : ");
  WriteNumber(platform::StoreStatus());
  WriteLineEnd();
  WriteText("Additional Info : ");
  WriteNumber(platform::StoreErrorInfo());
  WriteLineEnd();
  return true;
}

std::uint32_t StoredTagAndHash(std::string_view tag, LenString<50>& stored) { return UpperCaseAndHash(tag, stored); }

void StoreDescription(std::string_view tag, std::string_view description_text) {
  LenString<50> stored_tag;
  const std::uint32_t hash = UpperCaseAndHash(tag, stored_tag);
  StoreStoredDescription(stored_tag, hash, description_text);
}

void StoreStoredDescription(const LenString<50>& stored_tag, std::uint32_t hash, std::string_view description_text) {
  const std::string_view description = description_text.substr(0, String255::kMax);
  platform::ReserveStore(static_cast<std::uint16_t>(kDescriptionRecordSize));
  // A record without a description carries none to give; of a tag's
  // records only the first with one can ever be given.
  if (!description.empty() && platform::StoreStatus() == 0) {
    // What the store keeps beside the stream is part of it: when it cannot
    // grow, the store is full.
    try {
      KeepFirst(stored_tag, hash, description);
    } catch (const std::bad_alloc&) {
      platform::MarkStoreFull();
    }
  }
  if (ReportStoreError()) EndRun(kExitStoreWrite);
  ++RecordCount;
  if (g_watcher != nullptr) g_watcher(stored_tag, String255(description));
}

void ExpectRecords(std::uint64_t count) {
  if (platform::StoreStatus() != 0) return;
  // A guess takes at most 16 MiB of index (a million records): a list of
  // mostly comments or repeats would hold it for nothing, and a larger one
  // grows by doubling as before.
  constexpr std::size_t kMostSlots = std::size_t{1} << 21;
  const std::uint64_t entries = g_index_used + kIndexMargin + count;
  std::size_t slots = 1024;
  while (slots < entries * 2 && slots < kMostSlots) slots *= 2;
  if (slots <= g_index.size()) return;
  try {
    RebuildIndex(slots);
  } catch (const std::bad_alloc&) {
    // Only a hint: the index then grows as the records come.
  }
}

void SetRecordWatcherForTest(RecordWatcher watcher) { g_watcher = watcher; }

namespace {

// The kept record of key, whose hash is given, or nullptr.
const unsigned char* FindKept(const String255& key, std::uint32_t hash) {
  ResolvePending();
  if (key.Length() > 50 || g_index.empty()) return nullptr;
  const Entry& e = g_index[Probe(key.View(), hash)];
  return e.where_plus_one == 0 ? nullptr : KeptRecord(e.where_plus_one - 1);
}

std::string_view KeptDescription(const unsigned char* kept) {
  const unsigned char* text = kept + 1 + kept[0];
  return std::string_view(reinterpret_cast<const char*>(text + 1), text[0]);
}

}  // namespace

std::optional<DescriptionRecord> FindDescription(const String255& key) {
  const unsigned char* kept = FindKept(key, HashTag(key.View()));
  if (kept == nullptr) return std::nullopt;
  return DescriptionRecord::Make(LenString<50>(KeptTag(kept)), String255(KeptDescription(kept)));
}

bool FindDescriptionText(const String255& key, String255& description, const LookupHint& hint) {
  const unsigned char* kept = FindKept(key, hint.any ? hint.hash : HashTag(key.View()));
  if (kept == nullptr) return false;
  description = String255(KeptDescription(kept));
  return true;
}

LookupHint BeginLookup(const unsigned char* tag_field, std::size_t field_size) {
  if (g_index.empty()) return LookupHint{};
  // The tag is the bytes up to the field's first zero, at most 50 of them.
  const std::size_t seen = field_size < 51 ? field_size : 51;
  const void* zero = std::memchr(tag_field, 0, seen);
  const std::size_t n =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - tag_field) : seen;
  if (n == 0 || n > 50) return LookupHint{};  // none, or too long to be kept
  unsigned char padded[kTagWords * 8] = {};
  const std::uint32_t hash = UpperCaseHash(tag_field, n, padded);
  Prefetch(&g_index[hash & (g_index.size() - 1)]);
  return LookupHint{hash, true};
}

void FollowLookup(const LookupHint& hint) {
  if (!hint.any || g_index.empty()) return;
  const Entry& e = g_index[hint.hash & (g_index.size() - 1)];
  if (e.where_plus_one != 0 && e.hash == hint.hash) Prefetch(KeptRecord(e.where_plus_one - 1));
}

}  // namespace quilltag
