// The description store. Every record a list line gives takes its 307
// bytes of room in the store's stream, which counts them and runs full as
// the store would. What is kept in memory is only what can ever be given
// back: the first record of each tag that carries a description, as its
// tag and description with their lengths, back to back in chunks, found
// through an index by tag.
#include "lists/description_store.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/store_memory.h"
#include "platform/test_seam.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"

namespace quilltag {

namespace {

// Kept records; a record never spans two chunks, and a place in them is
// the chunk's number and the offset in it, in 32 bits.
constexpr std::size_t kChunkBits = 20;
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
constexpr std::size_t kMostChunks = (std::size_t{1} << (32 - kChunkBits)) - 1;

std::vector<std::unique_ptr<unsigned char[]>> g_chunks;
std::size_t g_chunk_used = 0;

// Open addressing, never more than half full. A slot holds where its record
// stands, plus one (0 is a free slot), and the tag's hash, so that a kept
// tag is only compared where the hash agrees.
struct Slot {
  std::uint32_t where_plus_one = 0;
  std::uint32_t hash = 0;
};
std::vector<Slot> g_index;
std::size_t g_kept = 0;

std::uint32_t HashTag(std::string_view tag) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (const char c : tag) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

const unsigned char* KeptRecord(std::uint32_t where) {
  return g_chunks[where >> kChunkBits].get() + (where & (kChunkSize - 1));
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
  const std::size_t mask = g_index.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = g_index[i];
    if (slot.where_plus_one == 0) return slot;
    if (slot.hash == hash && KeptTag(KeptRecord(slot.where_plus_one - 1)) == tag) return slot;
  }
}

// Makes the index ready for one more record; false when the store may not
// take the memory for it.
bool IndexRoomForOneMore() {
  if ((g_kept + 1) * 2 <= g_index.size()) return true;
  const std::size_t slots = g_index.empty() ? 1024 : g_index.size() * 2;
  if (!platform::MayTakeSideMemory(slots * sizeof(Slot))) return false;
  std::vector<Slot> grown(slots);
  for (const Slot& slot : g_index) {
    if (slot.where_plus_one == 0) continue;
    std::size_t i = slot.hash & (slots - 1);
    while (grown[i].where_plus_one != 0) i = (i + 1) & (slots - 1);
    grown[i] = slot;
  }
  g_index.swap(grown);
  return true;
}

// Keeps the record unless a record of its tag is kept already; false when
// the store may not take the memory for it.
bool KeepFirst(std::string_view tag, std::string_view description) {
  if (!IndexRoomForOneMore()) return false;
  const std::uint32_t hash = HashTag(tag);
  Slot& slot = Probe(tag, hash);
  if (slot.where_plus_one != 0) return true;
  const std::size_t size = 2 + tag.size() + description.size();
  if (g_chunks.empty() || g_chunk_used + size > kChunkSize) {
    if (g_chunks.size() == kMostChunks || !platform::MayTakeSideMemory(kChunkSize)) return false;
    g_chunks.emplace_back(new unsigned char[kChunkSize]);
    g_chunk_used = 0;
  }
  const auto where = static_cast<std::uint32_t>(((g_chunks.size() - 1) << kChunkBits) | g_chunk_used);
  unsigned char* p = g_chunks.back().get() + g_chunk_used;
  p[0] = static_cast<unsigned char>(tag.size());
  std::memcpy(p + 1, tag.data(), tag.size());
  p[1 + tag.size()] = static_cast<unsigned char>(description.size());
  std::memcpy(p + 2 + tag.size(), description.data(), description.size());
  g_chunk_used += size;
  slot = Slot{where + 1, hash};
  ++g_kept;
  return true;
}

void ForgetKept() {
  std::vector<std::unique_ptr<unsigned char[]>>().swap(g_chunks);
  g_chunk_used = 0;
  std::vector<Slot>().swap(g_index);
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
  LenString<kStoredTagMax> tag(tag_text);
  tag = UpperCaseString(tag);
  const std::string_view description = description_text.substr(0, String255::kMax);
  platform::TakeStoreRoom(static_cast<std::uint16_t>(kDescriptionRecordSize));
  // A record without a description carries none to give. What the store
  // keeps beside the stream is part of it: when that cannot grow, the store
  // is full.
  if (!description.empty() && platform::StoreStatus() == 0) {
    bool kept = false;
    try {
      kept = KeepFirst(tag.View(), description);
    } catch (const std::bad_alloc&) {
      kept = false;
    }
    if (!kept) platform::MarkStoreFull();
  }
  if (ReportStoreError()) EndRun(kExitStoreWrite);
  ++RecordCount;
  if (const auto watch = platform::Seam().record_stored) watch(tag.View(), description);
}

bool FindDescription(const String255& key, String255& description) {
  if (key.Length() > kStoredTagMax || g_index.empty()) return false;
  const Slot& slot = Probe(key.View(), HashTag(key.View()));
  if (slot.where_plus_one == 0) return false;
  description = String255(KeptDescription(KeptRecord(slot.where_plus_one - 1)));
  return true;
}

}  // namespace quilltag
