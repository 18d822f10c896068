// Husky fidoconfig, read: its files statement by statement, [NAME]s
// expanded as fidoconfig expands them, its EchoArea statements found with
// where their descriptions stand.
#include "areas/fidoconfig.h"

#include <algorithm>
#include <map>
#include <optional>

#include "areas/fidoconfig_text.h"
#include "fill/file_checks.h"
#include "fill/included_files.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/glyphs.h"
#include "platform/runtime.h"
#include "run/fatal_errors.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/screen.h"
#include "text/case_map.h"
#include "text/code_page_text.h"
#include "text/file_names.h"

namespace quilltag {

namespace {

// What the reading of the configuration keeps as it goes.
struct Reading {
  HuskyConfig& config;
  std::map<std::string, std::string> variables;  // from "set" lines, by upper-case name
  char comment = '#';
  std::optional<std::string> default_description;  // of EchoAreaDefaults
  IncludedFiles included;
  // if/ifdef/ifndef blocks open, and the comment characters that
  // commentChar set inside one: once there is one, the comment character in
  // force depends on a branch.
  int branch_depth = 0;
  std::string branch_comments;
  // The room of one statement, used again line after line.
  Statement statement;
  std::vector<ConfigWord> words;
};


std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// The value of [NAME]: a "set" variable (whose names have no case), the
// environment's, or one of fidoconfig's own presets, which hold no blank.
std::optional<std::string> ValueOf(const Reading& reading, const std::string& name) {
  const std::string upper = UpperAscii(name);
  if (const auto set = reading.variables.find(upper); set != reading.variables.end()) return set->second;
  if (const auto env = platform::GetEnvironment(name.c_str())) return env;
  if (upper == "MODULE") return std::string("hpt");
  if (upper == "OS") return std::string(platform::HostSystemName());
  return std::nullopt;
}

std::string Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}


void ReadConfigFile(Reading& reading, const std::string& name, const IncludeSite* site);

// Why an EchoArea statement is left as it is, or nullptr when it may be
// filled: its -d option and value, and the end where one is added, stand
// in the line's own text, and no expanded value holds "-d", a quote or the
// comment character, so an edit there is read back as meant.
const char* WhyLeft(const Statement& statement, const std::vector<ConfigWord>& words, char comment, bool continued) {
  if (continued) return "is continued over several lines";
  if (statement.command) return "holds an expansion";
  for (std::size_t i = 0; i < statement.text.size(); ++i) {
    const char c = statement.text[i];
    if ((c == '"' || c == comment) && statement.At(i).source == Source::kValue) return "holds an expansion";
  }
  for (std::size_t w = 3; w < words.size(); ++w) {
    if (!SameNoCase(WordAt(statement.text, words[w]), "-d")) continue;
    const std::size_t last = w + 1 < words.size() ? w + 1 : w;
    for (std::size_t i = words[w].start; i < words[last].end; ++i) {
      if (statement.At(i).source == Source::kValue) return "holds an expansion";
    }
  }
  return nullptr;
}

// One EchoArea statement: an area, with where its description stands.
void ReadEchoArea(Reading& reading, std::size_t file_index, const Statement& statement,
                  const std::vector<ConfigWord>& words, std::size_t line_at, int line_number, bool continued) {
  if (words.size() < 3) return;
  HuskyArea area;
  area.file = file_index;
  area.line = line_number;
  area.tag = Unquoted(WordAt(statement.text, words[1]));
  area.comment = reading.comment;
  if (!reading.branch_comments.empty()) area.left_out = reading.branch_comments + "#;";
  const std::optional<Value> own = DescriptionOption(statement, words, 3);
  area.own = own.has_value();
  area.description = own ? std::optional<std::string>(own->text) : reading.default_description;
  area.left = reading.config.files[file_index].fillable ? WhyLeft(statement, words, reading.comment, continued)
                                                         : "is in a file of another user's";
  if (area.left == nullptr) {
    if (own) {
      area.at = line_at + statement.At(words[own->first].start).start;
      area.length = line_at + statement.At(words[own->last - 1].end - 1).end - area.at;
    } else {
      area.at = line_at + statement.At(words.back().end - 1).end;
    }
  }
  reading.config.areas.push_back(std::move(area));
}

// One statement of a file: the keywords that matter to the descriptions.
// The keywords whose statements the reading looks at.
bool MattersToDescriptions(std::string_view keyword) {
  for (const std::string_view k : {"EchoArea", "set", "include", "commentChar", "EchoAreaDefaults", "if", "ifdef",
                                   "ifndef", "endif"}) {
    if (SameNoCase(keyword, k)) return true;
  }
  return false;
}

void ReadStatement(Reading& reading, std::size_t file_index, std::string_view line, std::size_t line_at,
                   int line_number, bool continued) {
  // A statement of another keyword (or a comment) is not expanded at all,
  // unless its keyword is itself a [NAME].
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;
  const std::size_t first_end = std::min(line.find_first_of(" \t", first), line.size());
  const std::string_view raw_keyword = line.substr(first, first_end - first);
  if (raw_keyword.find('[') == std::string_view::npos && !MattersToDescriptions(raw_keyword)) return;
  // The statement's room is the reading's own: an include, the one
  // statement that reads further lines meanwhile, uses none of it after.
  Statement& statement = reading.statement;
  std::vector<ConfigWord>& words = reading.words;
  ExpandStatementInto(line, reading.comment, [&reading](const std::string& name) { return ValueOf(reading, name); },
                      statement);
  ConfigWordsInto(statement, reading.comment, words);
  if (words.empty()) return;
  const std::string_view text = statement.text;
  const std::string_view keyword = WordAt(text, words[0]);
  // EchoArea first: nearly every statement of a configuration is one.
  if (SameNoCase(keyword, "EchoArea")) {
    ReadEchoArea(reading, file_index, statement, words, line_at, line_number, continued);
  } else if (SameNoCase(keyword, "commentChar") && words.size() >= 2) {
    const char c = WordAt(text, words[1])[0];
    if (std::string_view("!#$%;").find(c) != std::string_view::npos) {
      reading.comment = c;
      if (reading.branch_depth > 0 && reading.branch_comments.find(c) == std::string::npos) {
        reading.branch_comments.push_back(c);
      }
    }
  } else if (SameNoCase(keyword, "if") || SameNoCase(keyword, "ifdef") || SameNoCase(keyword, "ifndef")) {
    ++reading.branch_depth;
  } else if (SameNoCase(keyword, "endif")) {
    if (reading.branch_depth > 0) --reading.branch_depth;
  } else if (SameNoCase(keyword, "set") && words.size() >= 2) {
    const std::string assignment = Joined(text, words, 1, words.size());
    const std::size_t equals = assignment.find('=');
    if (equals != std::string::npos) {
      const auto trimmed = [](std::string s) {
        const std::size_t from = s.find_first_not_of(' ');
        const std::size_t last = s.find_last_not_of(' ');
        return from == std::string::npos ? std::string() : s.substr(from, last - from + 1);
      };
      reading.variables[UpperAscii(trimmed(assignment.substr(0, equals)))] =
          Unquoted(trimmed(assignment.substr(equals + 1)));
    }
  } else if (SameNoCase(keyword, "include") && words.size() >= 2) {
    const std::vector<ConfigWord> raw_words = ConfigWords(line, reading.comment);
    const IncludeSite site{WhereIn(reading.config.files[file_index], line_number), Joined(line, raw_words, 0, raw_words.size()),
                           statement.unset};
    if (statement.command) {
      WriteWarning(site.where + ": include " + Joined(line, raw_words, 1, raw_words.size()) +
                   " runs a command; it is not followed, and its areas are not read");
      return;
    }
    const std::string path = Unquoted(WordAt(text, words[1]));
    ReadConfigFile(reading, path, &site);
  } else if (SameNoCase(keyword, "EchoAreaDefaults")) {
    const bool off = words.size() >= 2 && SameNoCase(WordAt(text, words[1]), "OFF");
    const std::optional<Value> d = off ? std::nullopt : DescriptionOption(statement, words, 1);
    reading.default_description = d ? std::optional<std::string>(d->text) : std::nullopt;
  }
}

// Reads the file and every statement of it, the files it includes where
// they stand. The file stays open while its statements are read, so that an
// include of it again is told by the file, whatever name the include gives
// it.
void ReadConfigFile(Reading& reading, const std::string& name, const IncludeSite* site) {
  const std::optional<std::size_t> read = reading.included.Read(name, site);
  if (!read) return;
  const std::size_t index = *read;
  // The lines of the file, each without its line end. The bytes are the
  // file's own copy, which later files do not move.
  const std::string& bytes = reading.config.files[index].bytes;
  struct Line {
    std::size_t at;
    std::size_t length;
  };
  std::vector<Line> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    // Every CR before the line end is no part of the line (CR CR LF, as
    // some editors write).
    std::size_t content_end = end;
    while (content_end > at && bytes[content_end - 1] == '\r') --content_end;
    lines.push_back(Line{at, content_end - at});
    at = end + 1;
  }
  reading.config.areas.reserve(reading.config.areas.size() + lines.size());
  // The file's bytes are looked up again at each line: a file included
  // meanwhile may have moved the list of files, and a short file's bytes
  // with it.
  const auto text_of = [&reading, index] { return reading.config.files[index].bytes.data(); };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line(text_of() + lines[i].at, lines[i].length);
    if (!ContinuesInNext(line)) {
      ReadStatement(reading, index, line, lines[i].at, static_cast<int>(i + 1), false);
      continue;
    }
    // A statement continued over several lines is read joined, and left as
    // it is.
    const std::size_t first = i;
    std::string joined;
    for (; i < lines.size(); ++i) {
      const std::string_view part(text_of() + lines[i].at, lines[i].length);
      if (!ContinuesInNext(part)) {
        joined += part;
        break;
      }
      joined += part.substr(0, part.size() - 1);
    }
    ReadStatement(reading, index, joined, 0, static_cast<int>(first + 1), true);
  }
  reading.included.Done();
}

}  // namespace

std::unique_ptr<HuskyConfig> ReadFidoConfig(const RunChoices& choices) {
  auto config = std::make_unique<HuskyConfig>();
  // The top file is read under the lock of the two runs, as an area file
  // is: exclusive with /UPDATE, held to the end.
  const platform::AreaLock kind = choices.Replacing() ? platform::AreaLock::kExclusive : platform::AreaLock::kShared;
  OpenUnderItsLock(choices.file.View(), kind, config->top);
  Reading reading{*config, {}, '#', std::nullopt, IncludedFiles(config->files, config->top), 0, {}, {}, {}};
  ReadConfigFile(reading, choices.file.Str(), nullptr);
  reading.included.CloseAll(choices.file.View());
  config->list_text = TakeCodingOf(config->files, choices.code_page);
  return config;
}

}  // namespace quilltag
