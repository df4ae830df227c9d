/*
 * Describes the demo compilation as fixed data: two parts and nine tracks, each track carrying a
 * SongPlan for the generator. From that data it builds the catalogue XML and the about, credits
 * and scroll texts. The parts and tracks live in function-local statics, built once on first call.
 * catalogueXml pairs each track with its part by index and takes durations in demoTracks order.
 */
#include "Compilation.h"

#include <cstdio>

namespace demo {

namespace {

// Bundles the arguments into a SongPlan, so each track entry below fits on one line.
SongPlan plan(const char* title, uint32_t seed, int root, int mode, int tempo, const char* sections, int bass, int drums) {
    SongPlan p;
    p.title = title;
    p.seed = seed;
    p.root = root;
    p.mode = mode;
    p.tempo = tempo;
    p.sections = sections;
    p.bassStyle = bass;
    p.drumStyle = drums;
    return p;
}

} // namespace

const std::vector<PartSpec>& demoParts() {
    // The index field is what TrackSpec::part refers to; the path names the part's folder in the
    // catalogue.
    static const std::vector<PartSpec> parts = {{1, "Dusk", "part1"}, {2, "Night", "part2"}};
    return parts;
}

// Row labels in the track list read "101. Artist - Title"; artists and titles are kept
// short so that a label fits the list window even when it is enlarged as the selected
// entry.
const std::vector<TrackSpec>& demoTracks() {
    // Each entry holds, in order: part index, track index within the part, title, artist, file
    // stem, format, song plan, and the text for the track's info file. Track indices restart at 1
    // in each part.
    static const std::vector<TrackSpec> tracks = {
        {1, 1, "Glass Harbour", "Synth Unit", "01-glass-harbour", Format::Mod,
         plan("Glass Harbour", 1101, 45, 0, 125, "IiAABAo", 0, 0),
         "Four channels, six samples, one harbour at dusk.\n"
         "Written as a ProTracker module by the demo's own tracker code.\n"},
        {1, 2, "Through Amber", "Pattern Engine", "02-through-amber", Format::Ogg,
         plan("Through Amber", 2202, 43, 1, 118, "IiAACBbAACBBbiAACBCAABbBo", 1, 1),
         "The long one: more than three minutes of slow, warm patterns.\n"
         "Rendered by the synthesiser and encoded as Ogg Vorbis.\n"
         "Watch the progress bar: when it fills, the next track begins.\n"},
        {1, 3, "Neon Tide", "Copper Circuit", "03-neon-tide", Format::Mp3,
         plan("Neon Tide", 3303, 40, 2, 132, "iAABACBo", 0, 0),
         "Harmonic minor on a driving bass, pressed into an MP3.\n"
         "For late trams and wet streets full of reflections.\n"},
        {1, 4, "Copper Skyline", "Copper Circuit", "04-copper-skyline", Format::Xm,
         plan("Copper Skyline", 4404, 42, 1, 128, "IiABACBo", 1, 1),
         "Six channels of FastTracker 2 with 16-bit samples and an echo channel.\n"
         "Dedicated to the party halls of Malm\xf6, \xc5rhus and Z\xfcrich.\n"},
        {1, 5, "Night Ferry", "Harbour Lights", "05-night-ferry", Format::Wav,
         plan("Night Ferry", 5505, 38, 0, 100, "iAbo", 2, 2),
         "A short crossing in plain PCM: 22 kHz, one channel.\n"
         "The ferry leaves from \xd8restad pier; caf\xe9 on the upper deck.\n"},
        {2, 1, "Saltwater Radio", "Synth Unit", "06-saltwater-radio", Format::Opus,
         plan("Saltwater Radio", 6606, 44, 0, 136, "IiAABCAo", 1, 0),
         "Opus at a modest bit rate, like a station heard across the bay.\n"
         "Tune in, turn up, let the visualiser dance.\n"},
        {2, 2, "Small Hours", "Harbour Lights", "07-small-hours", Format::Flac,
         plan("Small Hours", 7707, 41, 1, 96, "iAo", 2, 2),
         "Lossless and brief: FLAC for the quiet after midnight.\n"
         "\xc4 little \xe9tude in \xe5 minor mood, \xf8ver and \xe4gain, \xdc" "ber sleepy.\n"},
        {2, 3, "Lanterns", "Pattern Engine", "08-lanterns", Format::Mod,
         plan("Lanterns", 8808, 47, 3, 140, "iAABABo", 0, 1),
         "A bright one in a major key, back on four Amiga channels.\n"
         "String the lanterns along the quay and follow them home.\n"},
        {2, 4, "Last Light", "Synth Unit", "09-last-light", Format::Xm,
         plan("Last Light", 9909, 45, 2, 112, "IiAABbACBo", 1, 2),
         "The closing piece: a long breakdown and one more chorus.\n"
         "Thank you for listening to The Velmora Volume 2.\n"},
    };
    return tracks;
}

const char* suffixOf(Format format) {
    // The switch covers every Format value; the empty string is returned only for a value outside
    // the enumeration.
    switch (format) {
    case Format::Mod: return "mod";
    case Format::Xm: return "xm";
    case Format::Ogg: return "ogg";
    case Format::Mp3: return "mp3";
    case Format::Wav: return "wav";
    case Format::Flac: return "flac";
    case Format::Opus: return "opus";
    }
    return "";
}

// durations[i] belongs to demoTracks()[i], so the vector needs at least one entry per track.
std::string catalogueXml(const std::vector<int>& durations) {
    const std::vector<TrackSpec>& tracks = demoTracks();
    std::string xml = "<?xml version=\"1.0\" ?>\n<compilation>\n";
    xml += std::string("    <title>") + compilationTitle + "</title>\n";
    xml += "    <version>1.0</version>\n";
    xml += "    <releasedate>2026-12-08</releasedate>\n";
    xml += std::string("    <path>") + compilationPath + "</path>\n";
    xml += "    <parts>\n";
    // Parts are written in demoParts order, and each part lists its tracks in demoTracks order. A
    // track whose part matches no PartSpec index appears nowhere.
    for (const PartSpec& part : demoParts()) {
        xml += "        <part index=\"" + std::to_string(part.index) + "\">\n";
        xml += std::string("            <title>") + part.title + "</title>\n";
        xml += std::string("            <path>") + part.path + "</path>\n";
        xml += "            <tracks>\n";
        for (size_t i = 0; i < tracks.size(); ++i) {
            const TrackSpec& t = tracks[i];
            if (t.part != part.index)
                continue;
            // The file name is the stem plus the format's suffix, for example
            // 01-glass-harbour.mod; the info file is the stem plus .txt.
            std::string file = std::string(t.stem) + "." + suffixOf(t.format);
            xml += "                <track index=\"" + std::to_string(t.index) + "\">\n";
            xml += std::string("                    <title>") + t.title + "</title>\n";
            // The duration is written as the integer it is given, with no unit conversion.
            xml += "                    <duration>" + std::to_string(durations[i]) + "</duration>\n";
            xml += "                    <filename>" + file + "</filename>\n";
            xml += std::string("                    <infofile>") + t.stem + ".txt</infofile>\n";
            // Titles, names and artists are inserted as they stand, without XML escaping.
            xml += std::string("                    <artist>\n                        <name>") + t.artist +
                   "</name>\n                    </artist>\n";
            xml += "                </track>\n";
        }
        xml += "            </tracks>\n        </part>\n";
    }
    xml += "    </parts>\n</compilation>\n";
    return xml;
}

std::string aboutText() {
    // The text is one string of lines, each ending in a newline, with an empty line between the
    // description and the controls.
    return "THE VELMORA VOLUME 2\n"
           "A music disk: nine tracks in two parts, Dusk and Night.\n"
           "Every tune, picture and letter of this demo compilation\n"
           "was made by the project's own generator, from code alone.\n"
           "Music: a small synthesiser and a tracker module writer.\n"
           "Formats: MOD, XM, Ogg Vorbis, MP3, FLAC, Opus and WAV.\n"
           "\n"
           "Click a track to select it, then press play or Return.\n"
           "F1 opens this page; any key or click closes it.\n"
           "Alt + Return switches to full screen.\n"
           "Built with SDL, OpenGL, FTGL, libsndfile and libopenmpt.\n";
}

std::string namesText() {
    // One credit per line: the project, then the free software it stands on.
    const char* const names[] = {
        "The Velmora Volume 2", "Synth Unit", "Pattern Engine", "Copper Circuit",
        "Harbour Lights", "Debian", "GNU Compiler Collection", "CMake", "Ninja",
        "SDL", "SDL_image", "Mesa", "OpenGL", "GLU", "FreeType", "FTGL", "TinyXML",
        "libpng", "zlib", "libsndfile", "libopenmpt", "libsoxr", "FFTW", "libogg",
        "libvorbis", "Opus", "FLAC", "LAME", "mpg123", "SoX", "ImageMagick",
        "DejaVu Fonts", "X.Org", "Xvfb", "xdotool", "GoogleTest", "Google Benchmark",
        "Git", "Bash", "The Linux kernel", "All demo sceners everywhere", "Everyone who listens",
        "See you next volume",
    };
    std::string text;
    // Every name, the last one included, ends with a newline, so the text holds exactly one credit
    // per line.
    for (const char* name : names)
        text += std::string(name) + "\n";
    return text;
}

std::string defaultScrollText() {
    // The message is one long line whose pieces are joined by " --- "; only the final newline
    // breaks it.
    return "Welcome to The Velmora Volume 2  ---  nine tracks in two parts, made from nothing but code  ---  "
           "pick a track with the mouse or the arrow keys, press play and enjoy  ---  "
           "F1 tells you more  ---  greetings to every music disk ever made, and to you\n";
}

} // namespace demo
