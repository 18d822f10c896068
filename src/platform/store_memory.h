// The store's memory: one growing byte stream held in pages of 16384 bytes,
// with a status and an error detail in the manner of an expanded-memory
// stream. The description store is its only user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quilltag::platform {

inline constexpr std::size_t kStorePageSize = 16384;

// Status values.
inline constexpr std::int16_t kStoreOk = 0;
inline constexpr std::int16_t kStoreReadFailed = -1;
inline constexpr std::int16_t kStoreCreateFailed = -2;
inline constexpr std::int16_t kStoreReadBeyondEnd = -3;
inline constexpr std::int16_t kStoreWriteFailed = -4;
// Error detail when no further page can be had.
inline constexpr std::int16_t kNoFreePages = 136;

// Sets up an empty stream with room for at least min_size bytes; the stream
// grows on demand, so max_size reserves nothing. Afterwards StoreStatus tells
// whether it is usable. A stream left from before is given back first.
void CreateStore(std::uint32_t min_size, std::uint32_t max_size);
// Writes count bytes at the current position; all or nothing.
void WriteStore(const void* bytes, std::uint16_t count);
// Takes room for count bytes at the current position without keeping them:
// the stream grows and counts its pages as a write would, and fails as a
// write would when no page can be had, but holds no memory for them (they
// read as zero bytes).
void ReserveStore(std::uint16_t count);
// Sets the current position; a negative one counts as 0.
void SeekStore(std::int64_t position);
// Reads count bytes from the current position; beyond the size it fails
// with -3 and gives zero bytes.
void ReadStore(void* buffer, std::uint16_t count);
std::uint64_t StoreSize();
std::int16_t StoreStatus();
std::int16_t StoreErrorInfo();
void ReleaseStore();
// Puts the stream into the state of a write that found no free page: what
// the store keeps beside the stream (its index) could not grow.
void MarkStoreFull();

// Test seams: the number of pages the stream may hold, or none for as many
// as memory gives.
void SetStorePageBudgetForTest(std::optional<std::size_t> pages);
// Memory beside the stream (the index) fails to grow after this many
// more bytes have been asked for, or never.
void SetStoreSideMemoryForTest(std::optional<std::size_t> bytes);
// Takes bytes of side memory; throws std::bad_alloc when the test limit is
// reached.
void TakeStoreSideMemory(std::size_t bytes);

}  // namespace quilltag::platform
