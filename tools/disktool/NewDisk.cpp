/*
 * Makes a new music disk folder from a folder of music. DiskMaker::run checks both folders, finds
 * the demo, and scans loose files plus one level of subfolders. It then decodes every file, and
 * partsOf and trackOf turn those that play into NewPart and NewTrack records. place builds the
 * whole disk in a staging folder through makeFiles and renames it onto the output. The destructor
 * removes the staging folder unless place cleared it after the rename, so a failure leaves no
 * half-made disk.
 */
#include "NewDisk.h"

#include "Commands.h"
#include "DiskLayout.h"
#include "MusicCheck.h"
#include "Report.h"
#include "Tags.h"
#include "TrackDecode.h"
#include "app/Catalogue.h"
#include "audio/SoundResult.h"
#include "render/TextEncoding.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

// ASCII letters are lowercased and digits kept, and code points from U+00C0 to U+00FF go through
// the table; everything else, including table entries that are not letters or digits, becomes a
// gap. A run of gaps becomes one hyphen, written only before the next letter, so there are no
// leading or trailing hyphens: "Hello, World!" gives "hello-world". An empty result gives the
// fallback.
std::string slugOf(const std::string& text, const std::string& fallback) {
    // Latin-1 letters with accents keep their base letter.
    static const char* const latin1Base =
        "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    std::string slug;
    bool gap = false;
    for (uint32_t c : decodeUtf8(toUtf8(text))) {
        char letter = 0;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            letter = static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z')
            letter = static_cast<char>(c - 'A' + 'a');
        else if (c >= 0xC0 && c <= 0xFF)
            letter = static_cast<char>(std::tolower(static_cast<unsigned char>(latin1Base[c - 0xC0])));
        if (!std::isalnum(static_cast<unsigned char>(letter))) {
            gap = !slug.empty();
            continue;
        }
        if (gap)
            slug += '-';
        gap = false;
        slug += letter;
        // The length is checked after each letter is added, so a slug is at most 40 characters
        // long.
        if (slug.size() >= 40)
            break;
    }
    return slug.empty() ? fallback : slug;
}

std::string catalogueXml(const NewDisk& disk) {
    // Only &, < and > are escaped, since values go only into element text, never into attributes.
    const auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c; break;
            }
        }
        return out;
    };
    const auto element = [&](int depth, const char* name, const std::string& value) {
        // Four spaces of indentation per depth level.
        return std::string(4 * depth, ' ') + "<" + name + ">" + escape(value) + "</" + name + ">\n";
    };
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<compilation>\n";
    x += element(1, "title", disk.title);
    x += element(1, "version", disk.version);
    x += element(1, "releasedate", disk.releaseDate);
    x += element(1, "path", disk.path);
    x += "    <parts>\n";
    for (size_t p = 0; p < disk.parts.size(); ++p) {
        const NewPart& part = disk.parts[p];
        x += "        <part index=\"" + std::to_string(p + 1) + "\">\n";
        x += element(3, "title", part.title);
        x += element(3, "path", part.path);
        x += "            <tracks>\n";
        for (size_t t = 0; t < part.tracks.size(); ++t) {
            const NewTrack& track = part.tracks[t];
            // Everything before the last dot; a name without a dot is kept whole. trackOf names
            // always start with digits, so this agrees with the stemOf that makeFiles uses for the
            // .txt file.
            const std::string stem = track.fileName.substr(0, track.fileName.rfind('.'));
            x += "                <track index=\"" + std::to_string(t + 1) + "\">\n";
            x += element(5, "title", track.title);
            // Whole seconds, as set by trackOf.
            x += element(5, "duration", std::to_string(track.duration));
            x += element(5, "filename", track.fileName);
            x += element(5, "infofile", stem + ".txt");
            x += "                    <artist>\n";
            x += element(6, "name", track.artist);
            x += "                    </artist>\n";
            x += "                </track>\n";
        }
        x += "            </tracks>\n        </part>\n";
    }
    x += "    </parts>\n</compilation>\n";
    return x;
}

// When DISKTOOL_DEMO is set, it decides alone: if that folder lacks the background file, the
// result is empty and no other place is tried. Otherwise the tool looks in "demo" beside its own
// executable, then in "../share/musicdisk/demo".
std::string findDemoFolder() {
    const auto holdsDemo = [](const std::string& folder) {
        std::error_code error;
        return !folder.empty() && fs::is_regular_file(folder + "/" + DataFile::background, error);
    };
    if (const char* named = std::getenv("DISKTOOL_DEMO"))
        return holdsDemo(named) ? std::string(named) : std::string();
    std::error_code error;
    const fs::path tool = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::string();
    for (const fs::path& candidate : {tool.parent_path() / "demo", tool.parent_path() / ".." / "share" / "musicdisk" / "demo"})
        if (holdsDemo(candidate.string()))
            return candidate.lexically_normal().string();
    return std::string();
}

namespace {

std::string today() {
    // The date in UTC, as YYYY-MM-DD.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

std::string twoDigits(size_t n) {
    char text[16];
    // At least two digits: 7 gives "07" and 123 gives "123".
    std::snprintf(text, sizeof text, "%02zu", n);
    return text;
}

std::string upperAscii(std::string text) {
    // Only ASCII letters change; every other byte, and so any UTF-8 sequence, is kept.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Names in the order a listener reads them: without regard to case, then by bytes.
bool nameOrder(const std::string& a, const std::string& b) {
    std::string la = a, lb = b;
    for (char& c : la)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lb)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Example: "A" sorts before "b" because case is ignored first, and "A" sorts before "a"
    // because equal lowercase names fall back to bytes.
    return la != lb ? la < lb : a < b;
}

std::string suffixOf(const std::string& name) {
    // "Song.MP3" gives "mp3". A missing suffix, or one longer than 8 characters or with anything
    // but letters and digits, gives "snd".
    const size_t dot = name.rfind('.');
    std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool plain = !suffix.empty() && suffix.size() <= 8 &&
                       std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    return plain ? suffix : "snd";
}

std::string stemOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A name whose only dot leads it, such as ".x", is kept whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

struct Candidate {
    std::string path;    // as found
    std::string name;    // file name
    // An index into partNames.
    size_t part = 0;     // 0: loose files in the music folder; then the subfolders in order
};

class DiskMaker {
public:
    DiskMaker(const std::string& music, const std::string& out) : music(music), out(out) {}
    ~DiskMaker() {
        std::error_code error;
        // staging is non-empty only between its creation in place and the successful rename.
        if (!staging.empty())
            fs::remove_all(staging, error); // nothing half-made is left behind
    }

    int run(const std::string& title, const std::string& version, const std::string& date);

private:
    int fail(const std::string& what) {
        std::fprintf(stderr, "disktool: %s\n", printable(what).c_str());
        return 1;
    }
    void scan(std::vector<Candidate>& found, std::vector<std::string>& partNames);
    bool write(const std::string& relative, const std::string& bytes, std::string& why);
    bool copyInto(const std::string& from, const std::string& relative, std::string& why);
    bool makeFiles(const NewDisk& disk, const std::string& demo, std::string& why);
    int place(const NewDisk& disk, const std::string& demo); // the exit status

    std::string music;
    std::string out;
    std::string staging; // the disk is made here, and moved to out once it is whole
};

void DiskMaker::scan(std::vector<Candidate>& found, std::vector<std::string>& partNames) {
    // Loose files first, then one part per subfolder. Deeper folders are not entered,
    // so a link, however it loops, cannot lead the scan round in circles.
    std::vector<std::string> files, folders;
    std::error_code error;
    // Names starting with '.' are skipped. is_directory and is_regular_file follow links, so a
    // linked folder becomes a part.
    for (fs::directory_iterator it(music, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code kind;
        if (fs::is_directory(it->path(), kind))
            folders.push_back(name);
        else if (fs::is_regular_file(it->path(), kind))
            files.push_back(name);
        else
            std::fprintf(stderr, "disktool: skipped %s: not a file or a folder (a broken link or a link loop)\n",
                         printable(name).c_str());
    }
    std::sort(files.begin(), files.end(), nameOrder);
    std::sort(folders.begin(), folders.end(), nameOrder);
    // Part 0 takes the music folder's own name. For "songs/", the filename is empty, so the parent
    // path "songs" supplies it.
    partNames.assign(1, fs::path(music).lexically_normal().filename().string());
    if (partNames[0].empty())
        partNames[0] = fs::path(music).lexically_normal().parent_path().filename().string();
    for (const std::string& f : files)
        found.push_back({music + "/" + f, f, 0});
    for (const std::string& folder : folders) {
        std::vector<std::string> inside;
        const std::string path = music + "/" + folder;
        std::error_code listing;
        // Inside a subfolder, only regular files count; anything else is ignored without a
        // message.
        for (fs::directory_iterator it(path, listing), end; !listing && it != end; it.increment(listing)) {
            const std::string name = it->path().filename().string();
            std::error_code kind;
            if (!name.empty() && name[0] != '.' && fs::is_regular_file(it->path(), kind))
                inside.push_back(name);
        }
        std::sort(inside.begin(), inside.end(), nameOrder);
        partNames.push_back(folder);
        for (const std::string& f : inside)
            found.push_back({path + "/" + f, folder + "/" + f, partNames.size() - 1});
    }
}

bool DiskMaker::write(const std::string& relative, const std::string& bytes, std::string& why) {
    const std::string path = staging + "/" + relative;
    // Relative to staging; any failure, including one on close, shows in the stream state checked
    // afterwards.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        why = relative + " could not be written";
        return false;
    }
    return true;
}

bool DiskMaker::copyInto(const std::string& from, const std::string& relative, std::string& why) {
    std::error_code error;
    fs::copy_file(from, staging + "/" + relative, fs::copy_options::overwrite_existing, error);
    if (error) {
        why = relative + " could not be written: " + error.message();
        return false;
    }
    return true;
}

// Writes the parts' folders with music and info files, then the catalogue, then the texts, then
// the demo's data; the first failure stops and sets why.
bool DiskMaker::makeFiles(const NewDisk& disk, const std::string& demo, std::string& why) {
    std::error_code error;
    const std::string base = std::string(DataFile::compilations) + disk.path;
    for (const NewPart& part : disk.parts) {
        const std::string folder = base + "/" + part.path + "/";
        fs::create_directories(staging + "/" + folder, error);
        if (error) {
            why = folder + " could not be made: " + error.message();
            return false;
        }
        for (const NewTrack& track : part.tracks)
            if (!copyInto(track.source, folder + track.fileName, why) ||
                !write(folder + stemOf(track.fileName) + ".txt", track.info + "\n", why))
                return false;
    }
    if (!write(DataFile::catalogue, catalogueXml(disk), why))
        return false;

    // The texts around the music: the about panel, the intro's credits, the scroller's
    // first line.
    std::set<std::string> seen;
    std::string names;
    size_t trackCount = 0;
    for (const NewPart& part : disk.parts)
        for (const NewTrack& track : part.tracks) {
            ++trackCount;
            // Artists are de-duplicated by exact text and listed in the order they first appear;
            // seen.size() is the distinct count in the about text.
            if (seen.insert(track.artist).second)
                names += track.artist + "\n";
        }
    std::string about = upperAscii(disk.title) + "\n\n";
    about += "Version " + disk.version + ", released " + disk.releaseDate + ".\n\n";
    about += countOf(static_cast<int>(trackCount), "track", "tracks") + " in " +
             countOf(static_cast<int>(disk.parts.size()), "part", "parts") + " by " +
             countOf(static_cast<int>(seen.size()), "artist", "artists") + ".\n\n";
    about += "Press any key to close this panel.\n";
    if (!write(DataFile::about, about, why) || !write(DataFile::names, names, why) ||
        !write(DataFile::scrollText, "Welcome to " + disk.title + "! Choose a track with Up and Down, and press Return.\n",
               why))
        return false;

    // The demo's pictures, buttons and font.
    fs::copy(demo + "/data", staging + "/data", fs::copy_options::recursive, error);
    if (error) {
        why = "the pictures could not be copied from " + demo + "/data: " + error.message();
        return false;
    }
    return true;
}

// A track from a file that plays: its texts from its tags or its name, its length as
// decoded, and its name in the disk; number counts from 1 within its part.
NewTrack trackOf(const Candidate& found, const TrackLength& length, size_t number) {
    NewTrack track;
    track.source = found.path;
    const MusicTags tags = readTags(found.path);
    const std::string stem = stemOf(fs::path(found.path).filename().string());
    std::string nameArtist, nameTitle;
    const bool named = splitArtistTitle(stem, nameArtist, nameTitle);
    // Title: the tags first, then the title split from the file stem, then titleFromStem. Artist:
    // the tags, then the split, then "Unknown artist".
    track.title = !tags.title.empty() ? tags.title : named ? nameTitle : titleFromStem(stem);
    track.artist = !tags.artist.empty() ? tags.artist : named ? nameArtist : "Unknown artist";
    if (track.title.empty())
        track.title = "Track " + std::to_string(number);
    // The music disk keeps no more of a name than this; the catalogue says what it shows.
    track.title = cutToCharacters(track.title, longestTrackName);
    track.artist = cutToCharacters(track.artist, longestTrackName);
    track.info = !tags.message.empty() ? tags.message : track.title;
    // Rounded to whole seconds; partsOf passes only lengths above zero.
    track.duration = static_cast<unsigned>(std::lround(length.seconds));
    // Example: number 3, title "Blue Sky" and source "x.FLAC" give "03-blue-sky.flac".
    track.fileName = twoDigits(number) + "-" + slugOf(track.title, "track") + "." + suffixOf(found.name);
    return track;
}

// The parts with the files that play, in order; the names of those that do not.
std::vector<NewPart> partsOf(const std::vector<Candidate>& found, const std::vector<std::string>& partNames,
                             const std::vector<TrackLength>& lengths, std::vector<std::string>& skipped) {
    // One slot per part name; lengths must be parallel to found.
    std::vector<NewPart> all(partNames.size());
    for (size_t i = 0; i < found.size(); ++i) {
        if (lengths[i].result != SoundResult::Ok || lengths[i].seconds <= 0.0) {
            skipped.push_back(found[i].name);
            continue;
        }
        NewPart& part = all[found[i].part];
        part.tracks.push_back(trackOf(found[i], lengths[i], part.tracks.size() + 1));
    }
    std::vector<NewPart> parts;
    // Empty parts are dropped and the rest are numbered without gaps: if only subfolders "A" and
    // "B" hold music, their paths are "01-a" and "02-b".
    for (size_t p = 0; p < all.size(); ++p) {
        if (all[p].tracks.empty())
            continue;
        all[p].title = tidyLine(partNames[p]);
        if (all[p].title.empty())
            all[p].title = "Part " + std::to_string(parts.size() + 1);
        all[p].path = twoDigits(parts.size() + 1) + "-" + slugOf(all[p].title, "part");
        parts.push_back(all[p]);
    }
    return parts;
}

int DiskMaker::run(const std::string& titleWanted, const std::string& version, const std::string& dateWanted) {
    std::error_code error;
    if (!fs::is_directory(music, error))
        return fail(music + " is not a folder");
    // The output may be missing, or an empty folder.
    if (fs::exists(out, error)) {
        if (!fs::is_directory(out, error))
            return fail(out + " exists and is not a folder; choose a new folder for the disk");
        if (!fs::is_empty(out, error))
            return fail(out + " is not empty; choose a new or empty folder for the disk");
    }
    const std::string demo = findDemoFolder();
    if (demo.empty())
        return fail("the demo compilation, whose pictures, buttons and font a new disk gets, is not beside the "
                    "tool: make it with bash tools/make-demo.sh build/demo, or name its folder in DISKTOOL_DEMO");

    std::vector<Candidate> found;
    std::vector<std::string> partNames;
    scan(found, partNames);
    std::vector<std::string> paths;
    for (const Candidate& c : found)
        paths.push_back(c.path);
    // Parallel to found: lengths[i] is the decode of found[i].
    const std::vector<TrackLength> lengths = decodeTracks(paths, programOutputRate(), decodeWorkers());

    NewDisk disk;
    disk.title = tidyLine(titleWanted);
    // Without a given title, the music folder's name is used, then "Music Disk".
    if (disk.title.empty())
        disk.title = tidyLine(partNames[0]);
    if (disk.title.empty())
        disk.title = "Music Disk";
    // Empty text after tidyLine gives version "1.0" and today's UTC date.
    disk.version = tidyLine(version).empty() ? "1.0" : tidyLine(version);
    disk.releaseDate = tidyLine(dateWanted).empty() ? today() : tidyLine(dateWanted);
    disk.path = slugOf(disk.title, "disk");
    std::vector<std::string> skipped;
    disk.parts = partsOf(found, partNames, lengths, skipped);
    if (!skipped.empty()) {
        // Texts and pictures often lie beside the music: one line for all of them.
        std::string some;
        // At most three names are listed, followed by "..." when there are more.
        for (size_t i = 0; i < skipped.size() && i < 3; ++i)
            some += (i ? ", " : "") + skipped[i];
        if (skipped.size() > 3)
            some += ", ...";
        std::fprintf(stderr, "disktool: skipped %s that the music disk does not play (%s)\n",
                     countOf(static_cast<int>(skipped.size()), "file", "files").c_str(), printable(some).c_str());
    }
    if (disk.parts.empty())
        return fail("no music the music disk plays in " + music);
    const int placed = place(disk, demo);
    if (placed != 0)
        return placed;

    size_t tracks = 0;
    double seconds = 0.0;
    for (const NewPart& part : disk.parts)
        for (const NewTrack& track : part.tracks) {
            ++tracks;
            // The total adds the rounded durations written to the catalogue.
            seconds += track.duration;
        }
    std::printf("new: made \"%s\" in %s: %s in %s, %s of music; check it with: disktool check %s\n",
                printable(disk.title).c_str(), printable(out).c_str(),
                countOf(static_cast<int>(tracks), "track", "tracks").c_str(),
                countOf(static_cast<int>(disk.parts.size()), "part", "parts").c_str(), clockOf(seconds).c_str(),
                printable(out).c_str());
    return 0;
}

int DiskMaker::place(const NewDisk& disk, const std::string& demo) {
    // Made beside the output folder, then moved into place: a disk is there whole or
    // not at all.
    std::error_code error;
    const fs::path target = fs::absolute(out, error).lexically_normal();
    // With a trailing slash, "/a/b/" keeps an empty filename, so its parent is "/a" rather than
    // "/a/b".
    const fs::path parent = target.has_filename() ? target.parent_path() : target.parent_path().parent_path();
    fs::create_directories(parent, error);
    if (error)
        return fail(parent.string() + " cannot be made: " + error.message());
    // The staging folder sits in the target's parent, so the final rename stays within one folder.
    // The name includes the process id, and remove_all clears any leftover with the same name.
    staging = (parent / (".disktool-" + std::to_string(::getpid()))).string();
    fs::remove_all(staging, error);
    if (!fs::create_directory(staging, error) || error)
        return fail(parent.string() + " cannot be written: " + (error ? error.message() : std::string("")));
    std::string why;
    if (!makeFiles(disk, demo, why))
        return fail("no disk made: " + why);
    // The target, if present, is the empty folder run accepted; it is removed so the rename can
    // take its name.
    if (fs::exists(target, error))
        fs::remove(target, error); // an empty folder, as checked before
    fs::rename(staging, target, error);
    if (error)
        return fail("no disk made: " + target.string() + " cannot be written: " + error.message());
    // Clearing staging tells the destructor that there is nothing left to remove.
    staging.clear();
    return 0;
}

} // namespace

int newCommand(const std::string& musicDir, const std::string& outDir, const std::string& title,
               const std::string& version, const std::string& date) {
    // The exit status: 0 for a new disk, 1 for any failure.
    return DiskMaker(musicDir, outDir).run(title, version, date);
}
