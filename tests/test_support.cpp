/*
 * Builds the exact bytes the tests feed to QUILLTAG and the exact text they expect back, so that
 * whole files and whole screens can be compared. Area records are joined into an area file and
 * paired with a list that matches them, and a patched copy of a record serves as the expected
 * result. In-process runs call the main line directly, with console and error text caught through
 * the process-wide platform seam, so only one such run can be active at a time.
 */
#include "test_support.h"

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/runtime.h"
#include "main_line.h"

namespace qt_test {

TempDir::~TempDir() {
  // Both calls report through ec, since an exception leaving a destructor would end the test
  // program.
  std::error_code ec;
  // Give back write permission that a test took away, so everything goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives a marker text, so a comparison fails readably; an empty file gives an
  // empty string.
  if (!in) return std::string("<missing>");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadLog(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR right before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return text;
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, not its target, so a link that leads nowhere still exists.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

std::string AreaRecordBytes(const Area& area, int seed) {
  std::string r(2228, '\0');
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Seed 0 starts with bytes 5 and 36, seed 1 with 22 and 53; the pattern comes round again
    // after 256 seeds.
    r[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 17 + 5) & 0xFF);
  }
  // Tag field: 51 bytes from 0; description field: 61 bytes from 51.
  for (std::size_t i = 0; i < area.tag.size() && i < 51; ++i) r[i] = area.tag[i];
  // A text that fills its field gets no zero; after a shorter one, the bytes behind the zero keep
  // the pattern.
  if (area.tag.size() < 51) r[area.tag.size()] = '\0';
  for (std::size_t i = 0; i < area.description.size() && i < 61; ++i) r[51 + i] = area.description[i];
  if (area.description.size() < 61) r[51 + area.description.size()] = '\0';
  return r;
}

std::string AreaFileBytes(const std::vector<Area>& areas) {
  std::string out;
  for (std::size_t i = 0; i < areas.size(); ++i) out += AreaRecordBytes(areas[i], static_cast<int>(i));
  return out;
}

std::string WithDescription(std::string record, const std::string& description) {
  // At most 60 bytes go in, so the zero lands at 111 at the latest, the field's last byte. Bytes
  // behind the zero stay as they were.
  const std::size_t n = description.size() < 60 ? description.size() : 60;
  for (std::size_t i = 0; i < n; ++i) record[51 + i] = description[i];
  record[51 + n] = '\0';
  return record;
}

namespace {

class CurrentDir {
 public:
  // The old directory is saved before the change; the current directory belongs to the whole
  // process, not to one thread.
  explicit CurrentDir(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }

 private:
  std::filesystem::path saved_;
};

}  // namespace

RunOutput RunInProcess(const std::vector<std::string>& args, const std::string& dir,
                       const InProcessOptions& options) {
  StringSink sink;
  sink.fail_with = options.output_error;
  CountingKeys keys;
  keys.break_at_key = options.break_at_key;
  quilltag::platform::TranscriptOut console_out(sink, quilltag::platform::GlyphStyle::kRaw, "\n");
  quilltag::platform::Console console(console_out, keys);
  quilltag::platform::Seam().console = (&console);
  std::string errors;
  quilltag::platform::Seam().error_lines = (&errors);
  RunOutput out;
  {
    CurrentDir cd(dir);
    out.exit_code = quilltag::RunQuilltag(args);
  }
  // The seam points at locals of this call, so both pointers must be cleared before they go out of
  // scope.
  quilltag::platform::Seam().error_lines = (nullptr);
  quilltag::platform::Seam().console = (nullptr);
  out.screen = sink.text;
  out.error = errors;
  out.keys_read = keys.reads;
  return out;
}

std::string Banner() { return "\nQUILLTAG Version 1.00 (c) 2026 The QUILLTAG developers\n\n"; }

QualifyingFiles QualifyingAreas(int count, const std::string& words) {
  std::vector<Area> areas;
  QualifyingFiles files;
  for (int i = 0; i < count; ++i) {
    const std::string tag = "AREA." + std::to_string(i);
    areas.push_back({tag, tag});
    files.list += tag + " " + words + " " + std::to_string(i) + "\r\n";
  }
  files.areas = AreaFileBytes(areas);
  return files;
}

std::string Totals(int records, int added) {
  return "\nTotal Descriptive records    : " + std::to_string(records) +
         "\nTotal new descriptions added : " + std::to_string(added) + "\n\n";
}

std::string NotFound(const std::string& name) {
  return "FIDONET.NA Compatible file not found!\n  -> " + name + "\n";
}

std::string Replaced(const std::string& tag, const std::string& description) {
  // With tag "A" the width is 59, and 15 + 1 + 4 + 59 makes 79 columns; a description of 60
  // characters is cut and marked. The subtraction is unsigned, so a tag may have at most 60
  // characters.
  const std::size_t width = 60 - tag.size();
  std::string shown = description.substr(0, width);
  shown.resize(width, ' ');
  std::string line = "Processing ... " + tag + " -> " + shown;
  return line + (description.size() > width ? "\x10\n" : "\n");
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting by byte value puts upper case before lower.
  std::sort(names.begin(), names.end());
  return names;
}

std::string StoppedLine(int signal, const std::string& left) {
  static const std::map<int, std::string> kNames = {
#ifndef _WIN32
      {SIGHUP, "signal HUP"},   {SIGQUIT, "signal QUIT"}, {SIGTERM, "signal TERM"},    {SIGUSR1, "signal USR1"},
      {SIGUSR2, "signal USR2"}, {SIGALRM, "signal ALRM"}, {SIGXCPU, "signal XCPU"},    {SIGVTALRM, "signal VTALRM"},
      {SIGPROF, "signal PROF"},
#endif
  };
  const auto named = kNames.find(signal);
  // A signal without an entry, SIGINT among them, reads as Ctrl+C; on Windows the table is empty.
  return "quilltag: stopped by " + (named != kNames.end() ? named->second : std::string("Ctrl+C")) + left + "\n";
}

}  // namespace qt_test
