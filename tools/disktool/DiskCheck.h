#pragma once
// disktool check: everything the music disk reads from a disk folder, in one pass -
// the catalogue, the music it names (decoded to the end), the texts and the pictures.

#include "CatalogueCheck.h"
#include "DiskFolder.h"
#include "Report.h"

struct CheckSummary {
    int tracks = 0;              // tracks the catalogue lists
    double musicSeconds = 0.0;   // of music that decoded
    double decodeSeconds = 0.0;  // wall-clock time the decoding took
};

// Reads the catalogue of the disk and reports what is wrong with it. Also runs the
// program's own reader on it: a catalogue the program rejects is never passed.
CheckedCatalogue checkCatalogueFile(const DiskFolder& disk, Report& report);

void checkDisk(const DiskFolder& disk, Report& report, CheckSummary& summary, int workers);
