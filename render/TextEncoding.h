#pragma once
// Text inside the program is UTF-8. Text files (catalogue texts, about.txt, names.txt,
// default.txt) may have been written as UTF-8 or as Latin-1: every loader reads them
// through readTextFile, which keeps valid UTF-8 as it is and converts anything else from
// Latin-1. Drawing code walks strings one code point at a time with decodeUtf8; the dot
// scroller, whose glyph table is indexed by ISO 8859-1 code, maps them with toLatin1.
// Pure functions, safe on any thread.

#include "engine/Platform.h"

#include <cstdint>
#include <string>
#include <vector>

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF). Plain ASCII is valid UTF-8.
bool isValidUtf8(const std::string& bytes);

// Each byte taken as an ISO 8859-1 character, written as UTF-8.
std::string latin1ToUtf8(const std::string& latin1);

// File contents as UTF-8: unchanged when they are valid UTF-8, otherwise read as Latin-1.
std::string toUtf8(const std::string& fileBytes);

// The largest text file read, in bytes. The largest real ones (a catalogue of a few
// hundred tracks, about.txt) are well under a megabyte; a file of gigabytes (a few
// kilobytes in a packed archive) would take as many gigabytes of memory, or end the
// program when there are not that many.
constexpr size_t largestTextFile = 32u << 20;

// The whole file, converted by toUtf8. A relative path is read only from inside the
// working folder (platformOpenDataFile). ok is false (and the result empty) when the path
// is not a regular file (a folder, a named pipe, a device), leads outside the working
// folder, is larger than largestTextFile, or cannot be opened or read.
std::string readTextFile(const std::string& path, bool& ok);

// The rest of a file already opened for reading, converted the same way; closes it.
std::string readTextFile(std::FILE* file, bool& ok);

// The code points of a UTF-8 string. A byte that does not start a well-formed sequence
// stands for itself as a Latin-1 character, so nothing is ever dropped.
std::vector<uint32_t> decodeUtf8(const std::string& utf8);

// Number of code points, counted as decodeUtf8 counts them.
size_t countCharacters(const std::string& utf8);

// The first `most` code points, counted as countCharacters counts them; never splits one.
std::string cutToCharacters(const std::string& utf8, size_t most);

// One code point as UTF-8 (code points above U+10FFFF become U+FFFD).
std::string encodeUtf8(uint32_t codePoint);

// One byte per code point: the code itself up to 255, a space for anything outside Latin-1.
std::string toLatin1(const std::string& utf8);

// Splits text into its lines. Every newline ends a line and the text after the last
// newline is one more line, so a text ending with a newline has an empty last line; an
// empty text has no lines. A carriage return before a newline is dropped (files written
// on Windows). A line longer than maxCharacters code points continues as further lines.
std::vector<std::string> splitLines(const std::string& utf8, size_t maxCharacters = 1023);
