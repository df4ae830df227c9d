#pragma once
// Writes a Song as a tracker module with samples made by the synthesiser:
// ProTracker MOD (4 channels, 8-bit samples) and FastTracker 2 XM (6 channels, one
// 16-bit sample per instrument). Both keep speed 6 and the song's tempo, so a module
// lasts exactly Song::seconds(). The bytes are laid out by ModuleWriter.

#include "Song.h"

#include <string>

namespace demo {

bool writeMod(const Song& song, const std::string& path);
bool writeXm(const Song& song, const std::string& path);

} // namespace demo
