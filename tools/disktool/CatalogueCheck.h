#pragma once
// The catalogue (velmora2.xml) checked against the rules the music disk reads it by,
// all of them in one pass: where the program's reader stops at the first fault and
// rejects the whole catalogue, this goes on and reports every fault with its line, and
// keeps what it could read for the checks of the files the catalogue names.
//
// Errors: what makes the program reject the catalogue (a file it cannot parse or that
// nests too deep, a missing or empty element, a comment or element where a value is
// expected, a part or track that is not an element, a number it cannot read), an
// encoding it does not read, and indices that are not unique. Warnings: what the
// program reads but ignores or reads differently than written (a second element of the
// same name, an unknown element, a number followed by other text).

#include "Report.h"

#include <string>
#include <vector>

struct CheckedTrack {
    int line = 0;                // of the track element
    int partIndex = 0;           // the part's index attribute, as the program reads it
    int index = 0;               // the track's index attribute
    std::string title;           // UTF-8, as the program reads them; empty when unread
    std::string artist;
    std::string filename;
    std::string infofile;
    std::string folder;          // compilation path + "/" + part path + "/"; empty when unread
    std::string partPath;        // the part's <path>, when folder is set
    int titleLine = 0, artistLine = 0, filenameLine = 0, infofileLine = 0, durationLine = 0;
    bool hasDuration = false;    // duration read as the program reads it
    unsigned duration = 0;       // seconds
};

struct CheckedPart {
    int line = 0;
    std::string path;            // empty when unread
    int pathLine = 0;
};

struct CheckedCatalogue {
    bool parsed = false;         // the file was read and parsed (its elements may still be wrong)
    std::string title;
    std::string path;            // the compilation's folder under compilations/
    int pathLine = 0;
    std::vector<CheckedPart> parts;
    std::vector<CheckedTrack> tracks; // in play-list order
};

// Checks the catalogue's bytes (fileName names it in the findings) and returns what
// could be read. Pure: reads no file.
CheckedCatalogue checkCatalogueText(const std::string& bytes, const std::string& fileName, Report& report);

// The encoding problem of a text file's bytes that the program cannot read (UTF-16 or
// UTF-32, with or without a byte order mark, or NUL bytes), or "" when there is none.
std::string unreadableEncoding(const std::string& bytes);
