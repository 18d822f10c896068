// Root's nightly run among other users' files: the attacker's steps are done
// as nobody (in a child that gives up root), then the run as root, and what
// was written, its owner and mode, what was not, and the exit code are
// looked at. Skipped where the tests do not run as root.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

#ifndef _WIN32
namespace {

// The helpers of the test support, by their own names.
using namespace qt_test;  // NOLINT(google-build-using-namespace)

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Runs `step` as nobody in a child; gives true when it ended well.
bool AsNobody(const std::function<bool()>& step) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) _exit(3);
    _exit(step() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child, as nobody, that holds a lock of the file (flock, as `flock -s`)
// until it is killed.
struct NobodysLock {
  pid_t pid = -1;
  NobodysLock(const std::string& path, int operation) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      if (::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) _exit(3);
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, operation) != 0) _exit(4);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) pid = -1;
    ::close(ready[0]);
  }
  ~NobodysLock() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  NobodysLock(const NobodysLock&) = delete;
  NobodysLock& operator=(const NobodysLock&) = delete;
};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

class OtherUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as nobody";
    // A folder anyone may write in, as a shared one is.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    ::umask(022);
  }
  TempDir dir_;
};

// What QUILLTAG creates is no more readable than what it comes from, is
// root's, and is never a file that another user planted at its name.
TEST_F(OtherUsers, WhatIsCreatedIsFreshAndNoMoreReadableThanItsSource) {
  WriteBytes(dir_ / "L.NA", "A.ECHO Alpha\r\n");
  WriteBytes(dir_ / "config", "EchoArea A.ECHO /a 2:5020/1 -p SecretPw\n");
  ASSERT_EQ(::chmod((dir_ / "config").c_str(), 0600), 0);
  WriteBytes(dir_ / "IMAIL.AR", AreaFileBytes({{"A.ECHO", "A.ECHO"}}));
  ASSERT_EQ(::chmod((dir_ / "IMAIL.AR").c_str(), 0600), 0);
  // nobody plants config.new as a file of his, and IMAIL-AR.NEW as a FIFO.
  ASSERT_TRUE(AsNobody([&] {
    const int fd = ::open((dir_ / "config.new").c_str(), O_WRONLY | O_CREAT, 0666);
    return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0 &&
           ::mkfifo((dir_ / kNew).c_str(), 0666) == 0;
  }));
  const auto start = std::chrono::steady_clock::now();
  auto out = RunProgram({"/FC:config", "L.NA"}, dir_.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "quilltag: config.new was a file of nobody's; it is replaced by a new file\n");
  EXPECT_EQ(ReadBytes(dir_ / "config.new"), "EchoArea A.ECHO /a 2:5020/1 -p SecretPw -d \"Alpha\"\n");
  struct stat st = StatOf(dir_ / "config.new");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  out = RunProgram({"/IA:IMAIL.AR", "L.NA"}, dir_.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, "quilltag: IMAIL-AR.NEW was a FIFO of nobody's; it is replaced by a new file\n");
  st = StatOf(dir_ / kNew);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A list, an include or a configuration that nobody's link leads to, from a
// file of root's, is not read; an included file of nobody's is read and
// left, and so is every file it includes.
TEST_F(OtherUsers, AnotherUsersLinksAndFilesAreNotFollowedNorWritten) {
  const std::string secret = dir_ / "secret";
  WriteBytes(secret, "A.ECHO TopSecretPw\r\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string root_only = dir_ / "root.cfg";
  WriteBytes(root_only, "EchoArea R.ECHO /r\n");
  ASSERT_EQ(::chmod(root_only.c_str(), 0600), 0);
  WriteBytes(dir_ / "config", "include areas.cfg\nEchoArea A.ECHO /a\n");
  WriteBytes(dir_ / "L.NA", "A.ECHO Alpha\r\nR.ECHO Root\r\nN.ECHO Nobody\r\n");
  ASSERT_TRUE(AsNobody([&] {
    std::FILE* f = std::fopen((dir_ / "areas.cfg").c_str(), "w");
    if (f == nullptr) return false;
    std::fputs(("EchoArea N.ECHO /n\ninclude " + root_only + "\n").c_str(), f);
    return std::fclose(f) == 0 && ::symlink(secret.c_str(), (dir_ / "LINK.NA").c_str()) == 0 &&
           ::symlink((dir_ / "config").c_str(), (dir_ / "linked.cfg").c_str()) == 0;
  }));
  const ino_t root_inode = StatOf(root_only).st_ino;
  // The list through nobody's link is not read.
  auto out = RunProgram({"/FC:config", "LINK.NA"}, dir_.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 15);
  const std::string left = "quilltag: areas.cfg is nobody's, neither the runner's nor the configuration's owner's: "
                           "its areas, and those of the files it includes, are read and left as they are\n";
  EXPECT_EQ(out.error, left +
                           "quilltag: cannot read LINK.NA: it is a link of nobody's, and the file it leads to is "
                           "root's\nquilltag: no list could be read; nothing was written\n");
  // Nor a configuration through his link.
  out = RunProgram({"/FC:linked.cfg", "L.NA"}, dir_.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 12);
  EXPECT_EQ(out.error, "quilltag: cannot read linked.cfg (named by /FC): it is a link of nobody's, and the file it "
                       "leads to is root's; nothing was written\n");
  // His included file, and root's file that it includes, are read and left.
  out = RunProgram({"/FC:config", "L.NA", "/UPDATE", "/LOG:q.log"}, dir_.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_EQ(out.error, left);
  EXPECT_EQ(ReadBytes(dir_ / "config"), "include areas.cfg\nEchoArea A.ECHO /a -d \"Alpha\"\n");
  EXPECT_EQ(ReadBytes(root_only), "EchoArea R.ECHO /r\n");
  EXPECT_EQ(StatOf(root_only).st_ino, root_inode);
  EXPECT_FALSE(PathExists(root_only + ".bak"));
  EXPECT_FALSE(PathExists(dir_ / "areas.cfg.bak"));
  EXPECT_NE(ReadLog(dir_ / "q.log").find("EchoArea N.ECHO is in a file of another user's; left as it is"),
            std::string::npos);
}

// A lock that nobody holds, who cannot write the file, is not waited for:
// the area file, a configuration and an included file alike. The log names
// the holder.
TEST_F(OtherUsers, ALockOfAUserWhoCannotWriteIsNotWaitedFor) {
  WriteBytes(dir_ / "L.NA", "A.ECHO Alpha\r\nB.ECHO Beta\r\n");
  WriteBytes(dir_ / "IMAIL.AR", AreaFileBytes({{"A.ECHO", "A.ECHO"}}));
  WriteBytes(dir_ / "config", "include areas.cfg\nEchoArea A.ECHO /a\n");
  WriteBytes(dir_ / "areas.cfg", "EchoArea B.ECHO /b\n");
  struct Case {
    std::string locked;
    int operation;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"IMAIL.AR", LOCK_SH, {"/IA:IMAIL.AR", "L.NA", "/UPDATE", "/LOG:q.log"}},
      {"config", LOCK_EX, {"/FC:config", "L.NA", "/LOG:q.log"}},
      {"areas.cfg", LOCK_EX, {"/FC:config", "L.NA", "/LOG:q.log"}},
      {"config", LOCK_SH, {"/FC:config", "L.NA", "/UPDATE", "/LOG:q.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked + " " + c.args.back());
    NobodysLock held(dir_ / c.locked, c.operation);
    ASSERT_GT(held.pid, 0);
    const auto start = std::chrono::steady_clock::now();
    const auto out = RunProgram(c.args, dir_.path(), kNoImail);
    EXPECT_EQ(out.exit_code, 0) << out.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const std::string log = ReadLog(dir_ / "q.log");
    EXPECT_NE(log.find(c.locked + " is locked by process " + std::to_string(held.pid)), std::string::npos) << log;
    EXPECT_NE(log.find(" of nobody's, who cannot write it: not waited for, the run goes on\n"), std::string::npos);
    std::filesystem::remove(dir_ / "q.log");
  }
}

// An /UPDATE that goes on past nobody's lock still takes its turn with the
// other runs: while another holds the turn (QUILLTAG's own lock file, which
// nobody cannot open), it waits, and ends with 5 when the wait runs out.
TEST_F(OtherUsers, AnUpdatePastALockOfNobodysStillTakesItsTurn) {
  WriteBytes(dir_ / "L.NA", "A.ECHO Alpha\r\n");
  const std::string areas = AreaFileBytes({{"A.ECHO", "A.ECHO"}});
  WriteBytes(dir_ / "IMAIL.AR", areas);
  NobodysLock held(dir_ / "IMAIL.AR", LOCK_SH);
  ASSERT_GT(held.pid, 0);
  const std::string turn = dir_ / "IMAIL.AR.quilltag-lock";
  const int fd = ::open(turn.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ProgramOptions seam;
  seam.program = QUILLTAG_SEAM_EXE;
  auto out = RunProgram({"lock-wait-ms=600", "/IA:IMAIL.AR", "L.NA", "/UPDATE"}, dir_.path(), kNoImail, "", 0, seam);
  EXPECT_EQ(out.exit_code, 5);
  EXPECT_EQ(out.error.substr(out.error.find('\n') + 1),
            "quilltag: cannot read IMAIL.AR: another QUILLTAG run holds it; waited 1 s, nothing was written\n");
  EXPECT_EQ(ReadBytes(dir_ / "IMAIL.AR"), areas);
  // Once the turn is let go, the update is made.
  ::close(fd);
  out = RunProgram({"/IA:IMAIL.AR", "L.NA", "/UPDATE"}, dir_.path(), kNoImail);
  EXPECT_EQ(out.exit_code, 0) << out.error;
  EXPECT_TRUE(PathExists(dir_ / "IMAIL.BAK"));
  EXPECT_EQ(StatOf(turn).st_mode & 07777, 0600u);
}

}  // namespace
#endif
