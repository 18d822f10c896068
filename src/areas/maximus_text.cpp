// The texts of Maximus' message areas as their readers take them.
#include "areas/maximus_text.h"

#include <algorithm>

#include "fill/edited_files.h"
#include "text/case_map.h"
#include "text/code_page_text.h"

namespace quilltag {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// A line as SILT reads it: cut at its first "%" and its first ";", the
// keyword, the blanks after it and the value, without the blanks around.

CtlLine ReadCtlLine(std::string_view line) {
  CtlLine read;
  const std::size_t cut = std::min(line.find('%'), line.find(';'));
  const std::string_view text = line.substr(0, std::min(cut, line.size()));
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  read.indent = at;
  while (at < text.size() && !IsBlank(text[at])) ++at;
  read.keyword = text.substr(read.indent, at - read.indent);
  read.keyword_end = at;
  while (at < text.size() && IsBlank(text[at])) ++at;
  read.value_start = at;
  std::size_t end = text.size();
  while (end > at && IsBlank(text[end - 1])) --end;
  read.value = text.substr(at, end - at);
  return read;
}

// The text of a Desc as SILT reads back: "%" and ";" as blanks, control
// bytes left out, blanks in runs as one, cut to what SILT takes, never
// inside a UTF-8 character.
std::string CtlText(std::string_view description, bool& cut) {
  // Most descriptions stand as they are.
  const bool plain = description.size() <= kCtlDescriptionMax && !description.empty() && description.back() != ' ' &&
                     description.find("  ") == std::string_view::npos &&
                     std::none_of(description.begin(), description.end(), [](char ch) {
                       const auto c = static_cast<unsigned char>(ch);
                       return c < 0x20 || c == 0x7F || ch == '%' || ch == ';';
                     });
  cut = false;
  if (plain && description.front() != ' ') return std::string(description);
  std::string text;
  for (const char ch : description) {
    const auto c = static_cast<unsigned char>(ch);
    const char put = ch == '%' || ch == ';' || ch == '\t' ? ' ' : ch;
    if (c < 0x20 && ch != '\t') continue;
    if (c == 0x7F) continue;
    if (put == ' ' && (text.empty() || text.back() == ' ')) continue;
    text.push_back(put);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  cut = text.size() > kCtlDescriptionMax;
  if (!cut) return text;
  CutBytes(text, kCtlDescriptionMax);
  return text;
}

namespace {

// A line whose keyword is Desc or Description.
bool IsCtlDescriptionLine(std::string_view line) {
  const CtlLine read = ReadCtlLine(line);
  return SameNoCase(read.keyword, "Desc") || SameNoCase(read.keyword, "Description");
}

}  // namespace

bool CtlSameButDescriptions(std::string_view earlier, std::string_view now) {
  return SameButLines(earlier, now, &IsCtlDescriptionLine);
}

// Where each line of the text begins.
std::vector<std::size_t> LineStarts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

// The byte where toml++'s line and column (counted in characters, from 1)
// stand.
std::size_t ByteAt(std::string_view text, const std::vector<std::size_t>& starts, std::uint32_t line,
                   std::uint32_t column) {
  if (line == 0 || line > starts.size()) return text.size();
  std::size_t i = starts[line - 1];
  for (std::uint32_t c = 1; c < column && i < text.size(); ++c) {
    ++i;
    while (i < text.size() && IsContinuation(text[i])) ++i;
  }
  return i;
}

// The string token that starts at `at`: its end, and whether it is a
// one-line basic or literal string (a multi-line one is left as it is).

StringToken TokenAt(std::string_view text, std::size_t at) {
  StringToken token;
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return token;
  const char quote = text[at];
  if (text.substr(at, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) return token;
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != quote && text[i] != '\n') {
    if (quote == '"' && text[i] == '\\') ++i;
    ++i;
  }
  if (i >= text.size() || text[i] != quote) return token;
  token.basic = quote == '"';
  token.literal = quote == '\'';
  token.end = i + 1;
  return token;
}

// The text as TOML writes it in a basic string: '"', '\' and control
// characters escaped.
std::string BasicString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u00";
      out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
      out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// The list's description as the file holds it: control bytes left out (a
// tab becomes a blank), cut to 60 characters, never inside one.
namespace {

// The length of the UTF-8 character at `at`, as TOML takes it: none (0) for
// a byte that begins no character, an overlong form, a surrogate or one
// beyond U+10FFFF.
std::size_t Utf8CharAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (n == 0 || lead > 0xF4 || at + n > text.size()) return 0;
  std::uint32_t code = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    code = code << 6 | (c & 0x3F);
  }
  const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string TomlText(std::string_view description, bool& cut) {
  // Control bytes left out, a tab as a blank, a byte that is no character
  // of UTF-8 as "?": the file stays one that TOML's readers take.
  std::string text;
  std::size_t characters = 0;
  cut = false;
  for (std::size_t i = 0; i < description.size();) {
    const auto c = static_cast<unsigned char>(description[i]);
    const std::size_t n = Utf8CharAt(description, i);
    if (c < 0x20 && c != '\t') {
      ++i;
      continue;
    }
    if (c == 0x7F) {
      ++i;
      continue;
    }
    if (characters == kTomlDescriptionMax) {
      cut = true;
      break;
    }
    if (c == '\t') {
      text.push_back(' ');
    } else if (n == 0) {
      text.push_back('?');
    } else {
      text.append(description.substr(i, n));
    }
    i += n == 0 ? 1 : n;
    ++characters;
  }
  while (cut && !text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

namespace {

// A line whose key is description.
bool IsTomlDescriptionLine(std::string_view line) {
  std::string_view key = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
  key = key.substr(0, std::min(key.find_first_of(" \t="), key.size()));
  return key == "description";
}

}  // namespace

bool TomlSameButDescriptions(std::string_view earlier, std::string_view now) {
  return SameButLines(earlier, now, &IsTomlDescriptionLine);
}

std::string AsciiStandIns(std::string_view text, std::size_t& invalid) {
  std::string ascii;
  ascii.reserve(text.size());
  invalid = text.size();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8CharAt(text, i);
    if (n == 0) {
      invalid = i;
      return ascii;
    }
    ascii.push_back(n == 1 ? text[i] : '~');
    i += n;
  }
  return ascii;
}

std::size_t NonAsciiOutsideStrings(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) return i;
    if (c == '#') {
      const std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
      continue;
    }
    if (c != '"' && c != '\'') {
      ++i;
      continue;
    }
    // A string, to its closing quote (or quotes), a basic one's escapes
    // taken along.
    const bool multi = text.substr(i, 3) == std::string_view(c == '"' ? "\"\"\"" : "\'\'\'");
    const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
    i += close.size();
    while (i < text.size()) {
      if (c == '"' && text[i] == '\\') {
        i += 2;
        continue;
      }
      if (text.substr(i, close.size()) == close) {
        i += close.size();
        break;
      }
      ++i;
    }
  }
  return text.size();
}

}  // namespace quilltag
