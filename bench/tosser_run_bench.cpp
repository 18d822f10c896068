// A run on a tosser's configuration (/FC on a Husky fidoconfig, /CM on a
// crashmail.prefs, /MX on a Maximus msgarea.ctl or areas.toml) against reading the list and copying the configuration:
// once as any program must (cat and cp), once as QUILLTAG reads a list (a
// run on a configuration of one area) with cp. For 20 000 and 40 000
// areas, each bare and each in the list, QUILLTAG (writing config.new) and
// the two baselines run in turn; the medians, the ratios, and how the run
// grows from the one size to the other are printed.
//
//   quilltag-bench-tosser path/to/quilltag husky|crashmail|msgarea|toml [rounds]
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs argv in dir, its standard output dropped; gives the wall time.
double Run(const std::vector<std::string>& argv, const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    if (out < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
    ::dup2(out, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A configuration of `areas` bare areas, and a list for them; `one`, a
// configuration of one area.
void Generate(const std::string& dir, int areas, const std::string& kind, const std::string& config_name,
              const std::string& one_name) {
  std::filesystem::create_directories(dir);
  std::ofstream config(dir + "/" + config_name, std::ios::binary);
  std::ofstream list(dir + "/L.NA", std::ios::binary);
  std::ofstream one(dir + "/" + one_name, std::ios::binary);
  const bool crashmail = kind == "crashmail";
  if (crashmail) {
    config << "; generated\nAKA 2:201/329\nNODE 2:201/1 \"\" \"\"\n";
    one << "AREA AREA0.ECHO 2:201/329\n";
  } else if (kind == "msgarea") {
    config << "% generated\n";
    one << "MsgArea A0\n  Tag AREA0.ECHO\nEnd MsgArea\n";
  } else if (kind == "toml") {
    config << "# generated\n";
    one << "[[area]]\nname = \"a0\"\ntag = \"AREA0.ECHO\"\n";
  } else {
    config << "# generated\nset MSGB=/var/spool/fido/msgbase\n";
    one << "EchoArea AREA0.ECHO /spool/area0\n";
  }
  for (int i = 0; i < areas; ++i) {
    const std::string tag = "AREA" + std::to_string(i) + ".ECHO";
    if (crashmail) {
      config << "AREA \"" << tag << "\" 2:201/329 JAM \"/var/spool/fido/area" << i << "\"\nEXPORT 2:201/1\n";
    } else if (kind == "msgarea") {
      config << "MsgArea A" << i << "\n  Tag " << tag << "\n  Style Squish Echo\n  Path /var/max/a" << i
             << "\nEnd MsgArea\n\n";
    } else if (kind == "toml") {
      config << "[[area]]\nname = \"a" << i << "\"\ntag = \"" << tag << "\"\npath = \"/var/max/a" << i
             << "\"\nstyle = [\"squish\", \"echo\"]\n\n";
    } else {
      config << "EchoArea " << tag << " [MSGB]/area" << i << " -b Squish 2:5020/" << i % 1000 << "\n";
    }
    list << tag << " Description of area " << i << " for the benchmark\r\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kinds[] = {"husky", "crashmail", "msgarea", "toml"};
  if (argc < 3 || std::find(std::begin(kinds), std::end(kinds), std::string(argv[2])) == std::end(kinds)) {
    std::fprintf(stderr, "usage: quilltag-bench-tosser path/to/quilltag husky|crashmail|msgarea|toml [rounds]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const std::string which = argv[2];
  const std::string kind = which == "husky" ? "/FC:" : which == "crashmail" ? "/CM:" : "/MX:";
  // areas.toml is told by its name.
  const std::string config_name = which == "toml" ? "config.toml" : "config";
  const std::string one_name = which == "toml" ? "one.toml" : "one";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const std::string root = (std::filesystem::temp_directory_path() / ("quilltag-tosser-" + std::to_string(::getpid()))).string();
  double first = 0;
  for (const int areas : {20000, 40000}) {
    const std::string dir = root + "/" + std::to_string(areas);
    Generate(dir, areas, which, config_name, one_name);
    std::vector<double> ours;
    std::vector<double> copy;
    std::vector<double> list;
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(Run({program, kind + config_name, "L.NA"}, dir));
      copy.push_back(Run({"sh", "-c", "cat L.NA > /dev/null && cp " + config_name + " config.copy"}, dir));
      list.push_back(Run({program, kind + one_name, "L.NA", "/PREVIEW"}, dir) +
                     Run({"cp", config_name, "config.copy"}, dir));
    }
    const double q = Median(ours);
    const double c = Median(copy);
    const double l = Median(list);
    std::printf("%6d areas: quilltag %.4f s; cat + cp %.4f s, ratio %.2f; its list read + cp %.4f s, ratio %.2f", areas,
                q, c, q / c, l, q / l);
    if (first > 0) std::printf(", %.2f x the time of 20 000", q / first);
    std::printf("\n");
    if (first == 0) first = q;
  }
  std::filesystem::remove_all(root);
  return 0;
}
