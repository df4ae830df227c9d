#pragma once
// Music files decoded to their end by the music disk's own sound layer (the same
// decoders, at the rate the program mixes at), to learn how long each really plays and
// whether it plays to the end its header announces. Files are decoded on as many
// threads as asked, several at once; each file's own decoding thread fills its ring
// while the caller's worker empties it.

#include <string>
#include <vector>

struct TrackLength {
    int result = 0;              // SoundResult of opening; Ok (0) when it opened
    double seconds = 0.0;        // what decoded, at the output rate
    double announcedSeconds = 0; // the length the file's header (or a module's song) gives; 0 unknown
    bool cutAtLimit = false;     // decoding stopped at longestDecodeSeconds
};

// No music disk plays a day of music from one file: decoding stops there.
constexpr double longestDecodeSeconds = 24.0 * 3600.0;

// The rate the sound layer mixes at, in Hz.
int programOutputRate();

// Decodes one file to its end.
TrackLength decodeTrack(const std::string& path, int outputRate);

// Decodes every file, workers at a time; the results in the order of paths.
std::vector<TrackLength> decodeTracks(const std::vector<std::string>& paths, int outputRate, int workers);

// Threads to decode on: the machine's cores (at least 1).
int decodeWorkers();
