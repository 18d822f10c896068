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
#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "test_support.h"

namespace quilltag {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

class ListReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetCurrentConsole(&con_);
    ResetRunState();
    CreateStore(StoreMinSize, StoreMaxSize);
    Watched().clear();
    SetRecordWatcherForTest([](const LenString<50>& tag, const String255& description) {
      Watched().emplace_back(tag.Str(), description.Str());
    });
  }
  void TearDown() override {
    SetRecordWatcherForTest(nullptr);
    platform::SetCurrentConsole(nullptr);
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
  platform::Console con_{platform::ConsoleMode::kTranscript, sink_, keys_};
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
  EXPECT_EQ(Load("; TECH.TALK commented out\r\n"), kExitNoDescriptions);
}

TEST_F(ListReaderTest, AFirstListWithoutEntriesEndsTheRun) {
  EXPECT_EQ(Load(""), kExitNoDescriptions);
  EXPECT_EQ(Screen(), "No Descriptions found in input file!\n");
}

TEST_F(ListReaderTest, ALaterListWithoutEntriesPassesQuietly) {
  EXPECT_EQ(Load("A a\n"), std::nullopt);
  EXPECT_EQ(Load("; nothing\n", "EMPTY.NA"), std::nullopt);
  EXPECT_EQ(RecordCount, 1u);
  EXPECT_EQ(Screen(), "");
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
TEST_F(ListReaderTest, AListLockedByAWriterGivesRuntimeError5) {
  qt_test::WriteBytes(dir_ / "LOCKED.NA", "A a\n");
  const int fd = ::open((dir_ / "LOCKED.NA").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ListFileName = String255(dir_ / "LOCKED.NA");
  try {
    LoadList();
    ADD_FAILURE() << "the locked list was read";
  } catch (const RunEnd& end) {
    EXPECT_TRUE(end.runtime_error);
    EXPECT_EQ(end.exit_code, 5);
  }
  ::close(fd);
}
#endif

// Lists of every kind of line: line ends of all four sorts, long lines,
// quotes, tabs, comments, blank lines, bytes of any value, and, in some,
// a Ctrl+Z or no line end at the end.
std::string RandomList(std::mt19937& rng, std::size_t bytes) {
  static const char* const kEnds[] = {"\r\n", "\n", "\r", "\n\r", "\r\n", "\r\n"};
  static const char* const kPieces[] = {"word", " ", "  ", "\t", "\"", ";", "; c", "Q&A;x", "\x80\xFF", "\x01"};
  std::string list;
  std::uniform_int_distribution<int> pick(0, 99);
  while (list.size() < bytes) {
    const int kind = pick(rng);
    std::string line;
    if (kind < 5) {
      line.assign(static_cast<std::size_t>(256 + pick(rng) * 5), static_cast<char>('a' + kind));
    } else if (kind < 10) {
      line = "; a comment";
    } else if (kind < 15) {
      line = "";
    } else {
      line = (kind % 3 == 0 ? "\"Tag " : "Tag.") + std::to_string(pick(rng) % 40) + (kind % 3 == 0 ? "\"" : "");
      const int pieces = pick(rng) % 8;
      for (int k = 0; k < pieces; ++k) line += kPieces[static_cast<std::size_t>(pick(rng)) % std::size(kPieces)];
    }
    list += line;
    list += kEnds[static_cast<std::size_t>(pick(rng)) % std::size(kEnds)];
  }
  if (pick(rng) < 15) list.insert(static_cast<std::size_t>(rng() % list.size()), 1, '\x1A');
  if (pick(rng) < 30) list += "LAST open line";
  return list;
}

// A load of the same bytes by one reader and by helper threads.
class ListSplitTest : public ListReaderTest {
 protected:
  void TearDown() override {
    SetListSplitForTest(ListSplit{});
    ListReaderTest::TearDown();
  }

  struct Outcome {
    std::optional<int> end;
    Records records;
    std::uint64_t store_size;
    std::string screen;
  };

  Outcome LoadWith(const std::string& bytes, const ListSplit& split, std::uint32_t store_max = StoreMaxSize) {
    SetListSplitForTest(split);
    ResetRunState();
    if (before_load_) before_load_();
    CreateStore(StoreMinSize, store_max);
    Watched().clear();
    sink_.text.clear();
    Outcome o;
    o.end = Load(bytes);
    o.records = Watched();
    EXPECT_EQ(o.records.size(), RecordCount);
    o.store_size = StoreSize();
    (void)con_.Flush();
    o.screen = sink_.text;
    return o;
  }

  // Loads bytes whole and split, and expects the same of both; gives the
  // number of blocks the split stored.
  std::uint64_t ExpectSameSplit(const std::string& bytes, ListSplit split, std::uint32_t store_max = StoreMaxSize) {
    ListSplit whole;
    whole.min_size = UINT64_MAX;
    const Outcome one = LoadWith(bytes, whole, store_max);
    split.min_size = 0;
    const std::uint64_t before = SplitBlocksStored();
    const Outcome many = LoadWith(bytes, split, store_max);
    EXPECT_EQ(many.end, one.end);
    EXPECT_EQ(many.records, one.records);
    EXPECT_EQ(many.store_size, one.store_size);
    EXPECT_EQ(many.screen, one.screen);
    return SplitBlocksStored() - before;
  }

  std::function<void()> before_load_;  // made ready afresh for every load
};

TEST_F(ListSplitTest, HelperThreadsGiveTheRecordsOfOneReader) {
  std::mt19937 rng(11);
  const ListSplit splits[] = {{64, 0, 1, UINT64_MAX}, {97, 0, 3, UINT64_MAX}, {1000, 0, 4, UINT64_MAX},
                              {4096, 0, 2, UINT64_MAX}};
  for (int n = 0; n < 40; ++n) {
    const std::string list = RandomList(rng, 2000 + rng() % 30000);
    for (const ListSplit& split : splits) {
      SCOPED_TRACE("list " + std::to_string(n) + ", blocks of " + std::to_string(split.block));
      const std::uint64_t blocks = ExpectSameSplit(list, split);
      // Unless a Ctrl+Z stands early, most of the list went through helpers.
      if (list.find('\x1A') == std::string::npos) {
        EXPECT_GE(blocks, list.size() / split.block / 2);
      }
    }
  }
}

TEST_F(ListSplitTest, BlockEdgesOnEveryByteOfALineEnd) {
  // Lines of 10 bytes with every kind of line end, split in blocks whose
  // edges fall on every place in a line, a CR LF pair included.
  std::string list;
  for (int i = 0; i < 300; ++i) {
    list += "T" + std::to_string(i % 7) + " d" + std::to_string(i);
    list += i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\r" : "\n");
  }
  list += "\x1A" "AFTER the end\n";
  for (std::uint64_t block = 5; block <= 24; ++block) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    EXPECT_GT(ExpectSameSplit(list, ListSplit{block, 0, 3, UINT64_MAX}), 10u);
  }
}

TEST_F(ListSplitTest, ABlockThatCannotBeReadIsReadTheOrdinaryWay) {
  std::mt19937 rng(5);
  std::string list = RandomList(rng, 40000);
  list.erase(std::remove(list.begin(), list.end(), '\x1A'), list.end());
  for (const std::uint64_t failing : {0u, 1u, 7u, 39u}) {
    SCOPED_TRACE("block " + std::to_string(failing) + " fails");
    EXPECT_EQ(ExpectSameSplit(list, ListSplit{1000, 0, 3, failing}), failing);
  }
}

TEST_F(ListSplitTest, AFullStoreStopsAtTheSameRecord) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "TAG" + std::to_string(i) + " Description " + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    std::optional<std::size_t> pages;
    std::optional<std::size_t> side_bytes;
  };
  // The stream's pages run out (53 records a page), or the memory the
  // store keeps its records and their index in cannot grow.
  const Case cases[] = {{"pages", 20, std::nullopt}, {"side memory", std::nullopt, (std::size_t{1} << 20) + 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    before_load_ = [&c] {
      platform::SetStorePageBudgetForTest(c.pages);
      platform::SetStoreSideMemoryForTest(c.side_bytes);
    };
    ExpectSameSplit(list, ListSplit{512, 0, 3, UINT64_MAX});
    const Outcome full = LoadWith(list, ListSplit{512, 0, 3, UINT64_MAX});
    EXPECT_EQ(full.end, kExitStoreWrite);
    EXPECT_EQ(full.screen, "Stream Error    : -4\nAdditional Info : 136\n");
    EXPECT_GT(full.records.size(), 500u);
    EXPECT_LT(full.records.size(), 2000u);
  }
  before_load_ = nullptr;
  platform::SetStorePageBudgetForTest(std::nullopt);
  platform::SetStoreSideMemoryForTest(std::nullopt);
}

TEST_F(ListSplitTest, ABreakEndsASplitLoadAtTheNextRecord) {
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "TAG" + std::to_string(i) + " D\n";
  SetRecordWatcherForTest([](const LenString<50>& tag, const String255& description) {
    Watched().emplace_back(tag.Str(), description.Str());
    if (Watched().size() == 500) platform::RaiseBreak();
  });
  ExpectSameSplit(list, ListSplit{256, 0, 4, UINT64_MAX});
  const Outcome broken = LoadWith(list, ListSplit{256, 0, 4, UINT64_MAX});
  EXPECT_EQ(broken.end, kExitBreak);
  EXPECT_EQ(broken.records.size(), 500u);
  EXPECT_EQ(broken.screen, "\x18" "C\n");
}

TEST_F(ListSplitTest, ThePublishedListsSplitAsTheyRead) {
  const std::filesystem::path na_dir(QUILLTAG_NA_DIR);
  if (!std::filesystem::is_directory(na_dir)) GTEST_SKIP() << "no shared lists at " << na_dir;
  for (const auto& entry : std::filesystem::directory_iterator(na_dir)) {
    if (entry.path().extension() != ".na") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(ExpectSameSplit(bytes, ListSplit{300, 0, 3, UINT64_MAX}), 0u);
  }
}

TEST(MinLong, ComparesUnsigned) {
  EXPECT_EQ(MinLong(5, 3), 3u);
  EXPECT_EQ(MinLong(3, 5), 3u);
  EXPECT_EQ(MinLong(0xFFFFFFFFu, 20000), 20000u);
}

}  // namespace
}  // namespace quilltag
