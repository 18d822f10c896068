// The description store: what it gives back against a plain search of every
// record in load order, and where it runs full.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lists/description_store.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "test_support.h"
#include "text/case_map.h"

namespace quilltag {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

Records& Taken() {
  static Records records;
  return records;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Seam().console = &con_;
    WatchStoredRecords([](std::string_view tag, std::string_view description) {
      Taken().emplace_back(tag, description);
    });
    Taken().clear();
    ResetRunState();
    CreateStore(StoreMinSize, StoreMaxSize);
  }
  void TearDown() override {
    WatchStoredRecords(nullptr);
    ReleaseStore();
    platform::ResetSeam();
  }

  // Stores the records until the store is full; gives how many it took.
  int StoreUntilFull(int records) {
    int stored = 0;
    try {
      for (; stored < records; ++stored) StoreDescription("TAG" + std::to_string(stored), "Description");
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, kExitStoreWrite);
    }
    return stored;
  }

  std::string Screen() {
    con_.Close();
    return sink_.text;
  }

  qt_test::StringSink sink_;
  qt_test::CountingKeys keys_;
  platform::TranscriptOut out_{sink_, platform::GlyphStyle::kRaw, "\n"};
  platform::Console con_{out_, keys_};
};

TEST_F(StoreTest, FindsWhatALinearSearchFinds) {
  qt_test::Lcg next(99);
  const std::string letters = "abAB\x84\x8e.1";
  auto random_tag = [&] {
    std::string tag;
    const std::size_t len = 1 + next() % 4;
    for (std::size_t i = 0; i < len; ++i) tag.push_back(letters[next() % letters.size()]);
    return tag;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string description = next() % 4 == 0 ? std::string() : "D" + std::to_string(i);
    StoreDescription(random_tag(), description);
  }
  EnterWaitingRecords();
  ASSERT_EQ(Taken().size(), 20000u);
  EXPECT_EQ(RecordCount, 20000u);
  EXPECT_EQ(StoreSize(), 20000u * kDescriptionRecordSize);
  for (int i = 0; i < 5000; ++i) {
    const String255 key = UpperCaseString(String255(random_tag()));
    std::optional<std::string> linear;
    for (const auto& [tag, description] : Taken()) {
      if (tag == key.View() && !description.empty()) {
        linear = description;
        break;
      }
    }
    String255 found;
    ASSERT_EQ(FindDescription(key, found), linear.has_value()) << key.Str();
    if (linear) {
      EXPECT_EQ(found.Str(), *linear);
    }
  }
}

TEST_F(StoreTest, TagsAreStoredUpperCasedAndCutDescriptionsKeepTheirCase) {
  StoreDescription(std::string(60, 't') + "\x84", "Mixed Case");
  StoreDescription("s\x94nder", std::string(300, 'd'));
  EnterWaitingRecords();
  ASSERT_EQ(Taken().size(), 2u);
  EXPECT_EQ(Taken()[0], (std::pair<std::string, std::string>{std::string(50, 'T'), "Mixed Case"}));
  EXPECT_EQ(Taken()[1].first, "S\x99NDER");
  String255 found;
  ASSERT_TRUE(FindDescription(String255("S\x99NDER"), found));
  EXPECT_EQ(found.Str(), std::string(255, 'd'));
  EXPECT_FALSE(FindDescription(String255(std::string(51, 'T')), found));
}

TEST_F(StoreTest, RecordsStillWaitingAreFoundOnceEntered) {
  // Fewer records than wait to be entered together, then many more.
  StoreDescription("ECHO.ONE", "First");
  StoreDescription(std::string(50, 'l'), "Fifty");
  EnterWaitingRecords();
  String255 found;
  ASSERT_TRUE(FindDescription(String255("ECHO.ONE"), found));
  EXPECT_EQ(found.Str(), "First");
  for (int i = 0; i < 100; ++i) StoreDescription("AREA." + std::to_string(i), "D" + std::to_string(i));
  EnterWaitingRecords();
  ASSERT_TRUE(FindDescription(String255(std::string(50, 'L')), found));
  EXPECT_EQ(found.Str(), "Fifty");
  ASSERT_TRUE(FindDescription(String255("AREA.99"), found));
  EXPECT_EQ(found.Str(), "D99");
  EXPECT_FALSE(FindDescription(String255("AREA.100"), found));
}

TEST_F(StoreTest, WaitingRecordsWithoutRoomStopTheRunWhenEntered) {
  // Room for the first index, none for the first chunk of kept records: the
  // few records of a short list all still wait when it ends.
  platform::Seam().store_side_bytes = 1024 * 8 + 100;
  for (int i = 0; i < 5; ++i) StoreDescription("AREA." + std::to_string(i), "D");
  try {
    EnterWaitingRecords();
    ADD_FAILURE() << "the store took records it has no room for";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, kExitStoreWrite);
  }
  EXPECT_EQ(Screen(), "Stream Error    : -4\nAdditional Info : 136\n");
}

TEST_F(StoreTest, RunsFullAtTheRecordThatFindsNoPage) {
  // Two pages hold 106 whole records of 307 bytes.
  platform::Seam().store_pages = 2;
  CreateStore(StoreMinSize, StoreMaxSize);
  EXPECT_EQ(StoreUntilFull(3000), 106);
  EXPECT_EQ(RecordCount, 106u);
  EXPECT_EQ(StoreSize(), 106u * kDescriptionRecordSize);
  EXPECT_EQ(Screen(), "Stream Error    : -4\nAdditional Info : 136\n");
}

TEST_F(StoreTest, MemoryBesideTheStreamThatCannotGrowIsAFullStore) {
  // The first chunk of kept records and the first index, not the index
  // twice as large that the 513th tag needs.
  platform::Seam().store_side_bytes = (1u << 20) + 1024 * 8 + 100;
  EXPECT_EQ(StoreUntilFull(3000), 512);
  EXPECT_EQ(Screen(), "Stream Error    : -4\nAdditional Info : 136\n");
}

TEST_F(StoreTest, NoStoreWhereNoPageCanBeHad) {
  platform::Seam().store_pages = 0;
  CreateStore(StoreMinSize, StoreMaxSize);
  EXPECT_NE(StoreStatus(), 0);
}

}  // namespace
}  // namespace quilltag
