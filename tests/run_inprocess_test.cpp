// The main line run in this process: the stops that need a seam (no store,
// a full store, no memory, an operator break, a console that cannot write)
// and the exit hook.
#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "platform/store_memory.h"
#include "run/fatal_errors.h"
#include "test_support.h"

namespace quilltag {
namespace {

using qt_test::Banner;
using qt_test::RunInProcess;

// The seam is state shared by the whole process, so a setting made in one test would reach the
// next run. Tests here set what they need and leave the undoing to TearDown.
class InProcessRun : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too. A break left pending would end the next test's run at its
  // first console write.
  void TearDown() override {
    quilltag::platform::Seam().store_pages = (std::nullopt);
    quilltag::platform::Seam().refuse_allocations = (false);
    quilltag::platform::Seam().largest_free_block = (std::nullopt);
    platform::ClearBreak();
  }
  void WriteAreaFile() {
    qt_test::WriteBytes(dir_ / "IMAIL.AR", qt_test::AreaFileBytes({{"A", "A"}}));
  }
  qt_test::TempDir dir_;
};

// No IMAIL.AR is written here, so exit code 10 rather than a complaint about the file shows that
// the store is set up first.
TEST_F(InProcessRun, NoStoreComesBeforeAMissingAreaFile) {
  quilltag::platform::Seam().store_pages = (0);
  const auto out = RunInProcess({}, dir_.path());
  EXPECT_EQ(out.exit_code, 10);
  EXPECT_EQ(out.screen, Banner() + "Not enough free EMS, need aprox. NumAreas * 307\n");
  EXPECT_EQ(out.keys_read, 0);
  EXPECT_EQ(out.error, "quilltag: the description store cannot be set up: not enough memory\n");
}

// A record takes 307 bytes, so 53 need 16271 and a 54th would need 16578, more than the page has.
// The 60 tags all differ, and TAG53 is the one refused. The run must then end without leaving an
// IMAIL-AR.NEW.
TEST_F(InProcessRun, AStoreThatCannotTakeARecordEndsTheRunWith20) {
  // One page holds 53 records; the 54th line cannot be stored.
  quilltag::platform::Seam().store_pages = (1);
  WriteAreaFile();
  std::string list;
  for (int i = 0; i < 60; ++i) list += "TAG" + std::to_string(i) + " d\r\n";
  qt_test::WriteBytes(dir_ / "LIST.NA", list);
  const auto out = RunInProcess({"LIST.NA"}, dir_.path());
  EXPECT_EQ(out.exit_code, 20);
  EXPECT_EQ(out.screen, Banner() + "Stream Error    : -4\nAdditional Info : 136\n");
  EXPECT_FALSE(qt_test::PathExists(dir_ / "IMAIL-AR.NEW"));
  EXPECT_EQ(out.keys_read, 0);
  EXPECT_EQ(out.error, "quilltag: the description store is full after 53 records; nothing was written\n");
}

// The fatal screen waits for one key before the run ends with 1, hence keys_read is 1, where the
// store failures above read none.
TEST_F(InProcessRun, NoMemoryForTheReadBufferShowsTheFatalScreen) {
  WriteAreaFile();
  qt_test::WriteBytes(dir_ / "LIST.NA", "A a\r\n");
  quilltag::platform::Seam().refuse_allocations = (true);
  const auto out = RunInProcess({"LIST.NA"}, dir_.path());
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.screen, Banner() + "Error : Not enough memory.\n Press any key...\n");
  EXPECT_EQ(out.keys_read, 1);
  EXPECT_EQ(out.error, "quilltag: not enough memory\n");
}

// Same failure as above, but the break comes while the key is awaited, and its 255 takes the place
// of exit code 1.
TEST_F(InProcessRun, ABreakAtTheKeyWaitEndsWith255) {
  WriteAreaFile();
  qt_test::WriteBytes(dir_ / "LIST.NA", "A a\r\n");
  quilltag::platform::Seam().refuse_allocations = (true);
  qt_test::InProcessOptions options;
  options.break_at_key = true;
  const auto out = RunInProcess({"LIST.NA"}, dir_.path(), options);
  EXPECT_EQ(out.exit_code, 255);
  // The literal is split because a hex escape takes every hex digit that follows: "\x18C" would be
  // read as one character.
  EXPECT_EQ(out.screen, Banner() + "Error : Not enough memory.\n Press any key...\n\x18" "C\n");
}

// The break is raised before the run starts, so not even the banner appears. Acting on it also
// clears the flag.
TEST_F(InProcessRun, ABreakIsActedOnAtTheNextConsoleWrite) {
  platform::RaiseBreak();
  const auto out = RunInProcess({"/?"}, dir_.path());
  EXPECT_EQ(out.exit_code, 255);
  EXPECT_EQ(out.screen, "\x18" "C\n");
  EXPECT_EQ(out.error, qt_test::StoppedLine(0));
  EXPECT_FALSE(platform::BreakPending());
}

#ifndef _WIN32  // Windows has no SIGINT to raise in-process; its handler is the console's
TEST_F(InProcessRun, TheSignalHandlerOnlyArmsTheFlag) {
  platform::InstallBreakHandler();
  // raise returns only after the handler has run, so the flag can be checked at once.
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_TRUE(platform::BreakPending());
  platform::ClearBreak();
}
#endif

TEST_F(InProcessRun, OutputThatCannotBeWrittenIsARuntimeError) {
  qt_test::InProcessOptions options;
  options.output_error = 101;
  const auto out = RunInProcess({"/?"}, dir_.path(), options);
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_EQ(out.error, "Runtime error 101 at 0000:0010.\nquilltag: cannot write standard output: disk full\n");
}

// An exit procedure is a plain function pointer and cannot capture, so it reports through a
// global.
bool g_earlier_proc_called = false;
void EarlierExitProc() { g_earlier_proc_called = true; }

TEST_F(InProcessRun, AnExitProcedureInstalledBeforeTheHookRunsAfterIt) {
  g_earlier_proc_called = false;
  platform::SetExitProc(&EarlierExitProc);
  const auto out = RunInProcess({"/?"}, dir_.path());
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_TRUE(g_earlier_proc_called);
  // The chain is used up by the run, leaving no procedure for a later test.
  EXPECT_EQ(platform::CurrentExitProc(), nullptr);
}

// Tests the boundary from both sides: 100 bytes of 100 are given, 101 end the run with a RunEnd.
TEST(SafeGetMem, TheLargestFreeBlockItselfCanBeHad) {
  quilltag::platform::Seam().largest_free_block = (100);
  void* block = nullptr;
  SafeGetMem(block, 100);
  EXPECT_NE(block, nullptr);
  FreeMem(block, 100);
  try {
    SafeGetMem(block, 101);
    ADD_FAILURE() << "more than the largest block was given";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
    EXPECT_FALSE(end.runtime_error);
    EXPECT_EQ(FatalMessage.Str(), "Error : Not enough memory.");
  }
  // A plain TEST has no fixture TearDown, so the limit is lifted here.
  quilltag::platform::Seam().largest_free_block = (std::nullopt);
}

// The prefix "Error : " has 8 characters, so with 250 more the text would be 258; the last three
// are dropped.
TEST(FatalError, TheMessageIsCutTo255Characters) {
  try {
    FatalError(String255(std::string(250, 'm')));
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
  }
  EXPECT_EQ(FatalMessage.Str(), ("Error : " + std::string(250, 'm')).substr(0, 255));
}

}  // namespace
}  // namespace quilltag
