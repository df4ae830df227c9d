#pragma once
// The compilation's records as the catalogue file (velmora2.xml) describes them: the
// compilation with its folder, its parts with their sub-folders, and each part's
// tracks. The player reads the catalogue once at start-up and keeps the records until
// it is destroyed; play-list entries point at the tracks, so records never move (each
// is allocated on its own) and are freed only with their owner.
//
// readCompilation parses the file; it either returns a complete compilation or throws
// XmlError (app/XmlLookup.h) and keeps nothing of what it read. Main thread only.

#include "engine/Platform.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct CompilationPart;
struct Track;

struct Compilation {
    std::string title;       // UTF-8, like every text read from the catalogue
    std::string version;
    std::string releaseDate;
    std::string path;        // folder under the catalogue base folder
    std::vector<std::unique_ptr<CompilationPart>> parts; // document order
};

struct CompilationPart {
    int index = 0;           // shown in list labels only; duplicates are allowed
    std::string title;
    std::string path;        // sub-folder under the compilation's folder
    std::vector<std::unique_ptr<Track>> tracks; // document order
    Compilation* compilation = nullptr; // owner, not owned
};

struct Track {
    int index = 0;
    std::string title;
    unsigned duration = 0;   // seconds; the player replaces it with the real length while playing
    std::string filename;    // music file
    std::string infofile;    // text file about the track
    std::string artist;
    std::string scrollText;  // what the scroller shows while the track plays (composeScrollText)
    CompilationPart* part = nullptr; // owner, not owned
};

// Parses the catalogue file. Texts are UTF-8: a file that is not valid UTF-8 is read as
// Latin-1. A catalogue whose elements nest deeper than 32 levels (maxXmlNesting; the
// real one nests 7) is refused before it is parsed. Throws XmlError naming what is wrong
// and where; nothing leaks then.
std::unique_ptr<Compilation> readCompilation(const std::string& fileName);

// The most characters of a track's artist or title the player keeps: the track list and
// the time display draw every character of both, every frame, and a title a megabyte
// long froze the program for seconds a frame. Real names run to a few dozen characters.
constexpr size_t longestTrackName = 200;

// compilation path + "/" + part path + "/": the track's folder under a base folder.
std::string trackDirectory(const Track& track);

// The track as the list and the log name it: part index, track index with a leading "0"
// when a single digit, ". ", artist, " - ", title ("207. artist - title").
std::string rowLabel(const Track& track);

// Where a file the catalogue names for the track leads: base + trackDirectory + name,
// resolved inside diskFolder ("." is the working folder, the disk folder) and never
// outside it (platformOpenInside). A compilation path, part path or file name written as
// an absolute path leads outside, whatever the joined path would reach. With file, the
// file is also opened for reading when it is a regular file inside.
InsidePath locateTrackFile(const Track& track, const std::string& base, const std::string& name,
                           const std::string& diskFolder, std::FILE** file = nullptr);

// artist + " - " + title, followed by "  * * *  " and the whole information file
// (infoBase + trackDirectory + infofile, inside diskFolder) when that file can be read.
// Returns where the information file's path led: one outside the disk folder is not read.
InsidePath composeScrollText(Track& track, const std::string& infoBase, const std::string& diskFolder = ".");
