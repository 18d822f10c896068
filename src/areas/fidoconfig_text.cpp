// fidoconfig's text rules.
#include "areas/fidoconfig_text.h"

namespace quilltag {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // Only a to z are folded. Bytes from 0x80 up must be equal as they stand, whatever the
    // character set of the configuration.
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return true;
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

std::optional<Value> DescriptionOption(std::string_view line, const std::vector<ConfigWord>& words,
                                       std::size_t from) {
  // The first -d that has a word behind it wins; a -d that ends the line has no value and is not
  // found.
  for (std::size_t i = from; i + 1 < words.size(); ++i) {
    if (!SameNoCase(WordAt(line, words[i]), "-d")) continue;
    Value value{i + 1, i + 2, {}};
    const std::string_view first = WordAt(line, words[i + 1]);
    if (first.empty() || first[0] != '"') {
      value.text = std::string(first);
      return value;
    }
    std::size_t last = i + 1;
    while (last < words.size()) {
      const std::string_view w = WordAt(line, words[last]);
      // A lone double quote as the first word opens the value and cannot close it too, hence the
      // size test. In `-d "Husky news" -b` the value starts at word 1 and closes at word 2, so
      // `last` becomes 3 and the text is Husky news. ConfigWords gives no empty words, which
      // back() relies on.
      if (w.back() == '"' && (last > i + 1 || w.size() > 1)) break;
      ++last;
    }
    if (last == words.size()) --last;  // never closed: to the end of the statement
    value.last = last + 1;
    std::string text = Joined(line, words, i + 1, last + 1);
    text.erase(0, 1);
    // A value never closed has no quote to drop here, and one that was a single quote is already
    // empty.
    if (!text.empty() && text.back() == '"') text.pop_back();
    value.text = text;
    return value;
  }
  return std::nullopt;
}

bool ContinuesInNext(std::string_view line) {
  // A backslash alone on its line, or one joined to a word, does not continue the line.
  return line.size() >= 2 && line.back() == '\\' && IsBlank(line[line.size() - 2]);
}

std::vector<ConfigWord> ConfigWords(std::string_view line, char comment) {
  std::vector<ConfigWord> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::size_t end = i;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    // The comment character alone, or beginning the line, starts a comment.
    if ((end == i + 1 && line[i] == comment) || (words.empty() && line[i] == comment)) break;
    // With # as the comment character, `x # note` gives one word, but `x #note` gives two and
    // `a#b` is one: inside or before other letters the character counts only in the line's first
    // word.
    words.push_back(ConfigWord{i, end});
    i = end;
  }
  return words;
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
      // It does not end the word either: a and b with a control byte between them become ab.
      continue;  // a control byte: left out
    } else if (c == '"') {
      word.push_back('\'');
    } else if (c == '[') {
      // Escaping every opening bracket keeps a description that already looks like an escape
      // intact: [#] is written as [[]#] and reads back as [#].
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
    // This waits for a second pass because a word is known to stand alone only when it is
    // complete: C # news becomes C [#] news, while C# is left as it is.
    if (w.size() == 1 && w[0] == comment) {
      if (comment == '#' || comment == ';') {
        w = std::string("[") + comment + "]";
      } else {
        continue;  // no escape for it: the word is left out
      }
    }
    if (!text.empty()) text.push_back(' ');
    text += w;
  }
  return text;
}

std::string ReadBackValue(std::string_view value_text) {
  std::string out;
  std::size_t i = 0;
  while (i < value_text.size()) {
    // Only a bracket pair around one of these six characters is an escape; other text such as [x]
    // is copied byte by byte.
    if (value_text[i] == '[' && i + 2 < value_text.size() && value_text[i + 2] == ']' &&
        std::string_view("[`\"'#;").find(value_text[i + 1]) != std::string_view::npos) {
      out.push_back(value_text[i + 1]);
      i += 3;
      continue;
    }
    out.push_back(value_text[i++]);
  }
  return out;
}

}  // namespace quilltag
