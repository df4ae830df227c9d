/*
 * Runs the whole disk check: the catalogue first, then the music it names decoded on another
 * thread while the texts and pictures are looked at, then every finding merged into one report in
 * a fixed order. checkCatalogueFile reports why the catalogue cannot be read at all, runs the
 * tool's own catalogue checks and, only when they add no error, the program's reader as well.
 * checkDisk fills the summary from the catalogue's track count and the lengths of the distinct
 * music files that decoded.
 */
#include "DiskCheck.h"

#include "DiskLayout.h"
#include "MusicCheck.h"
#include "PictureCheck.h"
#include "TextCheck.h"
#include "app/Catalogue.h"
#include "app/XmlLookup.h"
#include "render/TextEncoding.h"

#include <chrono>
#include <map>
#include <thread>

namespace {

// Counts error findings about one file; taken before and after a check, it tells whether that
// check added any.
int errorsAbout(const Report& report, const std::string& file) {
    int count = 0;
    for (const Finding& f : report.findings())
        count += f.severity == Severity::Error && f.file == file ? 1 : 0;
    return count;
}

} // namespace

CheckedCatalogue checkCatalogueFile(const DiskFolder& disk, Report& report) {
    CheckedCatalogue catalogue;
    // The path is located before anything is read, so only a regular file inside the folder
    // reaches read.
    const char* file = DataFile::catalogue;
    switch (disk.locate(file)) {
    case InsidePath::Missing:
        report.error(file, 0, "missing: the music disk has nothing to play; make a disk with disktool new, or write "
                              "the catalogue (see docs/CATALOGUE.md)");
        return catalogue;
    case InsidePath::NotAFile:
        report.error(file, 0, "is not a file: the music disk has nothing to play; put the catalogue there");
        return catalogue;
    case InsidePath::Outside:
        report.error(file, 0, "leads outside the disk folder, and the music disk reads nothing there; put the "
                              "catalogue itself in the folder");
        return catalogue;
    case InsidePath::File:
        break;
    }
    std::string bytes;
    // The read is bounded by largestTextFile; the message gives that limit in MB by shifting it
    // down 20 bits, so a limit of 1 << 24 bytes prints 16.
    switch (disk.read(file, bytes, largestTextFile)) {
    case DiskFolder::Read::Ok: break;
    case DiskFolder::Read::TooLarge:
        report.error(file, 0, "is larger than " + std::to_string(largestTextFile >> 20) +
                                  " MB, and the music disk does not read a text that large: it has nothing to play; "
                                  "make it a real catalogue");
        return catalogue;
    case DiskFolder::Read::NotThere:
    case DiskFolder::Read::Failed:
        report.error(file, 0, "cannot be read: the music disk has nothing to play; make it a readable catalogue");
        return catalogue;
    }
    const int before = errorsAbout(report, file);
    catalogue = checkCatalogueText(bytes, file, report);
    // The program's reader runs only when the tool's checks added no error for this file, so one
    // fault is not reported twice; an XmlError it then throws is a rejection those checks did not
    // foresee.
    if (errorsAbout(report, file) == before) {
        try {
            readCompilation(disk.full(file));
        } catch (const XmlError& error) {
            report.error(file, 0, std::string("the music disk rejects the catalogue: ") + error.what());
        }
    }
    return catalogue;
}

void checkDisk(const DiskFolder& disk, Report& report, CheckSummary& summary, int workers) {
    // The catalogue is complete before the decoding thread starts and is not changed here
    // afterwards.
    const CheckedCatalogue catalogue = checkCatalogueFile(disk, report);
    summary.tracks = static_cast<int>(catalogue.tracks.size());

    // The music decodes on its own threads while the texts and pictures are looked at.
    std::vector<TrackMusic> music;
    const auto start = std::chrono::steady_clock::now();
    // The thread writes only music and summary.decodeSeconds, which nothing else here touches
    // until join, so they need no lock; the texts and pictures report into a Report of their own,
    // others, so no Report is shared between threads.
    std::thread decoding([&] {
        music = measureMusic(disk, catalogue, workers);
        summary.decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    Report others;
    checkTexts(disk, catalogue, others);
    checkPictures(disk, others);
    decoding.join();

    // After join, the music's findings come first and then the texts' and pictures' in their own
    // order, so the report's order does not depend on thread timing.
    reportMusic(disk, catalogue, music, report);
    for (const Finding& f : others.findings())
        report.add(f.severity, f.file, f.line, f.text);
    // A file several tracks name counts once, and only when it lies in the folder and decoded with
    // result 0: two tracks naming one 180-second file add 180 seconds.
    std::map<std::string, bool> counted;
    for (const TrackMusic& m : music)
        if (m.place == InsidePath::File && m.length.result == 0 && counted.emplace(m.file, true).second)
            summary.musicSeconds += m.length.seconds;
}
