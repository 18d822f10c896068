// The syntax page and the long help.
#include "run/syntax_page.h"

#include <string>

#include "platform/runtime.h"
#include "run/screen.h"

namespace quilltag {

namespace {

// Prints two fixed help texts, the syntax page and the switches and exit codes beyond it, one
// array element to a screen line. The two functions share no state and neither calls the other, so
// a caller that wants the whole help calls ShowSyntax first and ShowSwitchesBeyond after it. Each
// line goes through WriteLine, where a pending break or a failed write can end the run in
// mid-page. The exit codes are plain text, not built from the constants in fatal_errors.h, so a
// changed code has to be changed here by hand as well.
constexpr const char* kSyntaxPage[] = {
    "Calling Syntax :",
    "  QUILLTAG <List> [<List> <list>..] [/IA:<Imail.AR>] [/FORCED] [/?]",
    "",
    "  <List>          The Fidonet.NA-style list, at least one multiple are",
    "                  allowed",
    "",
    "  /IA:<Imail.AR>  An override of the IMAIL environment variable to",
    "                  specify a FULL File and pathname of the IMAIL.AR base",
    "",
    "  /FORCED         Forces an update of all areas, where a description",
    "                  exists in the FIDONET.NA-style lists, even those with",
    "                  a description.",
    "",
    "  /?              This help page",
    "",
    "  QUILLTAG creates a new IMAIL.AR file called IMAIL-AR.NEW in the",
    "  current directory, this is the updated IMAIL.AR which you can use to",
    "  replace the current IMAIL.AR with.",
    "",
    "  ErrorCodes: Anything but ZERO is bad news boozo!",
    "",
};

// What --help shows behind the syntax page: a line for each switch beyond it.
constexpr const char* kExtensions[] = {
    "  Beyond this page:",
    "  /UPDATE         Replaces IMAIL.AR itself, the old one kept as IMAIL.BAK",
    "  /CP:<n>         IMAIL.AR's code page (437/850/852/865/866) for UTF-8 lists",
    "  /LOG:<file>     Appends a record of the run to <file>",
    "  /PREVIEW        Does the whole job and writes nothing",
    "  /DASH           Takes a \"- \" off the front of each list description",
    "  /FC:<file>      Fills the -d descriptions of a Husky fidoconfig instead",
    "                  (/FC alone: the file FIDOCONFIG names); [NAME] from set",
    "                  lines and the environment is expanded, an area filled",
    "                  where its -d stands outside every [NAME]; /CP names the",
    "                  run's page that is not UTF-8 (a UTF-8 configuration takes",
    "                  lists in a code page from it, CP437 without /CP)",
    "  /CM:<file>      Fills the DESCRIPTION lines of CrashMail II's",
    "                  crashmail.prefs instead (/CM alone: CMCONFIGFILE, else",
    "                  crashmail.prefs here); /UPDATE also holds <file>.busy",
    "  /MX:<file>      Fills Maximus' message areas instead: Desc in msgarea.ctl",
    "                  (run SILT after it), description in an areas.toml",
    "  /NA:<list>      Names a list, as a word alone does",
    "  --version       The version, and nothing else",
    "  Long forms, in any case: --forced --update --preview --dash (or with one",
    "  dash: -update), --ia=<file> --log=<file> --cp=<n> --fc=<file>",
    "  --cm=<file> --mx=<file>; -h: --help",
    "  A mistyped switch (/UDPATE) or an abbreviated one (/U) stops the run",
    "  before anything is done (16)",
    "  A list that begins PK 03 04 and holds a ZIP end record is a pack: its .NA",
    "  members are read, one at a time; a pack over 64 MiB, or whose lists unpack",
    "  to more, or cut short, is refused. No file is written through a link",
    "  another user planted, nor through one that leads to no file.",
    "  /UPDATE waits up to 60 s while another run (or, on Windows, IMAIL) holds",
    "  the area file, clears what a killed run left, and leaves a read-only",
    "  area file as it is (5).",
    "",
    "  Exit codes:",
    "    0    done; IMAIL-AR.NEW (with /UPDATE the area file) is up to date",
    "    1    not enough memory",
    "    2-5  a file could not be opened (not found, path, handles, access);",
    "         5 also: a link another user planted, a log FIFO nobody reads,",
    "         a read-only area file, the area file held past the wait",
    "    10   the description store could not be set up",
    "    11   no list named",
    "    12   the area file, or with /FC, /CM or /MX the configuration, was not",
    "         found or could not be read",
    "    13   IMAIL.CF names an IMAIL whose areas QUILLTAG does not read, or",
    "         cannot tell (a folder, unreadable, too short)",
    "    14   no list read holds a description",
    "    15   none of the named lists could be read; nothing was written",
    "    16   a switch mistyped or abbreviated, /CP names no code page, /LOG",
    "         names no file, /FC none with FIDOCONFIG unset, /MX none, or two",
    "         of /IA, /FC, /CM and /MX",
    "    20   the description store is full",
    "    100  the area file ends in an incomplete record",
    "    101  a disk is full",
    "    150  the file system is read-only",
    "    162  a device failed",
    "    255  stopped by Ctrl+C or a signal; with /UPDATE nothing changed",
    "",
};

}  // namespace

// The last element is empty, so the page ends with a blank line that sets it apart from whatever
// is written next.
void ShowSyntax() {
  // The loop takes its bounds from the array itself, so lines can be added or removed without a
  // count to keep in step. An empty element gives a line end alone, since WriteLine skips the text
  // write for it. An element must not be a null pointer, because its length is found by reading up
  // to the closing zero.
  for (const char* line : kSyntaxPage) WriteLine(line);
}

// Writes the fixed lines first and then one line made at run time, as the manual's name comes from
// the platform layer and cannot stand in the array.
void ShowSwitchesBeyond() {
  // The array closes with an empty element, which puts a blank line between the exit codes and the
  // manual's name below.
  for (const char* line : kExtensions) WriteLine(line);
  // Starting the sum with a std::string makes + join text. The temporary string lives until
  // WriteLine returns, so the view passed to it stays valid for the whole call.
  WriteLine(std::string("  See ") + platform::kManualName);
  // Without an argument the text is empty, so this writes a line end alone and leaves a blank line
  // after the help.
  WriteLine();
}

}  // namespace quilltag
