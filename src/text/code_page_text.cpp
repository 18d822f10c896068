// UTF-8 into a DOS code page.
#include "text/code_page_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quilltag {

// Converts text between UTF-8, UTF-16 and one-byte DOS code pages, and cuts UTF-8 without
// splitting a character. Feed checks bytes as they arrive, with pending_ carrying the continuation
// bytes still owed, so a block may end inside a character. Conversions go by way of code points:
// into a page, Utf8Into tries the page's own byte, plain punctuation, a base letter and at last
// "?". The decoder does not check its input, so text has to be known as UTF-8 before it gets
// there.
void Utf8Scan::Feed(const unsigned char* bytes, std::size_t count) {
  std::size_t i = 0;
  while (valid_ && i < count) {
    if (pending_ == 0) {
      // Thirty-two ASCII bytes at a time: the most of every list.
      if (i + 32 <= count) {
        // This is reached only with no character open, as an ASCII byte inside one is an error the
        // skip would miss. The four words joined by OR show a high bit if one of the 32 bytes has
        // it.
        std::uint64_t words[4];
        std::memcpy(words, bytes + i, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
          i += 32;
          continue;
        }
      }
      const unsigned char c = bytes[i++];
      if (c < 0x80) continue;
      high_ = true;
      // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes without a lead,
      // and F5 upward would pass U+10FFFF; all of these fall through to invalid.
      if (c >= 0xC2 && c <= 0xDF) {
        pending_ = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        pending_ = 2;
      } else if (c >= 0xF0 && c <= 0xF4) {
        pending_ = 3;
      } else {
        valid_ = false;
      }
      continue;
    }
    if ((bytes[i++] & 0xC0) != 0x80) valid_ = false;
    --pending_;
  }
}

namespace {

// The next character of valid UTF-8 at p (which stands before end).
std::uint32_t NextCharacter(const unsigned char*& p, const unsigned char* end) {
  const unsigned char c = *p++;
  int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  // The lead byte gives its low bits and each further byte six more: E2 82 AC gives 2, then 0x82,
  // then 0x20AC. Text cut short ends the loop early instead of reading past end.
  std::uint32_t cp = more == 0 ? c : more == 1 ? (c & 0x1F) : more == 2 ? (c & 0x0F) : (c & 0x07);
  while (more-- > 0 && p < end) cp = (cp << 6) | (*p++ & 0x3F);
  return cp;
}

// The page's byte for the character, or 0 when the page lacks it.
unsigned char ByteInPage(std::uint32_t cp, const platform::CodePage& page) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  for (std::size_t i = 0; i < page.high.size(); ++i) {
    if (page.high[i] == cp) return static_cast<unsigned char>(0x80 + i);
  }
  // A zero character also gives 0, so callers test for cp == 0 themselves.
  return 0;
}

// Typographic punctuation in its plain form, as glibc's iconv //TRANSLIT
// writes it.
std::string_view PlainPunctuation(std::uint32_t cp) {
  switch (cp) {
    case 0x2018: case 0x2019: return "'";
    case 0x201C: case 0x201D: return "\"";
    case 0x2013: case 0x2014: return "-";
    case 0x2026: return "...";
    default: return {};
  }
}

std::uint32_t BaseLetterOf(std::uint32_t cp) {
  const auto* first = platform::kBaseLetters;
  const auto* last = first + platform::kBaseLetterCount;
  // The binary search needs kBaseLetters sorted by letter in ascending order.
  const auto* at = std::lower_bound(first, last, cp, [](const platform::BaseLetter& b, std::uint32_t c) {
    return b.letter < c;
  });
  return at != last && at->letter == cp ? at->base : 0;
}

}  // namespace

namespace {

// The character's byte in the page, or in ASCII alone when page is nullptr;
// 0 when it has none.
unsigned char ByteIn(std::uint32_t cp, const platform::CodePage* page) {
  if (page != nullptr) return ByteInPage(cp, *page);
  return cp < 0x80 ? static_cast<unsigned char>(cp) : 0;
}

String255 Utf8Into(std::string_view utf8, const platform::CodePage* page, std::vector<std::uint32_t>* lacking) {
  const auto lacks = [lacking](std::uint32_t cp) {
    // Each character is recorded once, in the order first met; a null lacking turns the record
    // off.
    if (lacking != nullptr && std::find(lacking->begin(), lacking->end(), cp) == lacking->end()) lacking->push_back(cp);
  };
  String255 out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  // Once out is full the rest of the input is not read, so characters there are not reported as
  // lacking.
  while (p < end && out.Length() < String255::kMax) {
    const std::uint32_t cp = NextCharacter(p, end);
    if (const unsigned char b = ByteIn(cp, page); b != 0 || cp == 0) {
      out.Append(b);
    } else if (const std::string_view plain = PlainPunctuation(cp); !plain.empty()) {
      // Plain punctuation counts as a faithful rendering and is not reported, unlike the two cases
      // below.
      out.Append(plain);
    } else if (const unsigned char base = ByteIn(BaseLetterOf(cp), page); base != 0) {
      out.Append(base);
      lacks(cp);
    } else {
      out.Append('?');
      lacks(cp);
    }
  }
  return out;
}

}  // namespace

String255 Utf8ToCodePage(std::string_view utf8, const platform::CodePage& page, std::vector<std::uint32_t>* lacking) {
  return Utf8Into(utf8, &page, lacking);
}

String255 Utf8ToAscii(std::string_view utf8, std::vector<std::uint32_t>* lacking) {
  return Utf8Into(utf8, nullptr, lacking);
}

// The first page in table order wins, so an empty list gives the first page of the table.
const platform::CodePage* PageHoldingAll(const std::vector<std::uint32_t>& characters) {
  for (const platform::CodePage& page : platform::kCodePages) {
    if (std::all_of(characters.begin(), characters.end(),
                    [&page](std::uint32_t cp) { return cp == 0 || ByteInPage(cp, page) != 0; })) {
      return &page;
    }
  }
  return nullptr;
}

namespace {

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: its upper bits give 3 and its low six bits 0x29.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string Utf16ToUtf8(const unsigned char* bytes, std::size_t count, bool big_endian) {
  constexpr std::uint32_t kReplacement = 0xFFFD;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    return big_endian ? (std::uint32_t{bytes[i]} << 8) | bytes[i + 1] : (std::uint32_t{bytes[i + 1]} << 8) | bytes[i];
  };
  std::string out;
  out.reserve(count);
  std::size_t i = 0;
  // An odd last byte is no whole unit and is dropped.
  while (i + 1 < count) {
    const std::uint32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const std::uint32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 2;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD. The unit after it has not been consumed and
    // is decoded on its own in the next round.
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  return out;
}

std::string CodePageToUtf8(std::string_view bytes, const platform::CodePage& page) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    AppendUtf8(out, c < 0x80 ? c : page.high[c - 0x80]);
  }
  return out;
}

std::size_t Utf8CutAt(std::string_view utf8, std::size_t most) {
  if (utf8.size() <= most) return utf8.size();
  // utf8[cut] is the first byte left out; while it is a continuation byte the cut moves back to
  // the lead byte. For 61 C3 A9 and most 2, the cut lands at 1.
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::size_t Utf8Columns(std::string_view utf8) {
  std::size_t n = 0;
  // Counts the bytes that begin a character, so each character is taken as one column wide.
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

void CutBytes(std::string& text, std::size_t most) {
  if (text.size() <= most) return;
  Utf8Scan scan;
  scan.Feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::size_t n = most;
  // In a code page the bytes 80 to BF are characters of their own, so the cut steps back only when
  // the whole text scans as UTF-8.
  if (scan.IsUtf8WithHighBytes()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  // Trailing spaces are removed only after a cut; text that already fits keeps its own.
  text.resize(n);
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace quilltag
