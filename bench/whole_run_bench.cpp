// The whole program against the work any program must do: read the lists
// once (cat) and copy the area file once (cp). First a small run (a short
// list, three areas) paired with a copy of its area file, 40 times: what
// starting and ending costs beyond the copy. Then, for each tier of
// generated inputs, QUILLTAG (with /FORCED) and cat + cp run alternately;
// the medians, their ratio, the cost per list line and per area, and
// QUILLTAG's peak memory are printed. Then the same runs on a
// pseudo-terminal against into a file, where every area leaves a row on the
// screen.
//
//   quilltag-bench-run path/to/quilltag [rounds]
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "generate.h"

namespace {

// In a child: becomes the program argv names, or ends with 127.
[[noreturn]] void Exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  _exit(127);
}

struct Timing {
  double seconds = 0;
  long max_rss_kib = 0;
};

// Runs argv in dir with standard output to out_path; gives the wall time
// and the peak resident memory of the child.
Timing Run(const std::vector<std::string>& argv, const std::string& dir, const std::string& out_path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
    ::dup2(out, 1);
    Exec(argv);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", argv[0].c_str(), status);
    std::exit(1);
  }
  // What the run left to be written back goes out before the next run,
  // outside the time of either.
  ::sync();
  return Timing{std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

// Runs argv in dir on a pseudo-terminal of 80 columns, reading and dropping
// what it shows as a terminal window would; gives the wall time.
double RunOnTerminal(const std::vector<std::string>& argv, const std::string& dir) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("TERM", "xterm", 1);
    Exec(argv);
  }
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  static char buffer[1 << 16];
  while (::read(master, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  ::close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d on a terminal\n", argv[0].c_str(), status);
    std::exit(1);
  }
  ::sync();
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The least of the rounds: on a busy machine the round least disturbed
// tells most about the program's own cost.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The folder a tier's inputs are written to, made anew.
std::string FreshBenchDir() {
  const std::string dir =
      (std::filesystem::temp_directory_path() / (std::string("quilltag-bench-").append(std::to_string(::getpid()))))
          .string();
  std::filesystem::create_directories(dir);
  return dir;
}

struct Tier {
  std::uint64_t lines;
  std::uint64_t areas;
};

std::string TierName(const Tier& t) { return std::to_string(t.lines) + " x " + std::to_string(t.areas); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quilltag-bench-run path/to/quilltag [rounds]\n");
    return 2;
  }
  const std::string quilltag = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const Tier tiers[] = {{3000, 3000}, {30000, 20000}, {300000, 100000}, {10000, 300000}, {1000000, 10000}};

  // A small run paired with a copy of its area file: the median of the
  // ratios of the pairs.
  {
    const std::string dir = FreshBenchDir();
    qt_bench::WriteList(dir + "/L.NA", 3);
    qt_bench::WriteAreas(dir + "/IMAIL.AR", 3, 3);
    std::vector<double> ratios;
    for (int r = 0; r < 40; ++r) {
      std::filesystem::remove(dir + "/IMAIL-AR.NEW");
      const double q = Run({quilltag, "L.NA"}, dir, dir + "/screen.txt").seconds;
      std::filesystem::remove(dir + "/X");
      const double c = Run({"cp", "IMAIL.AR", "X"}, dir, "/dev/null").seconds;
      ratios.push_back(q / c);
    }
    std::printf("a run on three areas against cp of them: %.2f (median of 40 pairs)\n", Median(ratios));
    std::filesystem::remove_all(dir);
  }

  // The cost of starting and ending: a run over a one-line list and an
  // empty area file.
  double fixed = 0;
  {
    const std::string dir = FreshBenchDir();
    qt_bench::WriteList(dir + "/LIST.NA", 1);
    qt_bench::WriteAreas(dir + "/EMPTY.AR", 0, 0);
    std::vector<double> runs;
    for (int r = 0; r < rounds; ++r) {
      std::filesystem::remove(dir + "/IMAIL-AR.NEW");
      runs.push_back(Run({quilltag, "LIST.NA", "/FORCED", "/IA:EMPTY.AR"}, dir, dir + "/screen.txt").seconds);
    }
    fixed = Least(runs);
    std::filesystem::remove_all(dir);
  }
  std::printf("start and end of a run: %.1f ms (least of %d)\n\n", fixed * 1e3, rounds);

  std::printf("%-18s %9s %9s %6s %9s %9s %6s %8s %8s %8s\n", "lists x areas", "quilltag", "cat+cp", "ratio",
              "least", "least", "ratio", "us/line", "us/area", "peak MiB");
  std::printf("%-18s %9s %9s %6s %9s %9s %6s\n", "", "median", "median", "", "quilltag", "cat+cp", "");
  for (const Tier& t : tiers) {
    const std::string dir = FreshBenchDir();
    qt_bench::WriteList(dir + "/LIST.NA", t.lines);
    qt_bench::WriteAreas(dir + "/IMAIL.AR", t.areas, t.lines);
    qt_bench::WriteAreas(dir + "/EMPTY.AR", 0, 0);
    const std::string out = dir + "/screen.txt";
    std::vector<double> ours, base, list_only;
    long rss = 0;
    // Every run writes a new file: the one before goes first, outside the
    // time, as cutting a big file back costs the file system time of its own.
    const auto fresh = [&dir](const char* name) { std::filesystem::remove(dir + "/" + name); };
    for (int r = 0; r < rounds; ++r) {
      fresh("IMAIL-AR.NEW");
      const Timing q = Run({quilltag, "LIST.NA", "/FORCED"}, dir, out);
      ours.push_back(q.seconds);
      rss = std::max(rss, q.max_rss_kib);
      const Timing c = Run({"cat", "LIST.NA"}, dir, "/dev/null");
      fresh("COPY.AR");
      const Timing p = Run({"cp", "IMAIL.AR", "COPY.AR"}, dir, "/dev/null");
      base.push_back(c.seconds + p.seconds);
      fresh("IMAIL-AR.NEW");
      list_only.push_back(Run({quilltag, "LIST.NA", "/FORCED", "/IA:EMPTY.AR"}, dir, out).seconds);
    }
    const double q = Median(ours);
    const double b = Median(base);
    const double lq = Least(ours);
    const double lb = Least(base);
    const double ll = Least(list_only);
    const std::string name = TierName(t);
    // Per line: the list-only run less the start and end; per area: the
    // whole run less the list-only run. Both from the least rounds.
    std::printf("%-18s %8.3fs %8.3fs %6.2f %8.3fs %8.3fs %6.2f %8.3f %8.3f %8.1f\n", name.c_str(), q, b, q / b, lq, lb,
                lq / lb, std::max(0.0, ll - fixed) / static_cast<double>(t.lines) * 1e6,
                std::max(0.0, lq - ll) / static_cast<double>(t.areas) * 1e6, static_cast<double>(rss) / 1024.0);
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
  }

  std::printf("\n%-18s %9s %9s %6s %9s %9s %6s\n", "lists x areas", "file", "terminal", "ratio", "least", "least",
              "ratio");
  std::printf("%-18s %9s %9s %6s %9s %9s %6s\n", "", "median", "median", "", "file", "terminal", "");
  const Tier shown[] = {{300000, 100000}, {10000, 300000}};
  for (const Tier& t : shown) {
    const std::string dir = FreshBenchDir();
    qt_bench::WriteList(dir + "/LIST.NA", t.lines);
    qt_bench::WriteAreas(dir + "/IMAIL.AR", t.areas, t.lines);
    std::vector<double> file, terminal;
    for (int r = 0; r < rounds; ++r) {
      std::filesystem::remove(dir + "/IMAIL-AR.NEW");
      file.push_back(Run({quilltag, "LIST.NA", "/FORCED"}, dir, dir + "/screen.txt").seconds);
      std::filesystem::remove(dir + "/IMAIL-AR.NEW");
      terminal.push_back(RunOnTerminal({quilltag, "LIST.NA", "/FORCED"}, dir));
    }
    const double f = Median(file);
    const double tt = Median(terminal);
    const std::string name = TierName(t);
    std::printf("%-18s %8.3fs %8.3fs %6.2f %8.3fs %8.3fs %6.2f\n", name.c_str(), f, tt, tt / f, Least(file),
                Least(terminal), Least(terminal) / Least(file));
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
  }
  return 0;
}
