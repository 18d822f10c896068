// The description store. Every record a list line gives takes its 307
// bytes of room in the store's stream, which counts them and runs full as
// the store would. What is kept in memory is only what can ever be given
// back: the first record of each tag that carries a description, as its
// tag and description with their lengths, back to back in chunks, found
// through an index by tag.
#include "lists/description_store.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"

namespace quilltag {

namespace {

// Kept records; a record never spans two chunks, and a place in them is
// the chunk's number and the offset in it, in 32 bits. The first chunks are
// small, so that a list of a few megabytes takes little memory; the later
// ones are large enough for huge pages, which a long list fills with fewer
// page faults.
constexpr std::size_t kChunkBits = 22;
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
constexpr std::size_t kSmallChunkSize = std::size_t{1} << 20;
constexpr std::size_t kSmallChunks = 4;
constexpr std::size_t kMostChunks = (std::size_t{1} << (32 - kChunkBits)) - 1;

std::size_t ChunkSize(std::size_t number) { return number < kSmallChunks ? kSmallChunkSize : kChunkSize; }

std::vector<unsigned char*> g_chunks;
std::size_t g_chunk_used = 0;

// Open addressing, never more than half full. A slot holds where its record
// stands, plus one (0 is a free slot), and the tag's hash, so that a kept
// tag is only compared where the hash agrees.
struct Slot {
  std::uint32_t where_plus_one = 0;
  std::uint32_t hash = 0;
};
struct Index {
  Slot* slots = nullptr;  // in zeroed memory: a free slot is all zero bytes
  std::size_t size = 0;
};
Index g_index;
std::size_t g_kept = 0;

// Eight bytes at a time, each step mixed so that tags that differ only in
// their last bytes (AREA.1, AREA.2, ...) spread over the whole index.
std::uint32_t HashTag(std::string_view tag) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ tag.size();
  for (std::size_t i = 0; i < tag.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, tag.data() + i, tag.size() - i < 8 ? tag.size() - i : 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h *= 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// A tag as the store keeps it: upper-cased and cut to 50, in upper.
std::string_view KeptForm(std::string_view tag, unsigned char (&upper)[kStoredTagMax]) {
  const std::size_t n = tag.size() < kStoredTagMax ? tag.size() : kStoredTagMax;
  UpperCaseBytes(upper, reinterpret_cast<const unsigned char*>(tag.data()), n);
  return std::string_view(reinterpret_cast<const char*>(upper), n);
}

const unsigned char* KeptRecord(std::uint32_t where) {
  return g_chunks[where >> kChunkBits] + (where & (kChunkSize - 1));
}

std::string_view KeptTag(const unsigned char* kept) {
  return std::string_view(reinterpret_cast<const char*>(kept + 1), kept[0]);
}

std::string_view KeptDescription(const unsigned char* kept) {
  const unsigned char* text = kept + 1 + kept[0];
  return std::string_view(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The slot that holds tag, or the free slot where it would go.
Slot& Probe(std::string_view tag, std::uint32_t hash) {
  const std::size_t mask = g_index.size - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = g_index.slots[i];
    if (slot.where_plus_one == 0) return slot;
    if (slot.hash == hash && KeptTag(KeptRecord(slot.where_plus_one - 1)) == tag) return slot;
  }
}

// Makes the index ready for records in all; false when the store may not
// take the memory for it.
bool IndexRoomFor(std::size_t records) {
  if (records * 2 <= g_index.size) return true;
  const std::size_t slots = g_index.size == 0 ? 1024 : g_index.size * 2;
  auto* grown = static_cast<Slot*>(platform::TakeSideMemory(slots * sizeof(Slot)));
  if (grown == nullptr) return false;
  for (std::size_t k = 0; k < g_index.size; ++k) {
    const Slot& slot = g_index.slots[k];
    if (slot.where_plus_one == 0) continue;
    std::size_t i = slot.hash & (slots - 1);
    while (grown[i].where_plus_one != 0) i = (i + 1) & (slots - 1);
    grown[i] = slot;
  }
  platform::GiveBackSideMemory(g_index.slots, g_index.size * sizeof(Slot));
  g_index = Index{grown, slots};
  return true;
}

// Appends the record to the kept ones; false when the store may not take
// the memory for it.
bool Append(std::string_view tag, std::string_view description, std::uint32_t& where) {
  const std::size_t size = 2 + tag.size() + description.size();
  if (g_chunks.empty() || g_chunk_used + size > ChunkSize(g_chunks.size() - 1)) {
    if (g_chunks.size() == kMostChunks) return false;
    g_chunks.reserve(g_chunks.size() + 1);  // so that a new chunk is never lost
    auto* chunk = static_cast<unsigned char*>(platform::TakeSideMemory(ChunkSize(g_chunks.size())));
    if (chunk == nullptr) return false;
    g_chunks.push_back(chunk);
    g_chunk_used = 0;
  }
  where = static_cast<std::uint32_t>(((g_chunks.size() - 1) << kChunkBits) | g_chunk_used);
  unsigned char* p = g_chunks.back() + g_chunk_used;
  p[0] = static_cast<unsigned char>(tag.size());
  std::memcpy(p + 1, tag.data(), tag.size());
  p[1 + tag.size()] = static_cast<unsigned char>(description.size());
  std::memcpy(p + 2 + tag.size(), description.data(), description.size());
  g_chunk_used += size;
  return true;
}

// Records wait in a small batch before they are entered. The slot of each
// is fetched into the cache as it comes, so that by the time the batch is
// entered the slots are at hand: an index of a long list is too large for
// the cache, and waiting on memory for each new tag in turn would cost more
// than all else the reader does with a line.
constexpr std::size_t kBatch = 16;
struct Waiting {
  std::uint32_t hash;
  std::uint8_t tag_length;
  std::uint8_t description_length;
  char text[kStoredTagMax + 255];
};
Waiting g_waiting[kBatch];
std::size_t g_waiting_count = 0;

// Enters the waiting records in the order they came: each is kept unless a
// record of its tag is kept already. False when the store may not take the
// memory for one.
bool EnterWaiting() {
  const std::size_t count = g_waiting_count;
  g_waiting_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Waiting& w = g_waiting[i];
    const std::string_view tag(w.text, w.tag_length);
    Slot& slot = Probe(tag, w.hash);
    if (slot.where_plus_one != 0) continue;
    std::uint32_t where = 0;
    if (!Append(tag, std::string_view(w.text + w.tag_length, w.description_length), where)) return false;
    slot = Slot{where + 1, w.hash};
    ++g_kept;
  }
  return true;
}

// Keeps the record unless a record of its tag is kept already; false when
// the store may not take the memory for it.
bool KeepFirst(std::string_view tag, std::string_view description) {
  if (g_waiting_count == kBatch && !EnterWaiting()) return false;
  if (!IndexRoomFor(g_kept + g_waiting_count + 1)) return false;
  Waiting& w = g_waiting[g_waiting_count++];
  w.hash = HashTag(tag);
  w.tag_length = static_cast<std::uint8_t>(tag.size());
  w.description_length = static_cast<std::uint8_t>(description.size());
  std::memcpy(w.text, tag.data(), tag.size());
  std::memcpy(w.text + tag.size(), description.data(), description.size());
  platform::PrefetchForRead(&g_index.slots[w.hash & (g_index.size - 1)]);
  return true;
}

RecordWatch g_watch = nullptr;

[[noreturn]] void StopStoreFull() {
  StopRun(kExitStoreWrite, "the description store is full after " + std::to_string(RecordCount) +
                               " records; nothing was written");
}

void ForgetKept() {
  g_waiting_count = 0;
  for (std::size_t i = 0; i < g_chunks.size(); ++i) platform::GiveBackSideMemory(g_chunks[i], ChunkSize(i));
  std::vector<unsigned char*>().swap(g_chunks);
  g_chunk_used = 0;
  platform::GiveBackSideMemory(g_index.slots, g_index.size * sizeof(Slot));
  g_index = Index{};
  g_kept = 0;
}

}  // namespace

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

void StoreDescription(std::string_view tag_text, std::string_view description_text) {
  unsigned char upper[kStoredTagMax];
  const std::string_view tag = KeptForm(tag_text, upper);
  const std::string_view description = description_text.substr(0, String255::kMax);
  platform::TakeStoreRoom(static_cast<std::uint16_t>(kDescriptionRecordSize));
  // A record without a description carries none to give. What the store
  // keeps beside the stream is part of it: when that cannot grow, the store
  // is full.
  if (!description.empty() && platform::StoreStatus() == 0) {
    bool kept = false;
    try {
      kept = KeepFirst(tag, description);
    } catch (const std::bad_alloc&) {
      kept = false;
    }
    if (!kept) platform::MarkStoreFull();
  }
  if (ReportStoreError()) StopStoreFull();
  ++RecordCount;
  if (g_watch != nullptr) g_watch(tag, description);
}

void EnterWaitingRecords() {
  if (g_waiting_count == 0 || EnterWaiting()) return;
  // No room for what the lists gave: the store is full, as a list finds it.
  platform::MarkStoreFull();
  if (ReportStoreError()) StopStoreFull();
}

bool FindDescription(const String255& key, String255& description) {
  if (key.Length() > kStoredTagMax || g_index.size == 0) return false;
  const Slot& slot = Probe(key.View(), HashTag(key.View()));
  if (slot.where_plus_one == 0) return false;
  description = String255(KeptDescription(KeptRecord(slot.where_plus_one - 1)));
  return true;
}

void WatchStoredRecords(RecordWatch watch) { g_watch = watch; }

}  // namespace quilltag
