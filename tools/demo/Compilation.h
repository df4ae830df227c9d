#pragma once
// What the demo compilation holds: its two parts and nine tracks with their music
// plans and formats, and the catalogue and text files written around them.

#include "Song.h"

#include <string>
#include <vector>

namespace demo {

enum class Format { Mod, Xm, Ogg, Mp3, Wav, Flac, Opus };

struct TrackSpec {
    int part;           // 1 or 2
    int index;          // number within the part
    const char* title;
    const char* artist;
    const char* stem;   // file name without suffix
    Format format;
    SongPlan plan;
    const char* info;   // the information text (ISO 8859-1), lines end with \n
};

const std::vector<TrackSpec>& demoTracks();
const char* suffixOf(Format format);

struct PartSpec {
    int index;
    const char* title;
    const char* path;
};
const std::vector<PartSpec>& demoParts();

constexpr const char* compilationTitle = "The Velmora Volume 2";
constexpr const char* compilationPath = "velmora2";

// durations[i] is the length in whole seconds of track i of demoTracks().
std::string catalogueXml(const std::vector<int>& durations);
std::string aboutText();
std::string namesText();
std::string defaultScrollText();

} // namespace demo
