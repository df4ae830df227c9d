#pragma once
// What a music file says about itself: its title, artist and a longer text (a module's
// message, a sampled file's comment). Tracker modules are read by libopenmpt, sampled
// files by libsndfile, each as the music disk's decoders tell them apart (by content).
// Texts come back as UTF-8 on one line each (the message keeps its line breaks), with
// control characters and runs of white space made single blanks.

#include <string>

struct MusicTags {
    std::string title;
    std::string artist;
    std::string message; // lines joined by line breaks, empty lines dropped
};

MusicTags readTags(const std::string& path);

// A file name without its suffix, as a title: a leading track number ("02-", "7. ",
// "03 - ") goes, underscores become blanks, and the rest is made one tidy line.
std::string titleFromStem(const std::string& stem);

// "Artist - Title" from a file name without its suffix (and its track number); false
// when it has no " - ".
bool splitArtistTitle(const std::string& stem, std::string& artist, std::string& title);

// Text made one tidy line: UTF-8 (Latin-1 when it is not), control characters and
// runs of white space as single blanks, no blanks at either end.
std::string tidyLine(const std::string& text);
