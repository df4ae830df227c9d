#pragma once
// disktool new: a music disk made from a folder of music. Each subfolder of the music
// folder becomes a part, in name order (files directly in it make a part of their own,
// first); each file the music disk's sound layer plays becomes a track, with its title
// and artist from its tags or from a file name "Artist - Title", its duration measured
// by decoding, and its information text from the module's message or the file's
// comment (else its title). The disk gets the demo compilation's pictures, buttons and
// font, so that the program started in it plays the new disk at once.

#include <string>
#include <vector>

struct NewTrack {
    std::string source;   // the music file as found, copied into the disk
    std::string title;    // UTF-8
    std::string artist;
    std::string info;     // the information text
    std::string fileName; // its name in the disk: NN-slug.suffix, ASCII
    unsigned duration = 0;
};

struct NewPart {
    std::string title;
    std::string path;     // folder name in the disk, ASCII
    std::vector<NewTrack> tracks;
};

struct NewDisk {
    std::string title;
    std::string version;
    std::string releaseDate;
    std::string path;     // the compilation's folder, ASCII
    std::vector<NewPart> parts;
};

// The catalogue of the disk: UTF-8, indented, every text escaped.
std::string catalogueXml(const NewDisk& disk);

// A file or folder name of lower-case ASCII letters, digits and hyphens made from any
// text (Latin letters lose their accents); fallback when nothing is left.
std::string slugOf(const std::string& text, const std::string& fallback);

// The folder holding the demo compilation whose pictures, buttons and font a new disk
// gets: DISKTOOL_DEMO, else "demo" beside the tool, else "../share/musicdisk/demo"
// beside it. Empty when none of them holds the demo's data folder.
std::string findDemoFolder();
