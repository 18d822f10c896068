// Every file operation of a run made to fail in turn through the fault
// seam, and the failure paths that must lose nothing: the exit code and the
// runtime-error line, IMAIL.AR untouched, IMAIL-AR.NEW holding exactly whole
// records copied before the failure (or, when it is the area file itself,
// left as it was with no temporary file behind), and the screen ending where
// the failing operation stands.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "areas/area_record.h"
#include "lists/description_store.h"
#include "platform/file_faults.h"
#include "platform/runtime.h"
#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "run/screen.h"
#include "test_support.h"

namespace {

using quilltag::platform::FileFault;
using quilltag::platform::FileOp;
// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)

constexpr std::size_t kRecord = 2228;

constexpr int kBlock = static_cast<int>(quilltag::kAreaRecordsPerBlock);

// More areas than one block of records holds, every fifth one replaced.
std::vector<Area> Areas() {
  std::vector<Area> areas;
  for (int i = 0; i < kBlock + 6; ++i) {
    const std::string tag = "AREA" + std::to_string(i);
    areas.push_back({tag, i % 5 == 0 ? tag : "Own words"});
  }
  return areas;
}

std::string List() {
  std::string list;
  for (int i = 0; i < kBlock + 6; i += 5) list += "AREA" + std::to_string(i) + " Description " + std::to_string(i) + "\r\n";
  return list;
}

// Where the new records go: IMAIL-AR.NEW, the area file itself under that
// name, or the area file replaced in place with /UPDATE (an old backup
// beside it).
enum class Mode { kNewFile, kSameFile, kUpdate };
const char* ModeName(Mode mode) {
  return mode == Mode::kNewFile ? "" : mode == Mode::kSameFile ? "same file, " : "update, ";
}

const std::string kOldBackup = "the backup of an earlier run";

struct RunFiles {
  TempDir dir;
  std::string area_name;
  std::vector<std::string> args;
  std::string area_bytes = AreaFileBytes(Areas());
  explicit RunFiles(Mode mode) : area_name(mode == Mode::kSameFile ? kNew : "IMAIL.AR") {
    WriteBytes(dir / area_name, area_bytes);
    WriteBytes(dir / "LIST.NA", List());
    args = {"LIST.NA", "/IA:" + area_name};
    if (mode == Mode::kUpdate) {
      WriteBytes(dir / "IMAIL.BAK", kOldBackup);
      args.push_back("/UPDATE");
    }
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

class FaultTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFault(std::nullopt); }
};

struct Kind {
  const char* name;
  int host_error;
  bool short_io;
};

// The host's codes for no room, an I/O error and access denied.
#ifdef _WIN32
constexpr int kNoRoom = 112;    // ERROR_DISK_FULL
constexpr int kIoError = 31;    // ERROR_GEN_FAILURE
constexpr int kDenied = 5;      // ERROR_ACCESS_DENIED
#else
constexpr int kNoRoom = ENOSPC;
constexpr int kIoError = EIO;
constexpr int kDenied = EACCES;
#endif
#ifdef _WIN32
constexpr int kInterrupted = -1;  // no such thing
#else
constexpr int kInterrupted = EINTR;
#endif

// The error numbers a failed operation gives: an open, a read and a size
// query read as a device error, a write, a close and a rename as a full
// disk when there is no room.
int Expected(const Kind& kind, FileOp op) {
  const bool writing = op == FileOp::kWrite || op == FileOp::kClose || op == FileOp::kRename ||
                       op == FileOp::kSync || op == FileOp::kLink;
  if (kind.host_error == kNoRoom) return writing ? 101 : 162;
  if (kind.host_error == kDenied) return 5;
  return 162;
}

TEST_F(FaultTest, EveryFileOperationOfARunFailsCleanly) {
  const Kind kinds[] = {{"no room", kNoRoom, false}, {"I/O error", kIoError, false},
                        {"access denied", kDenied, false}, {"short", 0, true},
#ifndef _WIN32
                        // An interrupted call is retried, never reported.
                        {"EINTR", EINTR, false},
#endif
  };
  for (const Mode mode : {Mode::kNewFile, Mode::kSameFile, Mode::kUpdate}) {
    const bool same_file = mode == Mode::kSameFile;
    const bool update = mode == Mode::kUpdate;
    // A clean run tells how often each operation is called, and what it gives.
    RunFiles clean(mode);
    SetFileFault(FileFault{FileOp::kOpen, 0, 0, false});
    const auto good = RunInProcess(clean.args, clean.dir.path());
    ASSERT_EQ(good.exit_code, 0) << good.screen << good.error;
    const std::string good_new = ReadBytes(clean.dir / (update ? "IMAIL.AR" : kNew));
    if (update) {
      EXPECT_TRUE(ReadBytes(clean.dir / "IMAIL.BAK") == clean.area_bytes);
      EXPECT_FALSE(qt_test::PathExists(clean.dir / kNew));
    }
    ASSERT_EQ(good_new.size(), clean.area_bytes.size());
    std::uint32_t calls[quilltag::platform::kFileOpCount];
    for (int op = 0; op < quilltag::platform::kFileOpCount; ++op) {
      calls[op] = qt_test::FileCallCount(static_cast<FileOp>(op));
    }
    EXPECT_GE(calls[static_cast<int>(FileOp::kRead)], 4u);
    EXPECT_GE(calls[static_cast<int>(FileOp::kWrite)], 2u);

    for (int op_index = 0; op_index < quilltag::platform::kFileOpCount; ++op_index) {
      const auto op = static_cast<FileOp>(op_index);
      for (std::uint32_t nth = 1; nth <= calls[op_index]; ++nth) {
        for (const Kind& kind : kinds) {
          SCOPED_TRACE(std::string(ModeName(mode)) + quilltag::platform::FileOpName(op) + " #" +
                       std::to_string(nth) + " " + kind.name);
          RunFiles s(mode);
          SetFileFault(FileFault{op, nth, kind.host_error, kind.short_io});
          const auto out = RunInProcess(s.args, s.dir.path());
          SetFileFault(std::nullopt);
          const std::string now_new = ReadBytes(s.dir / kNew);
          std::vector<std::string> names = s.Listing();
          // After the replace, a backup that cannot take its name stays
          // under the name it was made with, which the last line names.
          // Windows replaces and keeps the backup in one call.
#ifdef _WIN32
          const bool backup_unnamed = false;
#else
          const bool backup_unnamed = update && op == FileOp::kRename && nth == calls[op_index] && !kind.short_io &&
                                      kind.host_error != kInterrupted;
#endif
          if (backup_unnamed) {
            EXPECT_EQ(out.exit_code, 0) << out.error;
            const auto kept = std::find_if(names.begin(), names.end(),
                                           [](const std::string& n) { return n.rfind("IMAIL.BAK.", 0) == 0; });
            ASSERT_NE(kept, names.end());
            EXPECT_TRUE(ReadBytes(s.dir / *kept) == s.area_bytes);
            EXPECT_NE(out.screen.find(", the old one kept as " + *kept + ".\n"),
                      std::string::npos)
                << out.screen;
            names.erase(kept);
          }
          // No temporary file is left behind; IMAIL-AR.NEW is there once created.
          for (const auto& name : names) {
            EXPECT_TRUE(name == kNew || name == "IMAIL.AR" || name == "LIST.NA" || (update && name == "IMAIL.BAK"))
                << name;
          }
          if (update) {
            // Replaced with its backup made, or both as they were.
            EXPECT_FALSE(qt_test::PathExists(s.dir / kNew));
            const bool replaced = out.exit_code == 0;
            EXPECT_TRUE(ReadBytes(s.dir / "IMAIL.AR") == (replaced ? good_new : s.area_bytes));
            EXPECT_TRUE(ReadBytes(s.dir / "IMAIL.BAK") == (replaced && !backup_unnamed ? s.area_bytes : kOldBackup));
            if (backup_unnamed) continue;
          } else if (!same_file) {
            EXPECT_TRUE(ReadBytes(s.dir / "IMAIL.AR") == s.area_bytes);
          }

          // The room set aside for the new file is a hint: without it the
          // run is the same.
          // With /UPDATE the area file, only read, is closed after its
          // replace, which its close can no longer change.
          const bool closed_after_replace = update && op == FileOp::kClose && nth == calls[op_index];
          const bool harmless =
              kind.short_io || kind.host_error == kInterrupted || op == FileOp::kTruncate || closed_after_replace;
          if (harmless) {
            // Retried or read on: nothing differs from the clean run.
            EXPECT_EQ(out.exit_code, 0) << out.error;
            EXPECT_EQ(out.screen, good.screen);
            if (!update) {
              EXPECT_TRUE(now_new == good_new);
            }
            continue;
          }
          if (op == FileOp::kQuery) {
            // A name the host cannot look at is taken as one that is not
            // there, and a file it cannot tell apart from the area file as
            // that file: a stop of the run's own, or a whole run. The file
            // /UPDATE replaces must be looked at: not finding it is a
            // failure, and a list that cannot be looked at is missing (15).
            if (update && out.exit_code != 0 && out.exit_code != 12 && out.exit_code != 15) {
              EXPECT_EQ(out.error.rfind("Runtime error ", 0), 0u) << out.exit_code << out.error << out.screen;
              continue;
            }
            EXPECT_TRUE(out.exit_code == 0 || out.exit_code == 12 || out.exit_code == 15) << out.exit_code;
            // A stop of the run's own says why; a whole run says nothing.
            if (out.exit_code == 0) {
              EXPECT_EQ(out.error, "");
            } else {
              EXPECT_EQ(out.error.rfind("quilltag: ", 0), 0u) << out.error;
              EXPECT_EQ(out.error.find("Runtime error"), std::string::npos) << out.error;
            }
            continue;
          }
          const bool list_open = op == FileOp::kOpen || op == FileOp::kSize || op == FileOp::kLock;
          if (list_open && nth <= 2 && out.error.rfind("quilltag: cannot read LIST.NA: ", 0) == 0) {
            // The first open, with its looks at the file's kind and size and
            // its lock, is the list's. Mended: a list that cannot be
            // opened ended the run as a runtime error; it is now skipped as
            // a missing one is, with its cause, and no list read is 15.
            EXPECT_EQ(out.exit_code, 15);
            EXPECT_EQ(out.error.rfind("quilltag: cannot read LIST.NA: ", 0), 0u) << out.error;
            EXPECT_NE(out.error.find("\nquilltag: no list could be read; nothing was written\n"), std::string::npos)
                << out.error;
            EXPECT_TRUE(same_file || now_new == "<missing>");
            continue;
          }
          const int number = Expected(kind, op);
          EXPECT_EQ(out.exit_code, number);
          char line[64];
          std::snprintf(line, sizeof line, "Runtime error %03d at 0000:", number);
          EXPECT_EQ(out.error.rfind(line, 0), 0u) << out.error;
          // Everything before the last row stood on the clean run's screen.
          const std::size_t cut = out.screen.rfind('\n', out.screen.size() - 2);
          EXPECT_EQ(good.screen.rfind(out.screen.substr(0, cut + 1), 0), 0u) << out.screen;
          if (same_file) {
            EXPECT_TRUE(now_new == s.area_bytes);
          } else if (!update && now_new != "<missing>") {
            EXPECT_EQ(now_new.size() % kRecord, 0u);
            EXPECT_TRUE(good_new.compare(0, now_new.size(), now_new) == 0);
          }
        }
      }
    }
  }
}

TEST_F(FaultTest, AFailedReadOrWriteKeepsExactlyTheRecordsBeforeIt) {
  // The list takes two reads (its bytes, then the end); the area file is
  // read a block of records at a time.
  struct Case {
    FileOp op;
    std::uint32_t nth;
    int error;
    int exit_code;
    std::size_t records;
  };
  const Case cases[] = {
      {FileOp::kRead, 3, kIoError, 162, 0},  // the first block
      {FileOp::kRead, 4, kIoError, 162, quilltag::kAreaRecordsPerBlock},  // the second block
      {FileOp::kWrite, 1, kNoRoom, 101, 0},  // the first block written
      {FileOp::kWrite, 2, kNoRoom, 101, quilltag::kAreaRecordsPerBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(quilltag::platform::FileOpName(c.op)) + " #" + std::to_string(c.nth));
    RunFiles s(Mode::kNewFile);
    SetFileFault(FileFault{c.op, c.nth, c.error, false});
    const auto out = RunInProcess(s.args, s.dir.path());
    EXPECT_EQ(out.exit_code, c.exit_code);
    const std::string now_new = ReadBytes(s.dir / kNew);
    EXPECT_EQ(now_new.size(), c.records * kRecord);
    EXPECT_TRUE(s.area_bytes.compare(0, kRecord, now_new, 0, std::min(now_new.size(), kRecord)) != 0 ||
                c.records == 0);  // the first record was replaced, so it is no plain copy
#ifndef _WIN32
    // The room set aside for the whole file is given back: the file holds
    // no more of the disk than its records need.
    struct stat st {};
    ASSERT_EQ(::stat((s.dir / kNew).c_str(), &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, now_new.size() + 65536) << st.st_blocks;
#endif
  }
}

TEST_F(FaultTest, TheReplaceIsTheCommitPointOfABreak) {
  struct Case {
    const char* name;
    Mode mode;
    FileOp op;  // a break arrives as this call is made
    std::uint32_t nth;
    bool replaced;
  };
  const Case cases[] = {
      {"during the pass", Mode::kUpdate, FileOp::kWrite, 1, false},
      {"as the new file reaches the disk", Mode::kUpdate, FileOp::kSync, 1, false},
#ifndef _WIN32
      {"as the backup is made", Mode::kUpdate, FileOp::kLink, 1, true},
#endif
      {"at the replace", Mode::kUpdate, FileOp::kRename, 1, true},
      {"same file: during the pass", Mode::kSameFile, FileOp::kWrite, 1, false},
      {"same file: at the replace", Mode::kSameFile, FileOp::kRename, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFiles clean(c.mode);
    const auto good = RunInProcess(clean.args, clean.dir.path());
    ASSERT_EQ(good.exit_code, 0);
    const std::string new_bytes = ReadBytes(clean.dir / clean.area_name);

    RunFiles s(c.mode);
    SetFileFault(FileFault{c.op, c.nth, 0, false, &quilltag::platform::RaiseBreak});
    const auto out = RunInProcess(s.args, s.dir.path());
    ASSERT_GE(qt_test::FileCallCount(c.op), c.nth) << "the break came";
    SetFileFault(std::nullopt);
    const bool update = c.mode == Mode::kUpdate;
    std::vector<std::string> names = {"LIST.NA", s.area_name};
    if (update) names.push_back("IMAIL.BAK");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(s.Listing(), names);
    if (c.replaced) {
      // Once the file is replaced the run ends as it would have.
      EXPECT_EQ(out.exit_code, 0);
      EXPECT_EQ(out.screen, good.screen);
      EXPECT_TRUE(ReadBytes(s.dir / s.area_name) == new_bytes);
      if (update) {
        EXPECT_TRUE(ReadBytes(s.dir / "IMAIL.BAK") == s.area_bytes);
      }
    } else {
      EXPECT_EQ(out.exit_code, 255);
      EXPECT_EQ(out.screen.substr(out.screen.size() - 3), "\x18" "C\n");
      EXPECT_TRUE(ReadBytes(s.dir / s.area_name) == s.area_bytes);
      if (update) {
        EXPECT_TRUE(ReadBytes(s.dir / "IMAIL.BAK") == kOldBackup);
      }
    }
  }
}

#ifndef _WIN32
TEST_F(FaultTest, WithoutHardLinksTheBackupIsAWholeCopy) {
  RunFiles s(Mode::kUpdate);
  ASSERT_EQ(::chmod((s.dir / "IMAIL.AR").c_str(), 0640), 0);
  // A FAT or SMB folder refuses a second name for a file.
  SetFileFault(FileFault{FileOp::kLink, 1, EPERM, false});
  const auto out = RunInProcess(s.args, s.dir.path());
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_TRUE(ReadBytes(s.dir / "IMAIL.BAK") == s.area_bytes);
  EXPECT_EQ(s.Listing(), (std::vector<std::string>{"IMAIL.AR", "IMAIL.BAK", "LIST.NA"}));
  struct stat st {};
  ASSERT_EQ(::stat((s.dir / "IMAIL.BAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(qt_test::FileCallCount(FileOp::kSync), 2u) << "the copy and the new file reach the disk";

  // A copy that fails leaves the area file and the old backup as they were:
  // its last write, its sync (the new file's is the first).
  const std::uint32_t copy_write = qt_test::FileCallCount(FileOp::kWrite);
  for (const FileFault& fault : {FileFault{FileOp::kWrite, copy_write, ENOSPC, false},
                                 FileFault{FileOp::kSync, 2, EIO, false}}) {
    SCOPED_TRACE(quilltag::platform::FileOpName(fault.op));
    RunFiles f(Mode::kUpdate);
    SetFileFault(FileFault{FileOp::kLink, 1, EPERM, false}, fault);
    const auto failed = RunInProcess(f.args, f.dir.path());
    EXPECT_EQ(failed.exit_code, fault.op == FileOp::kWrite ? 101 : 162) << failed.error;
    EXPECT_TRUE(ReadBytes(f.dir / "IMAIL.AR") == f.area_bytes);
    EXPECT_TRUE(ReadBytes(f.dir / "IMAIL.BAK") == kOldBackup);
    EXPECT_EQ(f.Listing(), (std::vector<std::string>{"IMAIL.AR", "IMAIL.BAK", "LIST.NA"}));
  }
}
#endif

TEST_F(FaultTest, ABreakWhileAListLoadsStopsBeforeTheNextRead) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  std::string list;
  while (list.size() < 200000) list += "TAG" + std::to_string(list.size()) + " Some description\r\n";
  WriteBytes(dir / "BIG.NA", list);
  SetFileFault(FileFault{FileOp::kRead, 2, 0, false, &quilltag::platform::RaiseBreak});
  const auto out = RunInProcess({"BIG.NA"}, dir.path());
  EXPECT_EQ(qt_test::FileCallCount(FileOp::kRead), 2u);
  EXPECT_EQ(out.exit_code, 255);
  EXPECT_EQ(out.screen, qt_test::Banner() + "\x18" "C\n");
  EXPECT_FALSE(qt_test::PathExists(dir / kNew));
}

TEST_F(FaultTest, AnIndexThatCannotGrowIsAFullStore) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "TAG" + std::to_string(i) + " Description\r\n";
  WriteBytes(dir / "LIST.NA", list);
  // Room for the first chunk of kept records and the first index, not for
  // the index twice as large that the 513th tag needs.
  quilltag::platform::Seam().store_side_bytes = ((1u << 20) + 1024 * 8 + 100);
  const auto out = RunInProcess({"LIST.NA"}, dir.path());
  quilltag::platform::Seam().store_side_bytes = (std::nullopt);
  EXPECT_EQ(out.exit_code, 20);
  EXPECT_EQ(out.screen, qt_test::Banner() + "Stream Error    : -4\nAdditional Info : 136\n");
  EXPECT_EQ(out.error, "quilltag: the description store is full after 512 records; nothing was written\n");
}

TEST(Break, IsNoticedAtAWriteNotAtACursorMoveOrAClear) {
  qt_test::StringSink sink;
  qt_test::CountingKeys keys;
  quilltag::platform::TranscriptOut con_out(sink, quilltag::platform::GlyphStyle::kRaw, "\n");
  quilltag::platform::Console con(con_out, keys);
  quilltag::platform::Seam().console = (&con);
  quilltag::platform::RaiseBreak();
  EXPECT_NO_THROW(quilltag::GotoXY(1, 1));
  EXPECT_NO_THROW(quilltag::ClearToEndOfLine());
  EXPECT_NO_THROW(quilltag::ClearScreen());
  try {
    quilltag::WriteText("next tag");
    ADD_FAILURE() << "the write went on";
  } catch (const quilltag::RunEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
  quilltag::platform::Seam().console = (nullptr);
  quilltag::platform::ClearBreak();
  con.Close();
  EXPECT_EQ(sink.text, "\x18" "C\n");
}

}  // namespace

namespace {

TEST_F(FaultTest, AMillionRepeatsOfOneTagKeepTheStoreSmall) {
  TempDir dir;
  WriteBytes(dir / "IMAIL.AR", AreaFileBytes({{"A", "A"}}));
  std::string list;
  list.reserve(7 * 1000000);
  for (int i = 0; i < 1000000; ++i) list += "a Alpha\r\n";
  WriteBytes(dir / "LIST.NA", list);
  // One chunk of kept records and the first index are all a repeated tag
  // may take.
  quilltag::platform::Seam().store_side_bytes = ((1u << 20) + 1024 * 8);
  const auto out = RunInProcess({"LIST.NA"}, dir.path());
  quilltag::platform::Seam().store_side_bytes = (std::nullopt);
  EXPECT_EQ(out.exit_code, 0) << out.screen;
  EXPECT_NE(out.screen.find("Total Descriptive records    : 1000000\n"), std::string::npos) << out.screen;
}

}  // namespace

namespace {

// /UPDATE in a folder the run cannot write: the folder is named as the cause.
// Mended: the reason named the area file, which could be read.
TEST_F(FaultTest, AFolderThatCannotBeWrittenIsNamed) {
  RunFiles s(Mode::kUpdate);
  SetFileFault(FileFault{FileOp::kCreate, 1, kDenied, false});
  const auto out = RunInProcess(s.args, s.dir.path());
  SetFileFault(std::nullopt);
  EXPECT_EQ(out.exit_code, 5);
  const std::string shown = quilltag::platform::ShownName(s.dir.path());
  EXPECT_NE(out.error.find("quilltag: cannot write in the folder " + shown), std::string::npos) << out.error;
  EXPECT_TRUE(ReadBytes(s.dir / "IMAIL.AR") == s.area_bytes);
  EXPECT_EQ(s.Listing(), (std::vector<std::string>{"IMAIL.AR", "IMAIL.BAK", "LIST.NA"}));
}

}  // namespace
