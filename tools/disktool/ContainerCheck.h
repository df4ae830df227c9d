#pragma once
// Whether a music file is cut short, from its container alone: the decoders play such a
// file up to the cut and report no fault where the container gives no length to
// compare with. A WAV or AIFF file whose sound chunk holds fewer bytes than its header
// announces, and an Ogg stream (Vorbis, Opus, FLAC in Ogg) whose last page is
// incomplete or lacks the end-of-stream mark, are cut short. Other files are judged by
// their decoded length alone (TrackDecode).

#include <string>

struct ContainerEnd {
    bool cutShort = false;
    double announcedSeconds = 0.0; // the length the header announces; 0 when it gives none
    std::string how;               // what shows it, for a finding
};

// Reads the headers and the last page only, however large the file.
ContainerEnd inspectContainer(const std::string& path);

// The same, on a file's bytes (for tests and the fuzz target).
ContainerEnd inspectContainerBytes(const std::string& bytes);
