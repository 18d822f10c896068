// Paged byte stream for the description store.
#include "platform/store_memory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quilltag::platform {
namespace {

struct Stream {
  std::vector<std::unique_ptr<unsigned char[]>> pages;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  std::int16_t status = kStoreOk;
  std::int16_t info = 0;
};

Stream g_stream;
std::optional<std::size_t> g_page_budget;
std::optional<std::size_t> g_side_memory;

void Fail(std::int16_t status, std::int16_t info) {
  g_stream.status = status;
  g_stream.info = info;
}

// Makes sure the stream has pages up to byte `end` (exclusive).
bool ReservePages(std::uint64_t end) {
  const std::size_t needed = static_cast<std::size_t>((end + kStorePageSize - 1) / kStorePageSize);
  while (g_stream.pages.size() < needed) {
    if (g_page_budget && g_stream.pages.size() >= *g_page_budget) return false;
    std::unique_ptr<unsigned char[]> page(new (std::nothrow) unsigned char[kStorePageSize]);
    if (!page) return false;
    g_stream.pages.push_back(std::move(page));
  }
  return true;
}

}  // namespace

void CreateStore(std::uint32_t min_size, std::uint32_t /*max_size*/) {
  ReleaseStore();
  if (!ReservePages(std::max<std::uint64_t>(min_size, 1))) {
    g_stream.pages.clear();
    Fail(kStoreCreateFailed, kNoFreePages);
  }
}

void WriteStore(const void* bytes, std::uint16_t count) {
  if (g_stream.status != kStoreOk) return;
  const std::uint64_t end = g_stream.position + count;
  if (!ReservePages(end)) {
    Fail(kStoreWriteFailed, kNoFreePages);
    return;
  }
  const auto* src = static_cast<const unsigned char*>(bytes);
  std::uint64_t pos = g_stream.position;
  std::size_t left = count;
  while (left > 0) {
    const std::size_t offset = static_cast<std::size_t>(pos % kStorePageSize);
    const std::size_t chunk = std::min(left, kStorePageSize - offset);
    std::memcpy(g_stream.pages[static_cast<std::size_t>(pos / kStorePageSize)].get() + offset, src, chunk);
    src += chunk;
    pos += chunk;
    left -= chunk;
  }
  g_stream.position = end;
  g_stream.size = std::max(g_stream.size, end);
}

void ReserveStore(std::uint16_t count) {
  if (g_stream.status != kStoreOk) return;
  const std::uint64_t end = g_stream.position + count;
  const std::uint64_t pages = (end + kStorePageSize - 1) / kStorePageSize;
  if (g_page_budget && pages > *g_page_budget) {
    Fail(kStoreWriteFailed, kNoFreePages);
    return;
  }
  g_stream.position = end;
  g_stream.size = std::max(g_stream.size, end);
}

void SeekStore(std::int64_t position) {
  g_stream.position = position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

void ReadStore(void* buffer, std::uint16_t count) {
  auto* dst = static_cast<unsigned char*>(buffer);
  if (g_stream.status != kStoreOk) {
    std::memset(dst, 0, count);
    return;
  }
  if (g_stream.position + count > g_stream.size) {
    std::memset(dst, 0, count);
    Fail(kStoreReadBeyondEnd, 0);
    return;
  }
  std::uint64_t pos = g_stream.position;
  std::size_t left = count;
  while (left > 0) {
    const std::size_t offset = static_cast<std::size_t>(pos % kStorePageSize);
    const std::size_t chunk = std::min(left, kStorePageSize - offset);
    const auto page = static_cast<std::size_t>(pos / kStorePageSize);
    if (page < g_stream.pages.size()) {
      std::memcpy(dst, g_stream.pages[page].get() + offset, chunk);
    } else {
      std::memset(dst, 0, chunk);  // reserved room holds no page
    }
    dst += chunk;
    pos += chunk;
    left -= chunk;
  }
  g_stream.position = pos;
}

std::uint64_t StoreSize() { return g_stream.size; }
std::int16_t StoreStatus() { return g_stream.status; }
std::int16_t StoreErrorInfo() { return g_stream.info; }

void ReleaseStore() { g_stream = Stream{}; }

void MarkStoreFull() { Fail(kStoreWriteFailed, kNoFreePages); }

void SetStorePageBudgetForTest(std::optional<std::size_t> pages) { g_page_budget = pages; }

void SetStoreSideMemoryForTest(std::optional<std::size_t> bytes) { g_side_memory = bytes; }

void TakeStoreSideMemory(std::size_t bytes) {
  if (!g_side_memory) return;
  if (bytes > *g_side_memory) throw std::bad_alloc();
  *g_side_memory -= bytes;
}

}  // namespace quilltag::platform
