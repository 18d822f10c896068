// The store's stream: its size, status and error detail.
#include "platform/store_memory.h"

#include "platform/runtime.h"
#include "platform/test_seam.h"

namespace quilltag::platform {
namespace {

struct Stream {
  std::uint64_t size = 0;
  std::int16_t status = kStoreOk;
  std::int16_t info = 0;
};

Stream g_stream;

bool PagesAvailable(std::uint64_t end) {
  // Rounds up to whole pages: an end of 16384 needs 1, 16385 needs 2. With no limit in the seam,
  // every end passes.
  const std::uint64_t pages = (end + kStorePageSize - 1) / kStorePageSize;
  return !Seam().store_pages || pages <= *Seam().store_pages;
}

}  // namespace

void CreateStore(std::uint32_t min_size, std::uint32_t /*max_size*/) {
  ReleaseStore();
  // A min_size of 0 is tested as 1 byte, so a limit of 0 pages still fails.
  if (!PagesAvailable(min_size > 0 ? min_size : 1)) {
    g_stream.status = kStoreCreateFailed;
    g_stream.info = kNoFreePages;
  }
}

void TakeStoreRoom(std::uint16_t count) {
  if (g_stream.status != kStoreOk) return;
  const std::uint64_t end = g_stream.size + count;
  // On failure size keeps its last value, and the status turns later calls away.
  if (!PagesAvailable(end)) {
    MarkStoreFull();
    return;
  }
  g_stream.size = end;
}

std::uint64_t StoreSize() { return g_stream.size; }
std::int16_t StoreStatus() { return g_stream.status; }
std::int16_t StoreErrorInfo() { return g_stream.info; }

// Resets size, status and info together; side memory stays with its holders.
void ReleaseStore() { g_stream = Stream{}; }

void MarkStoreFull() {
  g_stream.status = kStoreWriteFailed;
  g_stream.info = kNoFreePages;
}

void* TakeSideMemory(std::size_t bytes) {
  // A reference, so what is subtracted below stays spent in later calls.
  std::optional<std::size_t>& budget = Seam().store_side_bytes;
  if (budget && bytes > *budget) return nullptr;
  void* block = TakeZeroedPages(bytes);
  if (budget && block != nullptr) *budget -= bytes;
  return block;
}

// Does not credit the budget, which bounds the total taken, not the amount held.
void GiveBackSideMemory(void* block, std::size_t bytes) { GiveBackZeroedPages(block, bytes); }

}  // namespace quilltag::platform
