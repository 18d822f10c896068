#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#ifndef _WIN32
#include <fcntl.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>

#include "lists/description_store.h"
#include "lists/list_reader.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "test_support.h"

namespace quilltag {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

class ListReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Seam().console = &con_;
    ResetRunState();
    CreateStore(StoreMinSize, StoreMaxSize);
    Watched().clear();
    WatchStoredRecords([](std::string_view tag, std::string_view description) {
      Watched().emplace_back(tag, description);
    });
  }
  void TearDown() override {
    WatchStoredRecords(nullptr);
    platform::ResetSeam();
    ReleaseStore();
  }

  static Records& Watched() {
    static Records records;
    return records;
  }

  // Loads a list of these bytes; the exit code when the run ended.
  std::optional<int> Load(const std::string& bytes, const std::string& name = "LIST.NA") {
    qt_test::WriteBytes(dir_ / name, bytes);
    ListFileName = String255(dir_ / name);
    if (RecordCount == 0) Watched().clear();  // a store made afresh
    try {
      LoadList();
    } catch (const RunEnd& end) {
      return end.exit_code;
    }
    return std::nullopt;
  }

  // Every record the store took, in order.
  static Records Stored() {
    EXPECT_EQ(Watched().size(), RecordCount);
    return Watched();
  }

  std::string Screen() {
    con_.Close();
    return sink_.text;
  }

  qt_test::TempDir dir_;
  qt_test::StringSink sink_;
  qt_test::CountingKeys keys_;
  platform::TranscriptOut out_{sink_, platform::GlyphStyle::kRaw, "\n"};
  platform::Console con_{out_, keys_};
};

struct ReaderCase {
  const char* what;
  std::string bytes;
  Records records;
};

TEST_F(ListReaderTest, LineEndsEndOfFileAndLongLines) {
  const std::string l300 = "LONG " + std::string(295, 'x');
  const ReaderCase cases[] = {
      {"CR", "A a\rB b\r", {{"A", "a"}, {"B", "b"}}},
      {"CR LF", "A a\r\nB b\r\n", {{"A", "a"}, {"B", "b"}}},
      {"LF alone", "A a\nB b\n", {{"A", "a"}, {"B", "b"}}},
      {"mixed, last line open", "A a\r\nB b\nC c\rD d", {{"A", "a"}, {"B", "b"}, {"C", "c"}, {"D", "d"}}},
      {"LF CR is two line ends", "A a\n\rB b", {{"A", "a"}, {"B", "b"}}},
      {"Ctrl+Z between lines", "A a\r\n\x1A" "B b\r\n", {{"A", "a"}}},
      {"Ctrl+Z inside a line", "A a\x1A" "b\r\nC c", {{"A", "a"}}},
      {"300 characters", l300 + "\r\nNEXT n", {{"LONG", std::string(250, 'x')}, {"NEXT", "n"}}},
      {"255 characters", "T " + std::string(253, 'y'), {{"T", std::string(253, 'y')}}},
      {"duplicate tags", "A one\nA two\n", {{"A", "one"}, {"A", "two"}}},
      {"blank and comment lines", "\n  \n; c\n\t; c\nA a\n", {{"A", "a"}}},
      {"NUL bytes are text", std::string("A\0b c\n", 6), {{std::string("A\0B", 3), "c"}}},
      {"a byte-order mark", "\xEF\xBB\xBF" "A a\r\nB b\r\n", {{"A", "a"}, {"B", "b"}}},
      // Mended: a mark at the start of any line (two lists joined) is
      // dropped, not only at the start of the list.
      {"a mark at the start of a line", "A a\r\n\xEF\xBB\xBF" "B b\n\xEF\xBB\xBF" "C c",
       {{"A", "a"}, {"B", "b"}, {"C", "c"}}},
      // Inside a line it is a character of a UTF-8 list, which CP865 lacks.
      {"a mark inside a line", "A a\xEF\xBB\xBF" "b\r\n", {{"A", "a?b"}}},
      {"a mark alone", "\xEF\xBB", {{"\xEF\xBB", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunState();
    CreateStore(StoreMinSize, StoreMaxSize);
    EXPECT_EQ(Load(c.bytes), std::nullopt);
    EXPECT_EQ(Stored(), c.records);
  }
}

TEST_F(ListReaderTest, TagAndDescriptionOfALine) {
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"TECH.TALK   Technical talk", {"TECH.TALK", "Technical talk"}},
      {"\ttech.talk\tTechnical\t\ttalk ; moderated", {"TECH.TALK", "Technical talk"}},
      {"TECH.TALK", {"TECH.TALK", ""}},
      {"TECH.TALK ; no description", {"TECH.TALK", ""}},
      {"TECH.TALK Q&A; questions", {"TECH.TALK", "Q&A; questions"}},
      {"Tech.Talk MiXed Case", {"TECH.TALK", "MiXed Case"}},
      {"\"MY TAG\" Its description", {"MY TAG", "Its description"}},
      {"\"MY TAG\"glued on", {"MY TAG", "glued on"}},
      {"\"\" empty tag", {"", "empty tag"}},
      {"\"open tag here", {"\"OPEN TAG HERE", ""}},
      {"s\x94nder Nordic", {"S\x99NDER", "Nordic"}},
      {std::string(60, 't') + " d", {std::string(50, 'T'), "d"}},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    ResetRunState();
    CreateStore(StoreMinSize, StoreMaxSize);
    EXPECT_EQ(Load(line + "\r\n"), std::nullopt);
    EXPECT_EQ(Stored(), (Records{expected}));
  }
  ResetRunState();
  CreateStore(StoreMinSize, StoreMaxSize);
  EXPECT_EQ(Load("; TECH.TALK commented out\r\n"), std::nullopt);
  EXPECT_EQ(RecordCount, 0u);
}

// Mended: a first list without entries ended the run with 14; it is told
// of with "No Descriptions found in input file!", and the run goes on with
// the next list (the main line ends with 14 only when no list read yields
// a record).
TEST_F(ListReaderTest, AListWithoutEntriesIsToldOfAndTheRunGoesOn) {
  EXPECT_EQ(Load(""), std::nullopt);
  EXPECT_EQ(Screen(), "No Descriptions found in input file!\n");
}

TEST_F(ListReaderTest, AStoreWithoutRoomForTheLastRecordsStopsTheLoad) {
  // Room for the first index only: the records of a short list all wait to
  // be kept until the list ends, and the load is where the store runs full.
  platform::Seam().store_side_bytes = 1024 * 8 + 100;
  EXPECT_EQ(Load("A a\nB b\nC c\n"), kExitStoreWrite);
  EXPECT_EQ(Screen(), "Stream Error    : -4\nAdditional Info : 136\n");
}

// Mended: a later list without entries passed without a word; it is told
// of as a first one is.
TEST_F(ListReaderTest, ALaterListWithoutEntriesIsToldOfToo) {
  EXPECT_EQ(Load("A a\n"), std::nullopt);
  EXPECT_EQ(Load("; nothing\n", "EMPTY.NA"), std::nullopt);
  EXPECT_EQ(RecordCount, 1u);
  EXPECT_EQ(Screen(), "No Descriptions found in input file!\n");
}

TEST_F(ListReaderTest, AListLargerThanTheBufferIsReadWhole) {
  std::string list;
  for (int i = 0; i < 5000; ++i) list += "TAG" + std::to_string(i) + " Description number " + std::to_string(i) + "\r\n";
  ASSERT_GT(list.size(), 3u * ListBufferLimit);
  EXPECT_EQ(Load(list), std::nullopt);
  const Records r = Stored();
  ASSERT_EQ(r.size(), 5000u);
  EXPECT_EQ(r[4999], (std::pair<std::string, std::string>{"TAG4999", "Description number 4999"}));
}

TEST_F(ListReaderTest, HugeLinesAndRandomBytesGoThroughWithoutHarm) {
  // One line of 30 MB: one record, and only the buffer and a line are held.
  EXPECT_EQ(Load("BIG " + std::string(30 * 1024 * 1024, 'b')), std::nullopt);
  ASSERT_EQ(RecordCount, 1u);
  EXPECT_EQ(Stored()[0].second.size(), 251u);

  std::mt19937 rng(7);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  ResetRunState();
  CreateStore(StoreMinSize, StoreMaxSize);
  const auto end = Load(noise, "NOISE.NA");
  EXPECT_TRUE(end == std::nullopt || end == kExitNoDescriptions);
  for (const auto& [tag, description] : Stored()) {
    EXPECT_LE(tag.size(), 50u);
    EXPECT_LE(description.size(), 255u);
  }
}

#ifndef _WIN32  // an advisory lock; Windows has share modes, tested end to end
// Mended: a list locked by a writer ended the run with runtime error 5; it
// is now unread and skipped, as a missing list is, nothing stored from it.
TEST_F(ListReaderTest, AListLockedByAWriterIsSkipped) {
  qt_test::WriteBytes(dir_ / "LOCKED.NA", "A a\n");
  const int fd = ::open((dir_ / "LOCKED.NA").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ListFileName = String255(dir_ / "LOCKED.NA");
  EXPECT_EQ(LoadList(), ListLoad::kUnread);
  EXPECT_EQ(RecordCount, 0u);
  ::close(fd);
}
#endif

}  // namespace
}  // namespace quilltag
