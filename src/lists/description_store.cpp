// Description store over the paged memory stream, with its tag index.
#include "lists/description_store.h"

#include <cstring>
#include <new>
#include <vector>

#include "cmdline/case_map.h"
#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "run/screen.h"

namespace quilltag {

namespace {

constexpr std::size_t kTagField = 1;
constexpr std::size_t kDescriptionField = 52;
constexpr std::size_t kTagHeader = 51;  // length byte and the 50 tag bytes

// Open addressing over record numbers. The stored tags themselves stay in
// the store; an entry keeps the record number and the tag's hash, so a lookup
// reads a stored tag only when the hash agrees.
struct Entry {
  std::uint32_t record_plus_one = 0;  // 0: free
  std::uint32_t hash = 0;
};

std::vector<Entry> g_index;
std::size_t g_index_used = 0;

std::uint32_t HashTag(std::string_view tag) {
  std::uint32_t h = 2166136261u;
  for (char c : tag) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

LenString<50> StoredTag(std::uint32_t record) {
  unsigned char header[kTagHeader];
  platform::SeekStore(static_cast<std::int64_t>(record) * static_cast<std::int64_t>(kDescriptionRecordSize));
  platform::ReadStore(header, static_cast<std::uint16_t>(kTagHeader));
  const std::size_t len = header[0] <= 50 ? header[0] : 50;
  return LenString<50>(std::string_view(reinterpret_cast<const char*>(header + 1), len));
}

// The slot that holds tag, or the free slot where it would go.
std::size_t Probe(std::string_view tag, std::uint32_t hash) {
  const std::size_t mask = g_index.size() - 1;
  std::size_t slot = hash & mask;
  for (;;) {
    const Entry& e = g_index[slot];
    if (e.record_plus_one == 0) return slot;
    if (e.hash == hash && StoredTag(e.record_plus_one - 1).View() == tag) return slot;
    slot = (slot + 1) & mask;
  }
}

void GrowIndex() {
  std::vector<Entry> old;
  const std::size_t slots = g_index.empty() ? 1024 : g_index.size() * 2;
  platform::TakeStoreSideMemory(slots * sizeof(Entry));
  std::vector<Entry> grown(slots, Entry{});  // the old index stays whole if this fails
  old.swap(g_index);
  g_index.swap(grown);
  const std::size_t mask = g_index.size() - 1;
  for (const Entry& e : old) {
    if (e.record_plus_one == 0) continue;
    std::size_t slot = e.hash & mask;
    while (g_index[slot].record_plus_one != 0) slot = (slot + 1) & mask;
    g_index[slot] = e;
  }
}

// Notes record as the one to give for its tag, unless an earlier one is.
void IndexRecord(std::uint32_t record, std::string_view tag) {
  if ((g_index_used + 1) * 2 > g_index.size()) GrowIndex();
  const std::uint32_t hash = HashTag(tag);
  const std::size_t slot = Probe(tag, hash);
  if (g_index[slot].record_plus_one == 0) {
    g_index[slot] = Entry{record + 1, hash};
    ++g_index_used;
  }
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
  g_index.clear();
  g_index_used = 0;
}

void ReleaseStore() {
  platform::ReleaseStore();
  std::vector<Entry>().swap(g_index);
  g_index_used = 0;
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

void StoreDescription(const String255& tag, const String255& description) {
  const LenString<50> stored_tag = UpperCaseString(tag);
  const DescriptionRecord record = DescriptionRecord::Make(stored_tag, description);
  platform::WriteStore(record.bytes.data(), static_cast<std::uint16_t>(kDescriptionRecordSize));
  if (!description.Empty() && platform::StoreStatus() == 0) {
    // The index is part of the store: when it cannot grow, the store is full.
    try {
      IndexRecord(RecordCount, stored_tag.View());
    } catch (const std::bad_alloc&) {
      platform::MarkStoreFull();
    }
    // The index reads stored tags; the next record goes behind the last.
    platform::SeekStore(static_cast<std::int64_t>(platform::StoreSize()));
  }
  if (ReportStoreError()) EndRun(kExitStoreWrite);
  ++RecordCount;
}

std::optional<DescriptionRecord> FindDescription(const String255& key) {
  if (key.Length() > 50 || g_index.empty()) return std::nullopt;
  const std::size_t slot = Probe(key.View(), HashTag(key.View()));
  const Entry& e = g_index[slot];
  if (e.record_plus_one == 0) return std::nullopt;
  DescriptionRecord record;
  platform::SeekStore(static_cast<std::int64_t>(e.record_plus_one - 1) *
                      static_cast<std::int64_t>(kDescriptionRecordSize));
  platform::ReadStore(record.bytes.data(), static_cast<std::uint16_t>(kDescriptionRecordSize));
  return record;
}

}  // namespace quilltag
