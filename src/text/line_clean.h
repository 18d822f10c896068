// Bringing a list line into its normal form, and picking words out of a line.
// The routines that take a String255& change it in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/len_string.h"

namespace quilltag {

// The characters that begin a comment.
extern const String255 CommentChars;

// A tab outside double quotes becomes a space.
void TabsToSpaces(String255& s);
// Leading / trailing spaces and tabs go.
void TrimLeft(String255& s);
void TrimRight(String255& s);
void TrimBlanks(String255& s);
// Runs of spaces become one space; tabs are left alone.
void CollapseSpaces(String255& s);
void NormaliseBlanks(String255& s);
// Cuts a comment off, then normalises the blanks.
void CleanLine(String255& s);

// The list reader's way to the normal form: the raw bytes of one list line,
// which ends at a CR, a LF or a Ctrl+Z, cleaned straight into line as
// CleanLine would clean them (the first 255 characters of the line), in one
// pass. `available` bytes are at hand; `all_there` says that nothing follows
// them. kClean: line is clean, and `used` raw bytes were taken (what is left
// of the line, beyond 255 characters or behind a comment, is for the caller
// to skip). kShort: the line goes on past the bytes at hand, and the caller
// must read it the general way.
struct ListScan {
  enum Outcome { kClean, kShort } outcome;
  std::size_t used;
};
ListScan CleanListBytes(const unsigned char* raw, std::size_t available, bool all_there, String255& line);

// Position (from 1) of the first ch at or after start (from 1), or 0.
std::size_t CharPosFrom(const String255& s, std::size_t start, unsigned char ch);
// Word n (from 1) of s; a word that begins with a double quote runs to the
// next double quote.
String255 ExtractWord(const String255& s, std::uint16_t n);
// Text cut or filled with blanks to exactly width characters.
String255 FitToWidth(const String255& text, std::uint8_t width);

}  // namespace quilltag
