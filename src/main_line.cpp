// The main line of a run.
#include "main_line.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "cmdline/command_tail.h"
#include "cmdline/switch_words.h"
#include "file_choice.h"
#include "fill/fill_pass.h"
#include "lists/description_store.h"
#include "lists/list_reader.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "run/syntax_page.h"
#include "platform/code_pages.h"
#include "platform/console.h"
#include "text/case_map.h"
#include "text/file_names.h"

namespace quilltag {

namespace {

constexpr const char* kCopyright = "(c) 2026 The QUILLTAG developers";

// The page /CP names: its number, digits alone.
const platform::CodePage* CodePageNamed(const String255& value) {
  if (value.Empty() || value.Length() > 3) return nullptr;
  int number = 0;
  for (const char c : value.View()) {
    if (c < '0' || c > '9') return nullptr;
    number = number * 10 + (c - '0');
  }
  return platform::FindCodePage(number);
}

// The switches, in the order the main line asks for them.
const SwitchSet kSwitches{{"FORCED", "UPDATE", "PREVIEW", "DASH"}, {"LOG", "NA", "IA", "FC", "CM", "MX", "CP"}, {'?'}};

void WriteBanner() {
  WriteLine();
  WriteText("QUILLTAG ");
  WriteText(VersionText);
  WriteText(" ");
  WriteText(kCopyright);
  WriteLineEnd();
  WriteLine();
}

// A word that is a switch of ours mistyped stops the run before anything is
// opened, the log included: the sysop meant that switch, and a run without
// it would do another job than the one asked for.
void StopOnMistypedSwitch(const std::vector<StrangeWord>& strange_words) {
  for (const StrangeWord& strange : strange_words) {
    if (!strange.meant.empty()) StopRun(kExitBadSwitchValue, DescribeMistypedSwitch(strange));
  }
}

// Any other word that looks like a switch but is none of ours is told of,
// with what the run made of it.
void WarnOfStrangeWords(const std::vector<StrangeWord>& strange_words) {
  for (const StrangeWord& strange : strange_words) WriteWarning(DescribeStrangeWord(strange));
}

// /LOG: the log is opened before any other file is written. Given without
// a file, it gives the mark of none.
void OpenLogNamed() {
  constexpr std::string_view kNoFile = "\x01";
  const NameString log = SwitchValue("LOG", NameString(kNoFile));
  if (log.Empty()) return;
  if (log.View() == kNoFile) StopRun(kExitBadSwitchValue, "/LOG names no file: write /LOG:<file>");
  CheckNameLength(Where::kLogOpen, log.View());
  OpenRunLog(log.View());
  LogLine('+', "begin, QUILLTAG 1.00");
  LogLine(':', "command line: " + CommandLineAsGiven);
}

// /FORCED, /UPDATE, /PREVIEW, /DASH and /?: the switches that only say yes
// or no.
void ReadOnOffSwitches(RunChoices& choices) {
  if (NamedSwitch("FORCED")) choices.forced = true;
  if (NamedSwitch("UPDATE")) choices.update = true;
  if (NamedSwitch("PREVIEW")) choices.preview = true;
  if (NamedSwitch("DASH")) DashSeparator = true;
  if (LetterSwitch('?')) {
    ShowSyntax();
    if (LongHelpAsked) ShowSwitchesBeyond();
    EndRun(0);
  }
}

// The area file's code page, when it is named: the lists' UTF-8 comes into
// it, its letters are the ones matched, and the screen shows them. Given
// without a value, it gives the mark of none.
void ChooseCodePage() {
  constexpr std::string_view kNoValue = "\x01";
  const String255 page = SwitchValue("CP", NameString(kNoValue));
  if (page.Empty()) return;
  if (page.View() == kNoValue) {
    WriteLine("Unknown code page in /CP: use /CP:437, /CP:850, /CP:852, /CP:865 or /CP:866.");
    StopRun(kExitBadSwitchValue, "/CP needs a code page, as /CP:437");
  }
  AreaCodePage = CodePageNamed(page);
  if (AreaCodePage == nullptr) {
    WriteLine("Unknown code page in /CP: use /CP:437, /CP:850, /CP:852, /CP:865 or /CP:866.");
    StopRun(kExitBadSwitchValue,
            "unknown code page in /CP: " + page.Str() + "; QUILLTAG knows 437, 850, 852, 865 and 866");
  }
  UseCaseMapping(AreaCodePage);
  platform::ShowCodePage(AreaCodePage);
}

void OpenStore() {
  CreateStore(StoreMinSize, StoreMaxSize);
  if (StoreStatus() == 0) return;
  WriteText("Not enough free EMS, need aprox. NumAreas * ");
  WriteNumber(kDescriptionRecordSize);
  WriteLineEnd();
  StopRun(kExitNoStore, "the description store cannot be set up: not enough memory");
}

// Every list named, in the order given; a missing one, or one that cannot
// be read, is reported and skipped.
struct ListsFound {
  bool any_read = false;   // some list was read
  bool any_there = false;  // some list named exists
};

// The list ListFileName names, read, or told of as missing.
void LoadNamedList(ListsFound& found) {
  CheckNameLength(Where::kListOpen, ListFileName.View());
  if (FileExists(ListFileName)) {
    found.any_there = true;
    if (LoadList() == ListLoad::kRead) found.any_read = true;
    return;
  }
  WriteLine("FIDONET.NA Compatible file not found!");
  WriteText("  -> ");
  WriteName(ListFileName.View());
  WriteLineEnd();
  const bool folder = platform::IsExistingName(ListFileName.View());
  found.any_there = found.any_there || folder;
  WriteWarning((folder ? "list is a folder: " : "list not found: ") + platform::ShownName(ListFileName.View()));
}

ListsFound LoadNamedLists() {
  const std::uint32_t count = TailParamCount();
  if (count == 0) {
    WriteLine("FIDONET.NA compatible file not supplied!");
    StopRun(kExitNoListName, "no list named; quilltag --help shows how to name them");
  }
  ListsFound found;
  for (std::uint32_t i = 1; i <= count; ++i) {
    const NameString word = TailParamStr(i);
    const std::vector<std::string> files = platform::FilesNamedBy(word.View());
    // A wildcard that matches nothing is told of as a missing list, by it.
    if (files.empty()) {
      ListFileName = word;
      LoadNamedList(found);
    }
    for (const std::string& file : files) {
      ListFileName = NameString(file);
      LoadNamedList(found);
    }
  }
  return found;
}

void WriteTotals() {
  WriteLine();
  WriteText("Total Descriptive records    : ");
  WriteNumber(static_cast<std::int64_t>(StoreSize() / kDescriptionRecordSize));
  WriteLineEnd();
  WriteText("Total new descriptions added : ");
  WriteNumber(NewDescriptionCount);
  WriteLineEnd();
  WriteLine();
}

}  // namespace

void MainLine() {
  WriteBanner();
  // The words are looked at as they were typed, before any switch is taken.
  const std::vector<StrangeWord> strange_words = StrangeSwitchWords(kSwitches);
  StopOnMistypedSwitch(strange_words);
  OpenLogNamed();
  WarnOfStrangeWords(strange_words);
  RunChoices choices;
  ReadOnOffSwitches(choices);
  // /NA only leaves the command line; the list names are the words.
  (void)SwitchValue("NA", ListFileName);
  const FileChoice chosen = ChooseFilledFile();
  ChooseCodePage();
  choices.code_page = AreaCodePage;
  OpenStore();
  StripLetterSwitches();
  // The file is there and may be filled before any list is read; a kind
  // whose coding decides how the lists' text comes into it is read whole
  // now.
  const std::unique_ptr<AreaFileKind> filled = MakeFilledFile(chosen, choices);
  filled->Open();
  ListTextInto = filled->ListTextInto();
  const ListsFound lists = LoadNamedLists();
  // Only when no list read yields a record is the run without a job.
  if (lists.any_read && RecordCount == 0) {
    StopRun(kExitNoDescriptions, "no list read holds a description; nothing was written");
  }
  if (RecordCount > 0) FillAreas(*filled, choices.forced);
  WriteTotals();
  TellOutcome(*filled, lists.any_read);
  ReleaseStore();
  // A run that could read none of its lists is a failure: the night's list
  // did not arrive, and nothing was written (an IMAIL-AR.NEW from before is
  // not this run's).
  if (!lists.any_read) {
    StopRun(kExitNoListFound, lists.any_there ? "no list could be read; nothing was written"
                                              : "no list found: none of the lists named exists; nothing was written");
  }
}

namespace {

// The switches that have a long form, as Linux users type them.
const std::vector<std::string_view> kLongForms = {"FORCED", "UPDATE", "PREVIEW", "DASH", "IA", "LOG", "CP", "FC", "CM", "MX"};

// The long options, each only as a whole word of the tail: "--update" and
// its kind stand for their switches, "--help" (or "-h") for "/?", and
// "--version" is answered at once.
bool AnswerLongOptions() {
  const std::string& tail = CommandTail.Text();
  bool version = false;
  std::string mended;
  std::size_t i = 0;
  while (i < tail.size()) {
    if (tail[i] == ' ' || tail[i] == '\t') {
      mended.push_back(tail[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < tail.size() && tail[end] != ' ' && tail[end] != '\t') ++end;
    const std::string word = ShortFormOf(std::string_view(tail.data() + i, end - i), kLongForms);
    if (word == "--version") version = true;
    if (word == "--help") LongHelpAsked = true;
    mended.append(word == "--help" ? std::string_view("/?") : std::string_view(word));
    i = end;
  }
  CommandTail = std::move(mended);
  return version;
}

}  // namespace

int RunQuilltag(const std::vector<std::string>& args) {
  std::vector<platform::ProgramWord> words;
  for (const std::string& arg : args) words.push_back(platform::ProgramWord{arg, false});
  return RunQuilltag(words);
}

int RunQuilltag(const std::vector<platform::ProgramWord>& words) {
  CommandLineAsGiven.clear();
  for (const platform::ProgramWord& word : words) {
    const std::size_t first = word.typed.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::size_t last = word.typed.find_last_not_of(" \t");
    if (!CommandLineAsGiven.empty()) CommandLineAsGiven += ' ';
    CommandLineAsGiven += word.typed.substr(first, last - first + 1);
  }
  ResetRunState();
  UseCaseMapping(nullptr);
  platform::ShowCodePage(nullptr);
  platform::ShowUtf8Text(false);
  RunEnd end;
  try {
    InstallExitHook();
    InitCommandTail(words);
    if (AnswerLongOptions()) {
      WriteText("QUILLTAG ");
      WriteText(VersionText);
      WriteLineEnd();
      EndRun(0);
    }
    MainLine();
  } catch (const RunEnd& e) {
    end = e;
  } catch (const std::bad_alloc&) {
    end = MemoryRunEnd();
  }
  return FinishRun(end);
}

}  // namespace quilltag
