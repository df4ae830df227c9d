// disktool durations DIR [--write]: each track's catalogue duration beside the length
// its music decodes to; with --write, the catalogue's duration values are corrected and
// every other byte of it is kept.

#include "Commands.h"

#include "DiskCheck.h"
#include "DiskLayout.h"
#include "DurationEdit.h"
#include "MusicCheck.h"
#include "audio/SoundResult.h"
#include "render/TextEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

// The part index followed by the track index padded to two digits: part 2 with track 7 gives
// "207", and with track 12 gives "212".
std::string listLabel(const CheckedTrack& t) {
    std::string number = std::to_string(t.index);
    if (number.size() == 1)
        number = "0" + number;
    return std::to_string(t.partIndex) + number;
}

// What plays, or why nothing does.
std::string decodedColumn(const TrackMusic& m, bool& usable) {
    // The tests run in order and the first one that matches names the column. usable becomes true
    // only when a positive length was decoded in full.
    usable = false;
    if (m.file.empty())
        return "-";
    if (m.folderMissing || m.place == InsidePath::Missing)
        return "missing";
    if (m.place != InsidePath::File)
        return "refused";
    if (m.length.result != SoundResult::Ok)
        return "unplayable";
    if (damaged(m))
        return "damaged";
    if (m.length.seconds <= 0.0)
        return "silent";
    // A length cut off at the decode limit is still shown but is neither compared nor written.
    usable = !m.length.cutAtLimit;
    return clockOf(m.length.seconds, true);
}

// Writes the bytes in place of the file through a new file beside it, so that a failed
// write leaves the old catalogue whole; the new file gets the old one's permissions.
bool replaceFile(const std::string& path, const std::string& bytes, std::string& why) {
    // The stat result is kept so that the new file can get the old one's mode bits.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        why = "it cannot be found any more";
        return false;
    }
    const std::string temporary = path + ".disktool-new";
    // O_EXCL makes the open fail when a leftover ".disktool-new" file exists, which is reported as
    // an unwritable folder. The file stays at 0600 until fchmod runs.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "its folder cannot be written";
        return false;
    }
    size_t written = 0;
    // write may write only part of the buffer, so it loops. A result of zero or less stops the
    // loop, and the short count then makes whole false.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // Only the permission and special bits (07777) are copied. fsync runs before the rename, so
    // the new bytes are on disk before they replace the old file.
    const bool whole = written == bytes.size() && fchmod(fd, info.st_mode & 07777) == 0 && fsync(fd) == 0;
    ::close(fd);
    // Any failure removes the temporary file, and the original catalogue is left as it was.
    if (!whole || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        why = "the new catalogue could not be written";
        return false;
    }
    return true;
}

} // namespace

// Returns 2 when dir is not a folder and 1 when the catalogue cannot be parsed. Without write, it
// returns 0 only when every track was measured and lies within the tolerance.
int durationsCommand(const std::string& dir, bool write) {
    struct stat info;
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "disktool: %s is not a folder\n", printable(dir).c_str());
        return 2;
    }
    DiskFolder disk(dir);
    Report problems;
    const CheckedCatalogue catalogue = checkCatalogueFile(disk, problems);
    // Only Error findings are printed; warnings from the check are dropped here.
    for (const Finding& f : problems.findings())
        if (f.severity == Severity::Error)
            std::fprintf(stderr, "%s\n", formatFinding(f).c_str());
    if (!catalogue.parsed) {
        std::fprintf(stderr, "disktool: the catalogue cannot be read; nothing to measure\n");
        return 1;
    }
    // One entry per catalogue track, in order, so music[i] belongs to catalogue.tracks[i].
    const std::vector<TrackMusic> music = measureMusic(disk, catalogue, decodeWorkers());

    int differing = 0, unmeasured = 0;
    std::vector<std::string> values(catalogue.tracks.size());
    std::printf("%-6s %9s %9s  %s\n", "track", "catalogue", "decoded", "file");
    for (size_t i = 0; i < catalogue.tracks.size(); ++i) {
        const CheckedTrack& t = catalogue.tracks[i];
        bool usable = false;
        const std::string decoded = decodedColumn(music[i], usable);
        const std::string listed = t.hasDuration ? clockOf(t.duration) : "-";
        std::string note;
        if (!usable) {
            ++unmeasured;
        } else {
            // Two separate tests follow. "differs" compares the exact decoded length against the
            // tolerance, while a value is written whenever the catalogue's whole seconds differ
            // from the rounded length. For example, catalogue 245 and decoded 245.6 do not differ
            // (0.6 is within 1), yet 246 is written.
            const long seconds = std::lround(music[i].length.seconds);
            if (!t.hasDuration || std::fabs(t.duration - music[i].length.seconds) > durationTolerance) {
                ++differing;
                note = "  (differs)";
            }
            if (!t.hasDuration || static_cast<long>(t.duration) != seconds)
                values[i] = std::to_string(seconds);
        }
        std::printf("%-6s %9s %9s  %s%s\n", printable(listLabel(t)).c_str(), listed.c_str(), decoded.c_str(),
                    printable(music[i].file.empty() ? std::string("-") : music[i].file).c_str(), note.c_str());
    }

    if (!write) {
        std::printf("durations: %s, %d more than 1 s off the catalogue%s\n",
                    countOf(static_cast<int>(catalogue.tracks.size()), "track", "tracks").c_str(), differing,
                    unmeasured ? (", " + std::to_string(unmeasured) + " not measured").c_str() : "");
        return differing == 0 && unmeasured == 0 ? 0 : 1;
    }

    std::string bytes;
    // The file is read again as raw bytes, capped at largestTextFile, so the spots index the
    // catalogue exactly as stored.
    if (disk.read(DataFile::catalogue, bytes, largestTextFile) != DiskFolder::Read::Ok) {
        std::fprintf(stderr, "disktool: %s cannot be read\n", DataFile::catalogue);
        return 1;
    }
    const std::vector<DurationSpot> spots = findDurations(bytes);
    int changed = 0, skipped = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty())
            continue;
        const CheckedTrack& t = catalogue.tracks[i];
        // Only where the program's reader and the scan agree on the element.
        if (spots.size() != values.size() || spots[i].line == 0 || spots[i].line != t.durationLine ||
            !spots[i].plain) {
            std::fprintf(stderr, "disktool: %s:%d: the duration of track %s cannot be rewritten in place; write %s "
                                 "there by hand\n",
                         DataFile::catalogue, t.durationLine ? t.durationLine : t.line, listLabel(t).c_str(),
                         values[i].c_str());
            values[i].clear();
            ++skipped;
            continue;
        }
        ++changed;
    }
    // When no value survives, no file is written, but the summary still reports zero durations.
    if (changed > 0) {
        std::string why;
        if (!replaceFile(disk.full(DataFile::catalogue), replaceDurations(bytes, spots, values), why)) {
            std::fprintf(stderr, "disktool: %s was not changed: %s\n", DataFile::catalogue, why.c_str());
            return 1;
        }
    }
    std::printf("durations: wrote %s to %s\n", countOf(changed, "duration", "durations").c_str(), DataFile::catalogue);
    // Returns 1 when any track went unmeasured or any value was skipped, even after a successful
    // write.
    return unmeasured == 0 && skipped == 0 ? 0 : 1;
}
