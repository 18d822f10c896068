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

// CleanLine in one pass, for a line that holds no double quote; the common
// line of a list. Gives false, and leaves s as it was, when s holds one.
bool CleanPlainLine(String255& s);

// Position (from 1) of the first ch at or after start (from 1), or 0.
std::size_t CharPosFrom(const String255& s, std::size_t start, unsigned char ch);
// Word n (from 1) of s; a word that begins with a double quote runs to the
// next double quote.
String255 ExtractWord(const String255& s, std::uint16_t n);

}  // namespace quilltag
