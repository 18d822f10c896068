// fidoconfig's text rules.
#include "areas/fidoconfig_text.h"

#include "text/case_map.h"

#include <algorithm>

namespace quilltag {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool IsEscapeCharacter(char c, char comment) {
  return std::string_view("[`\"'#;").find(c) != std::string_view::npos || c == comment;
}

Statement LiteralStatement(std::string_view line) {
  Statement s;
  s.text.assign(line);
  s.command = line.find('`') != std::string_view::npos;
  return s;
}

CharOrigin Statement::At(std::size_t i) const {
  const auto at = static_cast<std::uint32_t>(i);
  if (segments.empty()) return {at, at + 1, Source::kLiteral};
  // The last segment that begins at or before i (an empty one, a name set
  // to nothing, gives way to the one behind it).
  auto seg = std::upper_bound(segments.begin(), segments.end(), at,
                              [](std::uint32_t x, const Segment& s) { return x < s.text_start; });
  --seg;
  if (seg->source != Source::kLiteral) return {seg->line_start, seg->line_end, seg->source};
  const std::uint32_t start = seg->line_start + (at - seg->text_start);
  return {start, start + 1, Source::kLiteral};
}

Statement ExpandStatement(std::string_view line, char comment, const NameLookup& lookup) {
  Statement s;
  ExpandStatementInto(line, comment, lookup, s);
  return s;
}

void ExpandStatementInto(std::string_view line, char comment, const NameLookup& lookup, Statement& s) {
  s.text.clear();
  s.segments.clear();
  s.unset.clear();
  s.command = false;
  if (line.find('[') == std::string_view::npos) {
    s.text.assign(line);
    s.command = line.find('`') != std::string_view::npos;
    return;
  }
  const auto begin = [&s](std::size_t line_start, std::size_t line_end, Source source) {
    s.segments.push_back({static_cast<std::uint32_t>(s.text.size()), static_cast<std::uint32_t>(line_start),
                          static_cast<std::uint32_t>(line_end), source});
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t open = line.find('[', i);
    const std::size_t close = open == std::string_view::npos ? open : line.find(']', open + 1);
    // The line's own text up to the next [NAME] (or to its end).
    const std::size_t literal_end = close == std::string_view::npos ? line.size() : open;
    if (literal_end > i) {
      begin(i, literal_end, Source::kLiteral);
      s.text.append(line.substr(i, literal_end - i));
      i = literal_end;
    }
    if (close == std::string_view::npos) break;
    // "[[]" and "[]]" need the bracket itself as the name.
    const std::string name(line.substr(open + 1, close - open - 1));
    if (name.size() == 1 && IsEscapeCharacter(name[0], comment)) {
      begin(open, close + 1, Source::kEscape);
      s.text.push_back(name[0]);
    } else if (const std::optional<std::string> value = lookup(name); value && !value->empty()) {
      begin(open, close + 1, Source::kValue);
      s.text += *value;
    } else if (!value) {
      s.unset.push_back(name);
    }
    i = close + 1;
  }
  for (const Segment& seg : s.segments) {
    if (seg.source == Source::kLiteral &&
        line.substr(seg.line_start, seg.line_end - seg.line_start).find('`') != std::string_view::npos) {
      s.command = true;
    }
  }
}

std::string Joined(std::string_view line, const std::vector<ConfigWord>& words, std::size_t from, std::size_t to) {
  std::string text;
  // A `to` past the last word is cut off there, and an empty range gives an empty text.
  for (std::size_t i = from; i < to && i < words.size(); ++i) {
    if (!text.empty()) text.push_back(' ');
    text.append(line.substr(words[i].start, words[i].end - words[i].start));
  }
  return text;
}

std::string_view WordAt(std::string_view line, const ConfigWord& word) {
  return line.substr(word.start, word.end - word.start);
}

std::optional<Value> DescriptionOption(const Statement& statement, const std::vector<ConfigWord>& words,
                                       std::size_t from) {
  const std::string_view line = statement.text;
  // A closing quote is one of the line's own, never one an escape gives.
  const auto ends_quoted = [&](std::size_t w, bool first) {
    const ConfigWord& word = words[w];
    const std::size_t last = word.end - 1;
    return line[last] == '"' && statement.At(last).source != Source::kEscape && (!first || word.end - word.start > 1);
  };
  std::optional<Value> found;
  std::size_t i = from;
  while (i + 1 < words.size()) {
    if (!SameNoCase(WordAt(line, words[i]), "-d")) {
      ++i;
      continue;
    }
    Value value{i, i + 1, i + 2, {}};
    const ConfigWord& first = words[i + 1];
    if (line[first.start] != '"' || statement.At(first.start).source == Source::kEscape) {
      value.text = std::string(WordAt(line, first));
    } else {
      std::size_t last = i + 1;
      while (last < words.size() && !ends_quoted(last, last == i + 1)) ++last;
      if (last == words.size()) --last;  // never closed: to the end of the statement
      value.last = last + 1;
      std::string text = Joined(line, words, i + 1, last + 1);
      text.erase(0, 1);
      if (ends_quoted(last, last == i + 1)) text.pop_back();
      value.text = text;
    }
    i = value.last;
    found = value;
  }
  return found;
}

bool ContinuesInNext(std::string_view line) {
  // Every CR dropped, as fidoconfig drops them, then a blank (not a tab)
  // and a backslash at the end.
  std::size_t end = line.size();
  const auto back = [&]() -> char {
    while (end > 0 && line[end - 1] == '\r') --end;
    return end > 0 ? line[--end] : '\0';
  };
  return back() == '\\' && back() == ' ';
}

std::vector<ConfigWord> ConfigWords(const Statement& statement, char comment) {
  std::vector<ConfigWord> words;
  ConfigWordsInto(statement, comment, words);
  return words;
}

void ConfigWordsInto(const Statement& statement, char comment, std::vector<ConfigWord>& words) {
  const std::string_view line = statement.text;
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t end = i;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    // The comment character alone, or beginning the statement, starts a
    // comment; one that an escape gives is the character itself.
    if (line[i] == comment && statement.At(i).source != Source::kEscape && (end == i + 1 || words.empty())) break;
    words.push_back(ConfigWord{i, end});
    i = end;
  }
}

std::vector<ConfigWord> ConfigWords(std::string_view line, char comment) {
  return ConfigWords(LiteralStatement(line), comment);
}

namespace {

// A description that fidoconfig reads back as it stands: no byte to
// escape or leave out, single blanks between words, none at the ends, no
// word that is one character to escape or leave out. Most are.
bool StandsAsItIs(std::string_view d, char comment, std::string_view left_out) {
  if (d.empty() || d.front() == ' ' || d.back() == ' ') return d.empty();
  for (std::size_t i = 0; i < d.size(); ++i) {
    const auto c = static_cast<unsigned char>(d[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '[' || c == '`') return false;
    if (c == ' ' && d[i - 1] == ' ') return false;
    const bool alone = (i == 0 || d[i - 1] == ' ') && (i + 1 == d.size() || d[i + 1] == ' ');
    if (alone && (c == static_cast<unsigned char>(comment) || left_out.find(d[i]) != std::string_view::npos)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ConfigValueText(std::string_view description, char comment, std::string_view left_out) {
  if (StandsAsItIs(description, comment, left_out)) return std::string(description);
  // At most three bytes for each byte of the description.
  std::string text(3 * description.size(), '\0');
  char* out = text.data();
  char* word = nullptr;  // where the word being written begins
  // A word that is only the comment character becomes its escape.
  const auto end_word = [&] {
    if (word != nullptr && out == word + 1 && left_out.find(*word) != std::string_view::npos) {
      // A word that would be a comment in some branch: left out, with the
      // blank before it.
      out = word > text.data() ? word - 1 : word;
    } else if (word != nullptr && out == word + 1 && *word == comment) {
      word[0] = '[';
      word[1] = comment;
      word[2] = ']';
      out = word + 3;
    }
    word = nullptr;
  };
  for (const char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t') {
      end_word();
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;  // a control byte: left out
    if (word == nullptr) {
      if (out != text.data()) *out++ = ' ';
      word = out;
    }
    if (c == '"') {
      *out++ = '\'';
    } else if (c == '[' || c == '`') {
      *out++ = '[';
      *out++ = ch;
      *out++ = ']';
    } else {
      *out++ = ch;
    }
  }
  end_word();
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

std::string ReadBackValue(std::string_view value_text, char comment) {
  if (value_text.find('[') == std::string_view::npos) return std::string(value_text);
  std::string out;
  std::size_t i = 0;
  while (i < value_text.size()) {
    if (value_text[i] == '[' && i + 2 < value_text.size() && value_text[i + 2] == ']' &&
        IsEscapeCharacter(value_text[i + 1], comment)) {
      out.push_back(value_text[i + 1]);
      i += 3;
      continue;
    }
    out.push_back(value_text[i++]);
  }
  return out;
}

}  // namespace quilltag
