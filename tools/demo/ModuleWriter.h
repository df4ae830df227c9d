#pragma once
// Writes a Song as a tracker module with samples made by the synthesiser:
// ProTracker MOD ("M.K.", 4 channels, 8-bit samples, 31 sample slots) and
// FastTracker 2 XM (version 1.04, 6 channels, one 16-bit sample per instrument,
// linear frequencies). Both keep speed 6 and the song's tempo, so a module lasts
// exactly Song::seconds().

#include "Song.h"

#include <string>

namespace demo {

bool writeMod(const Song& song, const std::string& path);
bool writeXm(const Song& song, const std::string& path);

} // namespace demo
