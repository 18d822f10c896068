// Helpers shared by the tests: temporary directories, files of exact bytes,
// area-file fixtures, and running QUILLTAG in-process or as a program.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file_faults.h"
#include "platform/runtime.h"
#include "platform/test_seam.h"

namespace qt_test {

// The environment of a run that must not find IMAIL's folder, and the new
// area file's name: what nearly every end-to-end test needs.
inline const std::map<std::string, std::optional<std::string>> kNoImail = {{"IMAIL", std::nullopt}};
inline const std::string kNew = "IMAIL-AR.NEW";

// A small generator of repeatable pseudo-random numbers (0 to 32767).
class Lcg {
 public:
  explicit Lcg(unsigned seed) : state_(seed) {}
  unsigned operator()() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 0x7FFF;
  }

 private:
  unsigned state_;
};

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// A run's log with LF line ends, whatever the host writes (CR LF on
// Windows), for the tests that look for its lines.
std::string ReadLog(const std::string& path);
bool PathExists(const std::string& path);

// One area record: tag and description as they stand in the fields (each
// written with its zero, unless the text fills the field), the other bytes a
// pattern that tells the record apart.
struct Area {
  std::string tag;
  std::string description;
};
std::string AreaRecordBytes(const Area& area, int seed);
std::string AreaFileBytes(const std::vector<Area>& areas);

// count areas whose description is their tag (AREA.0, AREA.1, ...), and a
// list that carries each of them, "<tag> <words> <number>".
struct QualifyingFiles {
  std::string areas;
  std::string list;
};
QualifyingFiles QualifyingAreas(int count, const std::string& words);

// The record a faithful copy gives once its description is replaced.
std::string WithDescription(std::string record, const std::string& description);

// A run's words and environment, with the exit code and the standard error
// it must give: the rows of the tables of reason lines.
struct ReasonCase {
  std::vector<std::string> args;
  std::map<std::string, std::optional<std::string>> env;
  int exit_code;
  std::string error;
};

struct RunOutput {
  int exit_code = -1;
  std::string screen;  // the transcript (with LF line ends on every host)
  std::string raw_screen;  // the bytes as the program wrote them
  std::string error;   // standard error
  int keys_read = 0;
};

struct InProcessOptions {
  bool break_at_key = false;  // the operator breaks at the key wait
  int output_error = 0;       // every console output fails with this number
};

// Runs the main line in this process, in dir, with a transcript console.
RunOutput RunInProcess(const std::vector<std::string>& args, const std::string& dir,
                       const InProcessOptions& options = {});

struct ProgramOptions {
  int signal = 2;                  // sent interrupt_after_ms after the start (SIGINT)
  long file_size_limit = -1;       // RLIMIT_FSIZE in bytes, or none
  std::function<void()> meanwhile;  // runs while the program runs
  std::string program;              // another program to run than build/quilltag
  std::string command_line;         // Windows: the whole command line, as typed
  int stop_within_ms = 10000;       // after the signal; a program still running then is killed
  bool stdout_unread = false;       // standard output is a pipe that nobody reads
};

// Runs build/quilltag in dir; env entries with no value are removed.
// With interrupt_after_ms, a signal is sent that long after the start.
RunOutput RunProgram(const std::vector<std::string>& args, const std::string& dir,
                     const std::map<std::string, std::optional<std::string>>& env = {},
                     const std::string& stdin_bytes = "", int interrupt_after_ms = 0,
                     const ProgramOptions& options = {});

#ifndef _WIN32
// Runs build/quilltag in dir on a pseudo-terminal of the given width; gives
// every byte the terminal received.
RunOutput RunOnTerminal(const std::vector<std::string>& args, const std::string& dir,
                        const std::map<std::string, std::optional<std::string>>& env, int columns);
#endif

#ifndef _WIN32
// Waits up to `seconds` for the program pid, started on the pseudo-terminal
// whose master side is `master`, to end, reading and dropping what it shows
// meanwhile; one that has not ended by then is killed. True when it ended by
// itself; status is what waitpid gave. Waited for by the clock: a poll that
// returns at once (the terminal's other side closed) does not use the time
// up. The master side is closed.
bool WaitForProgramOnTerminal(int pid, int master, int seconds, int& status);
#endif

// The reason line of a run that a signal (or Ctrl+C, on Windows) stopped,
// with what it left: "; nothing was written", or the partial IMAIL-AR.NEW.
std::string StoppedLine(int signal, const std::string& left = "; nothing was written");

// The three lines every run starts with.
std::string Banner();
// The totals that end a run, and the lines of a missing list.
std::string Totals(int records, int added);
std::string NotFound(const std::string& name);
// The line a replaced area leaves: 79 columns and a line end, or 80 with
// the marker when the description had to be cut.
std::string Replaced(const std::string& tag, const std::string& description);
inline const std::string kDone = "Processing ... Done!\n";
// The names in dir, sorted.
std::vector<std::string> Listing(const std::string& dir);

// A transcript console writing into a string.
class StringSink final : public quilltag::platform::ByteSink {
 public:
  quilltag::platform::IoStatus Put(std::string_view bytes) override {
    if (fail_with != 0) return {static_cast<quilltag::platform::ErrorNumber>(fail_with), 0};
    text.append(bytes);
    return quilltag::platform::kIoOk;
  }
  std::string text;
  int fail_with = 0;
};

class CountingKeys final : public quilltag::platform::KeySource {
 public:
  quilltag::platform::IoStatus ReadKey() override {
    ++reads;
    if (break_at_key) quilltag::platform::RaiseBreak();
    return quilltag::platform::kIoOk;
  }
  bool break_at_key = false;
  void DiscardTypeAhead() override {}
  int reads = 0;
};

// Arms one file fault (or none), and one that follows it, and starts the
// call counts again.
inline void SetFileFault(std::optional<quilltag::platform::FileFault> fault,
                         std::optional<quilltag::platform::FileFault> then = std::nullopt) {
  quilltag::platform::Seam().file_fault = fault;
  quilltag::platform::Seam().then_fault = then;
  quilltag::platform::Seam().file_calls = {};
}
// Calls of op made since the fault was last set.
inline std::uint32_t FileCallCount(quilltag::platform::FileOp op) {
  return quilltag::platform::Seam().file_calls[static_cast<int>(op)];
}

}  // namespace qt_test
