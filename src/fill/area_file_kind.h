// The seam between a run and the file it fills: what every kind of area
// file (IMAIL.AR, a Husky configuration, crashmail.prefs) does for the
// run, and the run's choices that reach it, as one value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/code_pages.h"
#include "run/fatal_errors.h"
#include "run/run_state.h"
#include "text/len_string.h"

namespace quilltag {

// What the sysop asked of the file, from the switches.
struct RunChoices {
  bool forced = false;   // /FORCED: every listed area, bare or not
  bool update = false;   // /UPDATE: replaced in place, the old file kept
  bool preview = false;  // /PREVIEW: nothing written
  // /CP: the file's code page; nullptr when none is named.
  const platform::CodePage* code_page = nullptr;
  // The file, as named, and who named it (" (named by /FC)"), for the
  // reason lines.
  NameString file;
  std::string named_by;
  // The file read is the one replaced, under the lock for writing.
  bool Replacing() const { return update && !preview; }
};

// Tags compare exactly in an IMAIL area file, as its tosser compares them,
// and without regard to the case of ASCII letters in a tosser's
// configuration.
enum class TagCase { kExact, kFolded };

// One area of the file, as the tosser's own reader reads it.
struct AreaInFile {
  std::string_view tag;
  // Its description; none when the area has none.
  std::optional<std::string_view> description;
  // Why it is left as it is, as the log tells it ("<where>: <what> <tag>
  // <why>"); empty when it may be filled.
  std::string left;
};

// What giving the current area a description made of it.
struct FillResult {
  enum class What { kNothing, kSame, kFilled } what = What::kNothing;
  std::string text;  // as the tosser reads it back, for the log
  std::string row;   // as the screen's row shows it, when not the text
  int cut_to = 0;    // cut to the most the file keeps, in bytes; 0: whole
};

// What a run does with the file it fills, step by step:
//  Open, before the lists: the file is there and may be filled (and, with
//    /UPDATE, replaced); a kind that reads its file whole reads it now,
//    under its lock. Ends the run when it may not.
//  ListTextInto: how the lists' text comes into it, once it is open.
//  BeginPass, AtEnd, Next, Fill, AreaDone, EndAreas: the pass over its
//    areas, once the lists hold a description.
//  Write: the new file or files, or the file replaced; nothing with
//    /PREVIEW.
//  Outcome: what became of the file, after the totals.
class AreaFileKind {
 public:
  virtual ~AreaFileKind() = default;
  virtual void Open() = 0;
  virtual ListText ListTextInto() const = 0;
  virtual void BeginPass() {}
  virtual bool AtEnd() = 0;
  virtual AreaInFile Next() = 0;
  // Gives the area Next handed out the description the lists hold for it.
  virtual FillResult Fill(const String255& description) = 0;
  // The area Next handed out is done with, changed or not.
  virtual void AreaDone() {}
  virtual void EndAreas() {}
  virtual void Write() = 0;
  // A stop in the pass or the writing, before it ends the run: the reason
  // line may say what became of the file.
  virtual void TellStop(RunEnd& end) { (void)end; }
  // The line after the totals: on the screen and in the log, or (when not
  // on_screen) in the log alone; none when empty.
  struct Outcome {
    std::string line;
    bool on_screen = true;
  };
  virtual Outcome OutcomeOf(bool any_list) const = 0;
  virtual TagCase Tags() const = 0;
  // The file's text as the log, which is UTF-8, writes it.
  virtual std::string TextForLog(std::string_view text) const = 0;
};

}  // namespace quilltag
