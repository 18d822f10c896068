// The description store: every (tag, description) pair of the lists counted
// as a 307-byte record, in load order; the first record of each tag that
// carries a description is kept, and found through an index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/len_string.h"

namespace quilltag {

inline constexpr std::uint32_t StoreMinSize = 307;     // one record
inline constexpr std::uint32_t StoreMaxSize = 614000;  // 2000 records
inline constexpr std::size_t kDescriptionRecordSize = 307;
inline constexpr int kExitStoreWrite = 20;

// Offset 0: tag length, 1..50: tag (upper case); 51: description length,
// 52..306: description. Bytes behind either text are 0.
struct DescriptionRecord {
  std::array<unsigned char, kDescriptionRecordSize> bytes{};

  LenString<50> Tag() const;
  String255 Description() const;
  static DescriptionRecord Make(const LenString<50>& tag, const String255& description);
};

// Sets up the empty store; StoreStatus then tells whether it is usable.
void CreateStore(std::uint32_t min_size, std::uint32_t max_size);
void ReleaseStore();
std::uint64_t StoreSize();
std::int16_t StoreStatus();

// Appends one record (tag upper-cased, cut to 50) and counts it, or ends the
// run with exit code 20 when the store cannot take it.
void StoreDescription(std::string_view tag, std::string_view description);
inline void StoreDescription(const String255& tag, const String255& description) {
  StoreDescription(tag.View(), description.View());
}
// The two halves of StoreDescription, for a tag made ready elsewhere (on
// another thread): the tag as the store keeps it (upper case, cut to 50)
// with its hash, and the storing of it.
std::uint32_t StoredTagAndHash(std::string_view tag, LenString<50>& stored);
void StoreStoredDescription(const LenString<50>& stored_tag, std::uint32_t hash, std::string_view description);
// A hint that about count more records are coming (a list is opened): the
// index is made ready for them (up to a million) at once, not by doubling
// as they come. What the records count against the store, and where it
// runs full, is as without it.
void ExpectRecords(std::uint64_t count);

// Test seam: called with every record stored (its tag upper-cased and cut),
// as the store takes it, or none.
using RecordWatcher = void (*)(const LenString<50>& tag, const String255& description);
void SetRecordWatcherForTest(RecordWatcher watcher);

// Writes the two error lines when the store has failed; true then.
bool ReportStoreError();

// The first record in load order whose tag is key and whose description is
// not empty. A record without a description carries none to give.
std::optional<DescriptionRecord> FindDescription(const String255& key);

// A look-up begun early, from the tag field of an area record (its bytes up
// to a zero, upper-cased as the look-up will take them): BeginLookup
// fetches the tag's place in the index into the cache, FollowLookup (a few
// records later, when that place is at hand) the record it leads to.
// Neither changes anything, so a hint that turns out wrong costs only time.
struct LookupHint {
  std::uint32_t hash = 0;
  bool any = false;  // the field holds a tag the index can have
};
LookupHint BeginLookup(const unsigned char* tag_field, std::size_t field_size);
void FollowLookup(const LookupHint& hint);

// The same look-up as FindDescription, giving only the description; false
// when there is none. A hint begun from the record whose tag key is saves
// hashing the key again.
bool FindDescriptionText(const String255& key, String255& description, const LookupHint& hint = {});

}  // namespace quilltag
