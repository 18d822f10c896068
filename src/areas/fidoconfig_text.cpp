// fidoconfig's text rules.
#include "areas/fidoconfig_text.h"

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

Statement ExpandStatement(std::string_view line, char comment, const NameLookup& lookup) {
  if (line.find('[') == std::string_view::npos) return LiteralStatement(line);
  Statement s;
  s.text.reserve(line.size());
  s.origin.reserve(line.size());
  const auto put = [&s](char c, std::size_t start, std::size_t end, Source source) {
    s.text.push_back(c);
    s.origin.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), source});
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t close = line[i] == '[' ? line.find(']', i + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      if (line[i] == '`') s.command = true;
      put(line[i], i, i + 1, Source::kLiteral);
      ++i;
      continue;
    }
    // "[[]" and "[]]" need the bracket itself as the name.
    const std::string name(line.substr(i + 1, close - i - 1));
    if (name.size() == 1 && IsEscapeCharacter(name[0], comment)) {
      put(name[0], i, close + 1, Source::kEscape);
    } else if (const std::optional<std::string> value = lookup(name); value && !value->empty()) {
      for (const char c : *value) put(c, i, close + 1, Source::kValue);
    } else if (!value) {
      s.unset.push_back(name);
    }
    i = close + 1;
  }
  return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return true;
}

std::string Joined(std::string_view line, const std::vector<ConfigWord>& words, std::size_t from, std::size_t to) {
  std::string text;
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
  return line.size() >= 2 && line.back() == '\\' && IsBlank(line[line.size() - 2]);
}

std::vector<ConfigWord> ConfigWords(const Statement& statement, char comment) {
  const std::string_view line = statement.text;
  std::vector<ConfigWord> words;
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
  return words;
}

std::vector<ConfigWord> ConfigWords(std::string_view line, char comment) {
  return ConfigWords(LiteralStatement(line), comment);
}

std::string ConfigValueText(std::string_view description, char comment) {
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (const char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t') {
      flush();
    } else if (c < 0x20 || c == 0x7F) {
      continue;  // a control byte: left out
    } else if (c == '"') {
      word.push_back('\'');
    } else if (c == '[') {
      word += "[[]";
    } else if (c == '`') {
      word += "[`]";
    } else {
      word.push_back(ch);
    }
  }
  flush();
  std::string text;
  for (std::string& w : words) {
    if (w.size() == 1 && w[0] == comment) w = std::string("[") + comment + "]";
    if (!text.empty()) text.push_back(' ');
    text += w;
  }
  return text;
}

std::string ReadBackValue(std::string_view value_text, char comment) {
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
