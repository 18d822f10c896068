#include <gtest/gtest.h>

#include "test_support.h"

#include <cstring>

#include "lists/description_store.h"
#include "platform/console.h"
#include "platform/store_memory.h"
#include "cmdline/case_map.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"

#include <optional>
#include <string>
#include <vector>

namespace quilltag {
namespace {

using namespace platform;

class StoreMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetStorePageBudgetForTest(std::nullopt);
    platform::ReleaseStore();
  }
};

TEST_F(StoreMemoryTest, CreationFailsWhenNoPageCanBeHad) {
  SetStorePageBudgetForTest(0);
  platform::CreateStore(307, 614000);
  EXPECT_EQ(platform::StoreStatus(), kStoreCreateFailed);
  EXPECT_EQ(platform::StoreErrorInfo(), kNoFreePages);
}

TEST_F(StoreMemoryTest, WritesAcrossPagesUntilTheBudgetEnds) {
  SetStorePageBudgetForTest(2);
  platform::CreateStore(307, 614000);
  ASSERT_EQ(platform::StoreStatus(), kStoreOk);
  unsigned char record[307];
  int written = 0;
  for (; written < 200; ++written) {
    std::memset(record, written & 0xFF, sizeof record);
    platform::WriteStore(record, 307);
    if (platform::StoreStatus() != kStoreOk) break;
  }
  // Two pages of 16384 bytes hold 106 whole records; the 107th fails whole.
  EXPECT_EQ(written, 106);
  EXPECT_EQ(platform::StoreStatus(), kStoreWriteFailed);
  EXPECT_EQ(platform::StoreErrorInfo(), kNoFreePages);
  EXPECT_EQ(platform::StoreSize(), 106u * 307u);
}

TEST_F(StoreMemoryTest, ReadsBackWhatWasWrittenAndNotBeyond) {
  platform::CreateStore(307, 614000);
  std::string data;
  for (int i = 0; i < 40000; ++i) data.push_back(static_cast<char>(i * 7));
  for (std::size_t at = 0; at < data.size(); at += 1000) {
    platform::WriteStore(data.data() + at, static_cast<std::uint16_t>(std::min<std::size_t>(1000, data.size() - at)));
  }
  ASSERT_EQ(platform::StoreSize(), data.size());
  std::string back(3000, '\0');
  platform::SeekStore(16000);  // straddles a page boundary
  platform::ReadStore(back.data(), 3000);
  EXPECT_EQ(back, data.substr(16000, 3000));
  platform::SeekStore(-5);
  platform::ReadStore(back.data(), 10);
  EXPECT_EQ(back.substr(0, 10), data.substr(0, 10));
  platform::SeekStore(39995);
  platform::ReadStore(back.data(), 10);
  EXPECT_EQ(platform::StoreStatus(), kStoreReadBeyondEnd);
  EXPECT_EQ(back.substr(0, 10), std::string(10, '\0'));
  platform::WriteStore("x", 1);  // a failed stream takes nothing more
  EXPECT_EQ(platform::StoreSize(), data.size());
}

TEST(DescriptionRecord, LayoutWithZerosBehindTheTexts) {
  const auto r = DescriptionRecord::Make(LenString<50>("TAG"), String255("Some text"));
  EXPECT_EQ(r.bytes[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[1]), 3), "TAG");
  for (std::size_t i = 4; i <= 50; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
  EXPECT_EQ(r.bytes[51], 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.bytes[52]), 9), "Some text");
  for (std::size_t i = 61; i < 307; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
  EXPECT_EQ(r.Tag().Str(), "TAG");
  EXPECT_EQ(r.Description().Str(), "Some text");
}

}  // namespace
}  // namespace quilltag

namespace quilltag {
namespace {

std::vector<std::pair<std::string, std::string>>& Taken() {
  static std::vector<std::pair<std::string, std::string>> records;
  return records;
}

// The index against a plain search of every record in load order for the
// first one of the tag that carries a description: grown as the records
// come, and made ready before them for as many, for too few, and half-way.
struct IndexCase {
  const char* name;
  std::uint64_t expected;  // records the index is made ready for
  int expect_at;           // before the record of this number; -1: never
};

TEST(DescriptionIndex, FindsWhatALinearSearchFinds) {
  for (const IndexCase c : {IndexCase{"grown as the records come", 0, -1}, IndexCase{"ready for all", 20000, 0},
                            IndexCase{"ready for too few", 100, 0}, IndexCase{"ready half-way", 30000, 10000}}) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    quilltag::CreateStore(StoreMinSize, StoreMaxSize);
    Taken().clear();
    SetRecordWatcherForTest([](const LenString<50>& tag, const String255& description) {
      Taken().emplace_back(tag.Str(), description.Str());
    });
    qt_test::Lcg next(99);
    const std::string letters = "abAB\x84\x8e.1";
    auto random_tag = [&] {
      std::string tag;
      const std::size_t len = 1 + next() % 4;
      for (std::size_t i = 0; i < len; ++i) tag.push_back(letters[next() % letters.size()]);
      return tag;
    };
    for (int i = 0; i < 20000; ++i) {
      if (i == c.expect_at) ExpectRecords(c.expected);
      const std::string description = next() % 4 == 0 ? std::string() : std::string("D").append(std::to_string(i));
      StoreDescription(String255(random_tag()), String255(description));
    }
    SetRecordWatcherForTest(nullptr);
    ASSERT_EQ(Taken().size(), 20000u);
    for (int i = 0; i < 5000; ++i) {
      const String255 key = UpperCaseString(String255(random_tag()));
      std::optional<std::string> linear;
      for (const auto& [tag, description] : Taken()) {
        if (tag == key.View() && !description.empty()) {
          linear = description;
          break;
        }
      }
      const auto found = FindDescription(key);
      ASSERT_EQ(found.has_value(), linear.has_value()) << key.Str();
      String255 text;
      ASSERT_EQ(FindDescriptionText(key, text), linear.has_value()) << key.Str();
      if (found) {
        EXPECT_EQ(found->Description().Str(), *linear);
        EXPECT_EQ(found->Tag().Str(), key.Str());
        EXPECT_EQ(text.Str(), *linear);
      }
    }
    quilltag::ReleaseStore();
  }
}

// Made ready for its records or not, the index counts against the store's
// side memory as it doubles with them, so a store that cannot take more
// runs full at the same record.
TEST(DescriptionIndex, RunsFullAtTheSameRecordWhateverItWasMadeReadyFor) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  platform::Console con(platform::ConsoleMode::kTranscript, sink, keys);
  platform::SetCurrentConsole(&con);
  std::vector<int> stops;
  for (const std::uint64_t expected : {std::uint64_t{0}, std::uint64_t{3000}, std::uint64_t{100000}}) {
    ResetRunState();
    quilltag::CreateStore(StoreMinSize, StoreMaxSize);
    if (expected > 0) ExpectRecords(expected);
    // The first chunk of kept records and the first index, not the index
    // twice as large.
    platform::SetStoreSideMemoryForTest((1u << 20) + 1024 * 8 + 100);
    int stored = 0;
    try {
      for (; stored < 3000; ++stored) {
        StoreDescription(String255("TAG" + std::to_string(stored)), String255("Description"));
      }
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, 20);
    }
    platform::SetStoreSideMemoryForTest(std::nullopt);
    stops.push_back(stored);
    quilltag::ReleaseStore();
  }
  con.Close();
  platform::SetCurrentConsole(nullptr);
  EXPECT_LT(stops[0], 3000);
  EXPECT_EQ(stops[1], stops[0]);
  EXPECT_EQ(stops[2], stops[0]);
  EXPECT_EQ(sink.text, std::string("Stream Error    : -4\nAdditional Info : 136\n") + "Stream Error    : -4\nAdditional Info : 136\n" +
                           "Stream Error    : -4\nAdditional Info : 136\n");
}

}  // namespace
}  // namespace quilltag
