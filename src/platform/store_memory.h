// The store's stream, counted the way an expanded-memory stream counts it:
// room taken record by record in pages of 16384 bytes, a status and an error
// detail once no page can be had. What the description store keeps of the
// records it holds in memory of its own; the stream tells how far the store
// has grown and whether it may grow further.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilltag::platform {

inline constexpr std::size_t kStorePageSize = 16384;

// Status values.
inline constexpr std::int16_t kStoreOk = 0;
inline constexpr std::int16_t kStoreCreateFailed = -2;
inline constexpr std::int16_t kStoreWriteFailed = -4;
// Error detail when no further page can be had.
inline constexpr std::int16_t kNoFreePages = 136;

// Sets up an empty stream with room for at least min_size bytes; the stream
// grows on demand, so max_size reserves nothing. Afterwards StoreStatus tells
// whether it is usable. A stream left from before is given back first.
void CreateStore(std::uint32_t min_size, std::uint32_t max_size);
// Takes room for count more bytes; fails as a write to the stream would when
// no page can be had for them. Once the status is not 0 it does nothing.
void TakeStoreRoom(std::uint16_t count);
std::uint64_t StoreSize();
std::int16_t StoreStatus();
std::int16_t StoreErrorInfo();
void ReleaseStore();
// Puts the stream into the state of a write that found no free page: what
// the store keeps beside the stream could not grow.
void MarkStoreFull();
// Zeroed memory beside the stream (the kept records and their index), given
// back with the size it was taken with; nullptr when it cannot be had.
void* TakeSideMemory(std::size_t bytes);
void GiveBackSideMemory(void* block, std::size_t bytes);
// Asks the processor to bring the memory at p into the cache ahead of its
// use; a hint only, which does nothing where the compiler has no such ask.
inline void PrefetchForRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace quilltag::platform
