// The text files of a tosser's configuration as the run read them, with the
// edits of their descriptions, and how their new text is written: beside
// each as "<file>.new", or in each one's place with "<file>.bak" kept.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "fill/area_file_kind.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "run/run_state.h"

namespace quilltag {

// Who else writes such files, and how to tell an earlier run's new text
// from the file's: for the messages and for the new files left from before.
struct EditedFilesOf {
  std::string_view writer;  // "hpt's areafix"
  std::string_view what;    // "configuration file"
  // The two texts differ in their descriptions alone.
  bool (*same_but_descriptions)(std::string_view earlier, std::string_view now);
};

// One file of the configuration, as read and as it is to be written.
struct ConfigFile {
  std::string name;   // as the configuration or the command line names it
  std::string bytes;  // as read
  std::int64_t stamp = -1;
  // An edit: `length` bytes at `at` give way to the text at `text_at` of
  // edit_text, which holds every edit's text, one after another.
  struct Edit {
    std::size_t at;
    std::size_t length;
    std::size_t text_at;
    std::size_t text_length;
  };
  std::vector<Edit> edits;
  std::string edit_text;
  // The edit's text is the pieces one after another.
  void AddEdit(std::size_t at, std::size_t length, std::initializer_list<std::string_view> pieces) {
    edits.push_back({at, length, edit_text.size(), 0});
    for (const std::string_view piece : pieces) edit_text.append(piece);
    edits.back().text_length = edit_text.size() - edits.back().text_at;
  }
  std::string written;  // the new file, or once replaced the backup, as shown
  // Filled and written only when it, and every file on its include path,
  // is the runner's or the top file's owner's.
  bool fillable = true;
};

// Reads the whole of the open file into bytes; false when it holds more
// than `most` bytes (a file that grows while it is read is read up to the
// bound). A failed read ends the run, naming `name`.
bool ReadAllOf(platform::File& file, std::string_view name, std::uint64_t most, std::string& bytes);

// How the lists' text comes into files of this text: UTF-8 throughout, and
// holding a character beyond ASCII, they are a UTF-8 configuration, which
// the screen shows as characters and whose tags fold only their ASCII
// letters; else the lists come in as for an area file when /CP names the
// page, as they come when the files are all ASCII, and as base letters
// otherwise.
ListText TakeCodingOf(const std::vector<ConfigFile>& files, const platform::CodePage* code_page);

// The line after the totals for files written so: what would be filled
// with /PREVIEW, what was written or replaced, or that `top` was left as
// it was.
std::string EditedFilesOutcome(const std::vector<ConfigFile>& files, std::string_view top, bool preview,
                               bool replaced);

// Text of such a file for the log, which is UTF-8: as it stands when it is
// UTF-8 already, else from the code page.
std::string ConfigTextForLog(std::string_view text);

// "<file>:<line>", for the log and the reason lines.
std::string WhereIn(const ConfigFile& file, int line);

// Writes the file's text with its edits made into out, in one pass over it;
// a failed write ends the run, naming `name`.
void WriteEditedText(platform::File& out, const ConfigFile& file, std::string_view name);

// Without /UPDATE each changed file is written as "<file>.new" beside it;
// beside one that does not change, an earlier run's "<file>.new" is
// removed, any other told of.
void WriteNewFiles(std::vector<ConfigFile>& files, const EditedFilesOf& of);
// Each changed file replaced as the area file is: a new file beside it that
// takes its place, the old one kept as "<file>.bak". Every file is checked
// to be as it was read before the first is replaced; the first of `files`
// is the top file, held open under its lock as `top`. What stopped runs
// left beside them is cleared first. On a failure no temporary file stays,
// and the files replaced before it are put back from their backups.
void ReplaceChangedFiles(std::vector<ConfigFile>& files, platform::File& top, const EditedFilesOf& of);
// The files written as the run's choices say: nothing with /PREVIEW, each
// changed one replaced with /UPDATE, else "<file>.new" beside it; the top
// file is closed after. True when the files were replaced.
bool WriteEditedFiles(std::vector<ConfigFile>& files, platform::File& top, const RunChoices& choices,
                      const EditedFilesOf& of);

// Two texts give the same but for their description lines: their other
// lines, each without the CRs before its line end, stand the same and in
// the same order.
bool SameButLines(std::string_view earlier, std::string_view now, bool (*is_description)(std::string_view line));

}  // namespace quilltag
