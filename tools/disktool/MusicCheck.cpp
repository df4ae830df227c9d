/*
 * Resolves each catalogue track to its music file, decodes it, and turns the results into
 * findings. checkFolders sorts the compilation's and parts' folders into present and faulty.
 * measureMusic calls it without a report to mark tracks whose folder is faulty, and reportMusic
 * calls it with one to report those folders. measureMusic decodes each distinct file once and
 * inspects its container, then hands the results to every track naming that file. reportMusic
 * takes that vector, which must line up with catalogue.tracks, and reports each file's problems
 * once and each track's duration mismatch.
 */
#include "MusicCheck.h"

#include "DiskLayout.h"
#include "TextCheck.h"
#include "audio/SoundResult.h"

#include <cmath>
#include <map>

namespace {

enum class FolderState { Present, Missing, Outside };

// The compilation's folder (part empty) or a part's, found as the music disk finds the
// folder of a track's file.
FolderState folderState(const DiskFolder& disk, const std::string& compilation, const std::string& part,
                        const std::string& relative) {
    // An empty file name makes locateTrackFile resolve the folder itself, so an existing folder
    // comes back as NotAFile. Outside is kept as it is; anything else, or a relative path that is
    // not a folder, counts as Missing.
    const InsidePath place = disk.locateTrackFile(compilation, part, "");
    if (place == InsidePath::Outside)
        return FolderState::Outside;
    return place == InsidePath::NotAFile && disk.isFolder(relative) ? FolderState::Present : FolderState::Missing;
}

// The compilation's folder and each part's: reports the faulty ones once, and returns
// the track folders (compilation + "/" + part + "/") whose tracks cannot play.
std::map<std::string, bool> checkFolders(const DiskFolder& disk, const CheckedCatalogue& catalogue, Report* report) {
    // Keyed by "compilation/part/": true marks a folder whose tracks cannot play, and false marks
    // a present one.
    std::map<std::string, bool> faulty;
    // Without a compilation path, no folder is checked and every track is left to the per-file
    // checks.
    if (catalogue.path.empty())
        return faulty;
    // How many tracks a faulty folder takes with it: the music disk logs each of them.
    const auto tracksIn = [&](const std::string& folder) {
        int count = 0;
        for (const CheckedTrack& t : catalogue.tracks)
            count += !t.folder.empty() && t.folder.compare(0, folder.size(), folder) == 0 ? 1 : 0;
        return " (" + countOf(count, "track", "tracks") + ")";
    };
    // The compilation's folder relative to the disk folder, as used in the messages.
    const std::string base = std::string(DataFile::compilations) + catalogue.path;
    const FolderState compilation = folderState(disk, catalogue.path, "", base);
    if (report && compilation == FolderState::Outside)
        report->error(DataFile::catalogue, catalogue.pathLine,
                      "the compilation's folder " + base +
                          " leads outside the disk folder: the music disk refuses every track in it" +
                          tracksIn(catalogue.path + "/") + "; keep the music "
                          "inside " + DataFile::compilations);
    else if (report && compilation == FolderState::Missing)
        report->error(DataFile::catalogue, catalogue.pathLine,
                      "the compilation's folder " + base + " does not exist" + caseHint(disk, base) +
                          ": none of the music plays; correct <path> or make the folder");
    for (const CheckedPart& part : catalogue.parts) {
        if (part.path.empty())
            continue;
        const std::string folder = catalogue.path + "/" + part.path + "/";
        // Once the compilation's folder is faulty, every part is faulty; only the
        // compilation-level finding is reported.
        if (compilation != FolderState::Present) {
            faulty[folder] = true;
            continue;
        }
        const std::string relative = std::string(DataFile::compilations) + catalogue.path + "/" + part.path;
        const FolderState state = folderState(disk, catalogue.path, part.path, relative);
        if (state == FolderState::Present) {
            // emplace keeps any entry that already exists for this folder.
            faulty.emplace(folder, false);
            continue;
        }
        // A second part sharing an already reported faulty folder adds no finding.
        if (faulty.count(folder) && faulty[folder])
            continue; // two parts in one folder: said once
        faulty[folder] = true;
        if (!report)
            continue;
        if (state == FolderState::Outside)
            report->error(DataFile::catalogue, part.pathLine,
                          "the part's folder " + relative +
                              " leads outside the disk folder: the music disk refuses every track in it" +
                              tracksIn(folder) + "; keep it "
                              "inside " + base);
        else
            report->error(DataFile::catalogue, part.pathLine,
                          "the part's folder " + relative + " does not exist" + caseHint(disk, relative) +
                              ": none of its music plays; correct the part's <path> or make the folder");
    }
    return faulty;
}

// Plain words for the common decoder results; any other code falls back to soundResultText.
std::string whyUnplayable(int result) {
    switch (result) {
    case SoundResult::FileEmpty: return "the file is empty";
    case SoundResult::UnknownFormat:
        return "it holds no sound in a format the music disk plays (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, tracker "
               "modules)";
    case SoundResult::FileCorrupt: return "its sound data is damaged or cut short";
    case SoundResult::FileNotFound: return "it cannot be read";
    default: return soundResultText(result);
    }
}

} // namespace

// Example: with 180 s announced, a decode of 179.6 s plays to the end and 179.4 s breaks off.
// Without a positive announced length, breaksOff is never true.
bool breaksOff(const TrackLength& length) {
    return length.result == SoundResult::Ok && length.announcedSeconds > 0.0 &&
           length.seconds < length.announcedSeconds - breakTolerance;
}

bool damaged(const TrackMusic& m) {
    return m.length.result == SoundResult::Ok && (breaksOff(m.length) || m.container.cutShort);
}

std::vector<TrackMusic> measureMusic(const DiskFolder& disk, const CheckedCatalogue& catalogue, int workers) {
    // A pass without a report, used only to learn which folders are faulty.
    const std::map<std::string, bool> faulty = checkFolders(disk, catalogue, nullptr);
    std::vector<TrackMusic> music(catalogue.tracks.size());
    std::vector<std::string> paths;
    std::map<std::string, size_t> pathIndex;
    // Each track's index into paths; SIZE_MAX marks a track with nothing to decode.
    std::vector<size_t> jobOf(music.size(), SIZE_MAX);
    for (size_t i = 0; i < music.size(); ++i) {
        const CheckedTrack& t = catalogue.tracks[i];
        // A track without a folder or a file name keeps an empty file, which the table shows as
        // "-".
        if (t.folder.empty() || t.filename.empty())
            continue;
        auto folder = faulty.find(t.folder);
        if (folder != faulty.end() && folder->second) {
            music[i].folderMissing = true;
            continue;
        }
        music[i].file = DataFile::compilations + t.folder + t.filename;
        music[i].place = disk.locateTrackFile(catalogue.path, t.partPath, t.filename);
        if (music[i].place != InsidePath::File)
            continue;
        // When the file is already listed, emplace returns its existing index, so tracks naming
        // the same file share one decode.
        auto known = pathIndex.emplace(music[i].file, paths.size());
        if (known.second)
            paths.push_back(disk.full(music[i].file));
        jobOf[i] = known.first->second;
    }
    // lengths and ends are parallel to paths; containers are inspected one after another once
    // decoding is done.
    const std::vector<TrackLength> lengths = decodeTracks(paths, programOutputRate(), workers);
    std::vector<ContainerEnd> ends;
    for (const std::string& path : paths)
        ends.push_back(inspectContainer(path));
    for (size_t i = 0; i < music.size(); ++i)
        if (jobOf[i] != SIZE_MAX) {
            music[i].length = lengths[jobOf[i]];
            music[i].container = ends[jobOf[i]];
        }
    return music;
}

void reportMusic(const DiskFolder& disk, const CheckedCatalogue& catalogue, const std::vector<TrackMusic>& music,
                 Report& report) {
    // Folder findings come first; the returned map is not needed here.
    checkFolders(disk, catalogue, &report);
    std::map<std::string, bool> said; // each file's own findings once
    for (size_t i = 0; i < music.size() && i < catalogue.tracks.size(); ++i) {
        const CheckedTrack& t = catalogue.tracks[i];
        const TrackMusic& m = music[i];
        // This also skips tracks in faulty folders, since their folder was reported by
        // checkFolders.
        if (m.file.empty())
            continue;
        switch (m.place) {
        case InsidePath::Missing:
            report.error(DataFile::catalogue, t.filenameLine,
                         "the music file " + m.file + " does not exist" + caseHint(disk, m.file) +
                             ": the music disk skips the track; put the file there or correct <filename>");
            continue;
        case InsidePath::NotAFile:
            report.error(DataFile::catalogue, t.filenameLine,
                         "the music file " + m.file + " is not a file: the music disk skips the track; correct "
                         "<filename>");
            continue;
        case InsidePath::Outside:
            report.error(DataFile::catalogue, t.filenameLine,
                         "the music file " + m.file +
                             " leads outside the disk folder: the music disk refuses it and skips the track; keep "
                             "the music inside " + DataFile::compilations);
            continue;
        case InsidePath::File:
            break;
        }
        const TrackLength& length = m.length;
        // first is true only on the file's first appearance. The file-level findings below are
        // therefore reported once, while the duration check at the end runs for every track.
        const bool first = said.emplace(m.file, true).second;
        // The checks are ordered and the first one that matches ends the track. A file that breaks
        // off is not also reported as cut short, and a broken file's duration is never compared.
        if (length.result != SoundResult::Ok) {
            if (first)
                report.error(m.file, 0,
                             "the music disk cannot play it: " + whyUnplayable(length.result) +
                                 "; the track is skipped; replace it with a file that plays");
            continue;
        }
        if (breaksOff(length)) {
            if (first)
                report.error(m.file, 0,
                             "is damaged: its sound breaks off after " + clockOf(length.seconds, true) + " of the " +
                                 clockOf(length.announcedSeconds, true) +
                                 " its header announces; encode it again from the original");
            continue;
        }
        if (m.container.cutShort) {
            const double announced = m.container.announcedSeconds;
            if (first)
                report.error(m.file, 0,
                             "is cut short (" + m.container.how + "): its sound breaks off after " +
                                 clockOf(length.seconds, true) +
                                 (announced > length.seconds ? " of " + clockOf(announced, true) : std::string()) +
                                 "; encode it again from the original");
            continue;
        }
        if (length.seconds <= 0.0) {
            if (first)
                report.error(m.file, 0, "decodes to no sound at all: the track ends as soon as it starts; replace it");
            continue;
        }
        if (length.cutAtLimit) {
            if (first)
                report.warning(m.file, 0, "plays for more than a day; only that much was decoded");
            continue;
        }
        // The suggested value is the decoded length rounded to whole seconds, the same value
        // durations --write would write.
        if (t.hasDuration && std::fabs(t.duration - length.seconds) > durationTolerance)
            report.error(DataFile::catalogue, t.durationLine,
                         "<duration> says " + std::to_string(t.duration) + " s (" + clockOf(t.duration) +
                             ") but the music plays " + clockOf(length.seconds, true) +
                             ": the track list shows the wrong length; write " +
                             std::to_string(std::lround(length.seconds)) + ", or run disktool durations --write");
    }
}
