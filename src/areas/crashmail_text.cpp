// CrashMail II's crashmail.prefs, read as CrashMail reads it.
#include "areas/crashmail_text.h"

#include <algorithm>
#include <vector>

#include "fill/edited_files.h"
#include "text/case_map.h"
#include "text/code_page_text.h"

namespace quilltag {

namespace {

// CrashMail keeps the first 29 bytes of a keyword and 79 of a tag.
constexpr std::size_t kKeywordMax = 29;
constexpr std::size_t kTagMax = 79;

}  // namespace

Argument ArgumentAt(std::string_view line, std::size_t& at, std::size_t most) {
  Argument arg;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  arg.start = at;
  const bool quoted = at < line.size() && line[at] == '"';
  if (quoted) ++at;
  const auto stops = [&](char c) { return c == '\0' || (quoted ? c == '"' : c == ' ' || c == '\t'); };
  // A run without a backslash is taken whole; the rest byte by byte.
  const std::size_t from = at;
  while (at < line.size() && !stops(line[at]) && line[at] != '\\') ++at;
  arg.text.assign(line.substr(from, std::min(at - from, most)));
  while (at < line.size() && !stops(line[at])) {
    if (line[at] == '\\' && at + 1 < line.size() && line[at + 1] != '\0') ++at;
    if (arg.text.size() < most) arg.text.push_back(line[at]);
    ++at;
  }
  if (quoted && at < line.size() && line[at] == '"') {
    ++at;
  } else if (quoted) {
    arg.open = true;
  }
  arg.end = at;
  arg.found = quoted || !arg.text.empty();
  return arg;
}

// The text CrashMail reads back from "<escaped>".
std::string Escaped(std::string_view text) {
  if (text.find_first_of("\"\\") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The list's description as CrashMail can hold it: control bytes left out
// (a tab becomes a blank), cut to what it keeps, never inside a UTF-8
// character.
std::string PrefsText(std::string_view description, bool& cut) {
  const auto control = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  };
  cut = false;
  if (description.size() <= kCrashMailDescriptionMax && std::none_of(description.begin(), description.end(), control)) {
    return std::string(description);
  }
  std::string text;
  for (const char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') text.push_back(' ');
    else if (c >= 0x20 && c != 0x7F) text.push_back(ch);
  }
  cut = text.size() > kCrashMailDescriptionMax;
  if (!cut) return text;
  CutBytes(text, kCrashMailDescriptionMax);
  return text;
}

PrefsReader::PrefsReader(std::string_view bytes) : bytes_(bytes) {
  // The first line end of the file is its line end.
  const std::size_t lf = bytes.find('\n');
  file_line_end_ = lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool PrefsReader::Next(PrefsArea& area) {
  bool in_area = false;
  while (at_ < bytes_.size()) {
    const Line line = LineAt(at_);
    // Only AREA, NETMAIL, LOCALAREA and DESCRIPTION matter here: a line
    // whose first byte begins none of them (nor a quote or a backslash,
    // which a keyword may begin with) is passed over unread.
    const std::size_t first = line.text.find_first_not_of(" \t");
    if (first == std::string_view::npos || std::string_view("AaNnLlDd\"\\").find(line.text[first]) == std::string_view::npos) {
      at_ = line.next;
      ++number_;
      continue;
    }
    std::size_t pos = 0;
    const Argument keyword = ArgumentAt(line.text, pos, kKeywordMax);
    const bool begins = keyword.found && (SameNoCase(keyword.text, "AREA") || SameNoCase(keyword.text, "NETMAIL") ||
                                          SameNoCase(keyword.text, "LOCALAREA"));
    // The line that begins the next area is read by the next call.
    if (begins && in_area) return true;
    at_ = line.next;
    ++number_;
    if (!keyword.found || keyword.text[0] == ';') continue;
    const bool nul = line.text.find('\0') != std::string_view::npos;
    if (begins) {
      if (BeginsOurs(keyword.text, line, pos, nul, area)) in_area = true;
      continue;
    }
    if (in_area && SameNoCase(keyword.text, "DESCRIPTION")) TakeDescription(line, pos, keyword, nul, area);
  }
  return in_area;
}

PrefsReader::Line PrefsReader::LineAt(std::size_t at) const {
  std::size_t end = bytes_.find('\n', at);
  const bool has_end = end != std::string_view::npos;
  if (!has_end) end = bytes_.size();
  std::size_t content_end = end;
  while (content_end > at && bytes_[content_end - 1] == '\r') --content_end;
  return Line{bytes_.substr(at, content_end - at), at, has_end ? end + 1 : end,
              has_end ? bytes_.substr(content_end, end + 1 - content_end) : std::string_view()};
}

bool PrefsReader::BeginsOurs(std::string_view keyword, const Line& line, std::size_t pos, bool nul,
                             PrefsArea& area) const {
  if (!SameNoCase(keyword, "AREA")) return false;
  const Argument tag = ArgumentAt(line.text, pos, kTagMax);
  const std::string_view t = tag.text;
  if (t.empty() || SameNoCase(t, "BAD") || SameNoCase(t, "DEFAULT") ||
      (t.size() >= 8 && SameNoCase(t.substr(0, 8), "DEFAULT_"))) {
    return false;
  }
  area = PrefsArea{};
  area.line = number_;
  area.tag = tag.text;
  area.at = line.next;
  area.line_end = line.end.empty() ? file_line_end_ : line.end;
  area.line_end_first = line.end.empty();
  if (nul) area.left = "holds a NUL byte";
  return true;
}

void PrefsReader::TakeDescription(const Line& line, std::size_t pos, const Argument& keyword, bool nul,
                                  PrefsArea& area) {
  Argument value = ArgumentAt(line.text, pos, kCrashMailDescriptionMax);
  if (value.found) {
    area.description = std::move(value.text);
    area.spot = PrefsArea::Spot::kValue;
    area.at = line.at + value.start;
    area.length = value.end - value.start;
  } else if (keyword.open) {
    // A value added behind a keyword in quotes that do not close would
    // be read as part of it.
    area.description.reset();
    area.left = "has a DESCRIPTION in quotes that do not close";
    return;
  } else {
    area.description.reset();
    area.spot = PrefsArea::Spot::kBehindKeyword;
    area.at = line.at + keyword.end;
    area.length = 0;
  }
  if (nul) area.left = "holds a NUL byte";
}

namespace {

// A line whose keyword is DESCRIPTION.
bool IsDescriptionLine(std::string_view line) {
  std::size_t pos = 0;
  return SameNoCase(ArgumentAt(line, pos, kKeywordMax).text, "DESCRIPTION");
}

}  // namespace

bool SameButDescriptions(std::string_view earlier, std::string_view now) {
  return SameButLines(earlier, now, &IsDescriptionLine);
}

}  // namespace quilltag
