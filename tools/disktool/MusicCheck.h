#pragma once
// The music a catalogue names: the compilation's and parts' folders, each track's file
// (there, inside the disk folder, a file), and what the music disk's decoders make of
// it decoded to the end: whether it plays at all, whether it plays to the end its header
// announces, and whether the catalogue's duration matches what plays.

#include "CatalogueCheck.h"
#include "ContainerCheck.h"
#include "DiskFolder.h"
#include "Report.h"
#include "TrackDecode.h"

#include <string>
#include <vector>

struct TrackMusic {
    std::string file;          // compilations/ + folder + filename; empty when the catalogue does not say
    InsidePath place = InsidePath::Missing;
    bool folderMissing = false; // the compilation's or part's folder is missing or outside (reported once)
    TrackLength length;        // decoded when place is File
    ContainerEnd container;    // when place is File
};

// Finds each track's music file and decodes those that are there, workers at a time;
// one entry per catalogue track, in its order.
std::vector<TrackMusic> measureMusic(const DiskFolder& disk, const CheckedCatalogue& catalogue, int workers);

// The findings about folders, music files and durations.
void reportMusic(const DiskFolder& disk, const CheckedCatalogue& catalogue, const std::vector<TrackMusic>& music,
                 Report& report);

// The catalogue's duration is wrong when it is further than this from what plays.
constexpr double durationTolerance = 1.0;
// A file plays to its end when it decodes to within this of its announced length.
constexpr double breakTolerance = 0.5;

// Whether the decoded music breaks off before the end its header announces.
bool breaksOff(const TrackLength& length);
// Whether the file plays but breaks off: by its decoded length or by its container.
bool damaged(const TrackMusic& music);
