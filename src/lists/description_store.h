// The description store: every (tag, description) pair of the lists counted
// as a 307-byte record, in load order. Of each tag only the first record
// that carries a description can ever be given back, so only those are
// kept, and found through an index by tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/len_string.h"

namespace quilltag {

inline constexpr std::uint32_t StoreMinSize = 307;  // one record
// Passed to CreateStore as the size to reserve in advance; the store grows
// as records come, so it is taken as given and reserves nothing.
inline constexpr std::uint32_t StoreMaxSize = 614000;
inline constexpr std::size_t kDescriptionRecordSize = 307;
inline constexpr std::size_t kStoredTagMax = 50;
inline constexpr int kExitStoreWrite = 20;

// Sets up the empty store; StoreStatus then tells whether it is usable.
void CreateStore(std::uint32_t min_size, std::uint32_t max_size);
void ReleaseStore();
std::uint64_t StoreSize();
std::int16_t StoreStatus();

// Appends one record (tag upper-cased, cut to 50; description cut to 255)
// and counts it, or ends the run with exit code 20 when the store cannot
// take it.
void StoreDescription(std::string_view tag, std::string_view description);

// Writes the two error lines when the store has failed; true then.
bool ReportStoreError();

// The description of the first record in load order whose tag is key and
// whose description is not empty; false when there is none.
bool FindDescription(const String255& key, String255& description);

// Enters the records still waiting to be kept; ends the run with exit code
// 20 when the store cannot take them. Every list load ends with it, so the
// store is complete before any lookup.
void EnterWaitingRecords();

// Tests watch every record the store takes, tag as stored, through this.
using RecordWatch = void (*)(std::string_view tag, std::string_view description);
void WatchStoredRecords(RecordWatch watch);

}  // namespace quilltag
