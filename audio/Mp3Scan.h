#pragma once
// A walk over an MPEG audio file's frame headers. libsndfile only estimates the length
// of an MP3 without a Xing, Info or VBRI header, and stops reading there; the sampled
// decoder uses this walk to play such a file to its real end and to report its length.
// Plain byte reading, no library: the walk resynchronises byte by byte over anything
// that is not a frame header, and a frame cut short at the end of the file is not counted.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Mp3Layout {
    int64_t samples = -1;                  // decoded length; -1 with a length header or no frames
    bool lengthHeader = false;             // the first frame is a Xing, Info or VBRI header
    int rate = 0;                          // Hz, of the first frame; 0 with a length header or no frames
    size_t audioEnd = 0;                   // end of the last frame (before an ID3v1 tag)
    std::vector<unsigned char> silentFrame; // a frame like the first one that decodes to silence
};

// The walk over data, a whole file (or, to look for a length header, its start). An
// ID3v2 tag at the start is skipped.
Mp3Layout scanMp3(const std::vector<unsigned char>& data);
