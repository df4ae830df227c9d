// The demo compilation as the program and its users meet it: the catalogue read with
// TinyXML, every music file through the real decoders (libsndfile, libopenmpt), every
// picture through SDL_image, and the generator run twice for identical bytes.

#include "support/TestSupport.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Root of the demo tree, fixed at build time; the catalogue, pictures and text files below are all
// reached through it.
const std::string demo = MUSICDISK_DEMO_DIR;

// One catalogue track: part and index come from the index attributes, file and info become full
// paths under the compilation and part folders, and duration is the catalogue's length in whole
// seconds.
struct CatalogueTrack {
    int part = 0, index = 0;
    std::string title, artist, file, info;
    unsigned duration = 0;
};

// Text of the first child element called name; "" when it is missing or empty.
std::string childText(const TiXmlElement* parent, const char* name) {
    // Each step accepts null, so lookups can be chained, as in
    // childText(track->FirstChildElement("artist"), "name"), which gives "" rather than crashing
    // when the artist element is missing.
    const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

// Reads the catalogue the way the program does; every structural fault is a failure.
std::vector<CatalogueTrack> readCatalogue(std::string& compilationPath) {
    std::vector<CatalogueTrack> tracks;
    // A failed load is reported but parsing goes on; with no compilation root the function then
    // returns an empty list.
    TiXmlDocument doc(demo + "/velmora2.xml");
    EXPECT_TRUE(doc.LoadFile()) << doc.ErrorDesc();
    const TiXmlElement* root = doc.FirstChildElement("compilation");
    EXPECT_NE(root, nullptr);
    // Faults are EXPECTs so one run reports all of them; the early returns only guard the pointer
    // uses that follow.
    if (!root)
        return tracks;
    EXPECT_EQ(childText(root, "title"), "The Velmora Volume 2");
    for (const char* name : {"version", "releasedate", "path"})
        EXPECT_FALSE(childText(root, name).empty()) << name;
    // compilationPath is an out-parameter, so the caller sees it even when later checks fail; it
    // is joined with each part's path to build the track paths.
    compilationPath = childText(root, "path");
    const TiXmlElement* parts = root->FirstChildElement("parts");
    EXPECT_NE(parts, nullptr);
    if (!parts)
        return tracks;
    int partCount = 0;
    // Walking FirstChild and NextSibling visits comment and text nodes too; ToElement gives null
    // for those, and the EXPECT below flags any child that is not an element.
    for (const TiXmlNode* p = parts->FirstChild(); p; p = p->NextSibling()) {
        const TiXmlElement* part = p->ToElement();
        EXPECT_NE(part, nullptr) << "every child of parts is an element";
        if (!part)
            continue;
        ++partCount;
        int partIndex = -1;
        EXPECT_EQ(part->QueryIntAttribute("index", &partIndex), TIXML_SUCCESS);
        EXPECT_FALSE(childText(part, "title").empty());
        std::string partPath = childText(part, "path");
        EXPECT_FALSE(partPath.empty());
        const TiXmlElement* list = part->FirstChildElement("tracks");
        EXPECT_NE(list, nullptr);
        // A part without a tracks element is reported but not fatal: the loop starts from null and
        // the part adds no tracks.
        for (const TiXmlNode* t = list ? list->FirstChild() : nullptr; t; t = t->NextSibling()) {
            const TiXmlElement* track = t->ToElement();
            EXPECT_NE(track, nullptr) << "every child of tracks is an element";
            if (!track)
                continue;
            CatalogueTrack c;
            c.part = partIndex;
            EXPECT_EQ(track->QueryIntAttribute("index", &c.index), TIXML_SUCCESS);
            c.title = childText(track, "title");
            c.artist = childText(track->FirstChildElement("artist"), "name");
            // With compilation path velmora2 this gives <demo>/compilations/velmora2/<partPath>/,
            // shared by the music file and its info text.
            std::string dir = demo + "/compilations/" + compilationPath + "/" + partPath + "/";
            c.file = dir + childText(track, "filename");
            c.info = dir + childText(track, "infofile");
            // The duration text is read as unsigned; empty or non-numeric text fails the
            // extraction and is reported with the track's title.
            std::istringstream number(childText(track, "duration"));
            EXPECT_TRUE(number >> c.duration) << c.title;
            EXPECT_FALSE(c.title.empty());
            EXPECT_FALSE(c.artist.empty());
            tracks.push_back(c);
        }
    }
    // Only element children are counted, so comments between parts do not affect the two-part
    // rule.
    EXPECT_EQ(partCount, 2);
    return tracks;
}

// seconds stays -1 when the file cannot be opened or parsed, which the caller's ASSERT_GT turns
// into a "does not decode" failure; peak is the largest absolute sample over every channel.
struct Decoded {
    double seconds = -1;
    float peak = 0;
};

// Sampled formats through libsndfile, read to the end (MP3 frame counts are estimates).
Decoded decodeSampled(const std::string& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return d;
    // Room for 4096 interleaved frames, so each read holds got times channels samples.
    std::vector<float> buffer(4096 * info.channels);
    sf_count_t frames = 0, got;
    // Length is counted from frames actually delivered until a read returns 0, then divided by the
    // sample rate: 2,880,000 frames at 48000 Hz give 60 s.
    while ((got = sf_readf_float(file, buffer.data(), 4096)) > 0) {
        frames += got;
        for (sf_count_t i = 0; i < got * info.channels; ++i)
            d.peak = std::max(d.peak, std::fabs(buffer[i]));
    }
    sf_close(file);
    d.seconds = static_cast<double>(frames) / info.samplerate;
    return d;
}

// Modules through libopenmpt: the length it reports, and the peak of a full render.
Decoded decodeModule(const std::string& path) {
    Decoded d;
    std::string bytes = readFile(path);
    // The module is parsed from an in-memory copy of the file, with all optional logging and error
    // callbacks left null.
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr);
    if (!module)
        return d;
    // Length is libopenmpt's own figure, not a count of rendered frames, so the render loop below
    // only measures the peak.
    d.seconds = openmpt_module_get_duration_seconds(module);
    // Each call renders up to 4800 frames, a tenth of a second at 48000 Hz, into separate left and
    // right buffers; the loop stops once no frames come back.
    std::vector<float> left(4800), right(4800);
    size_t got;
    while ((got = openmpt_module_read_float_stereo(module, 48000, left.size(), left.data(), right.data())) > 0)
        for (size_t i = 0; i < got; ++i)
            d.peak = std::max({d.peak, std::fabs(left[i]), std::fabs(right[i])});
    openmpt_module_destroy(module);
    return d;
}

// The extension keeps its leading dot, e.g. ".xm", which is the form every comparison and the
// format table below use.
std::string suffix(const std::string& path) { return fs::path(path).extension().string(); }

// bytesPerPixel is the file's own format before conversion; pixels is the converted copy, width
// times height entries, top row first.
struct Picture {
    int width = 0, height = 0, bytesPerPixel = 0;
    std::vector<SDL_Color> pixels; // with unused = alpha
};

Picture loadPicture(const std::string& path) {
    Picture p;
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded)
        return p;
    p.bytesPerPixel = loaded->format->BytesPerPixel;
    // Masks put R, G, B and A in increasing bytes, so on a little-endian machine each pixel reads
    // as the four bytes r, g, b, a in the loop below.
    SDL_Surface* rgba = SDL_CreateRGBSurface(SDL_SWSURFACE, loaded->w, loaded->h, 32, 0x000000FF, 0x0000FF00,
                                             0x00FF0000, 0xFF000000);
    // With SDL_SRCALPHA cleared on the source, the blit copies its alpha channel into the
    // destination instead of blending; the transparency checks in the tests rely on that copied
    // alpha.
    SDL_SetAlpha(loaded, 0, 255); // copy alpha as it is
    SDL_BlitSurface(loaded, nullptr, rgba, nullptr);
    p.width = rgba->w;
    p.height = rgba->h;
    for (int y = 0; y < rgba->h; ++y) {
        // Rows are stepped by pitch, which can exceed width times four, never by width alone.
        const uint8_t* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x)
            p.pixels.push_back({row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
    }
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(loaded);
    return p;
}

// Alpha of the screen-sized picture at a design point (origin lower-left, y up).
int alphaAt(const Picture& p, int x, int y) { return p.pixels[(1080 - 1 - y) * p.width + x].unused; }

// A button's lower-left corner in the 1920 x 1080 layout; adding the normal face's size gives its
// box.
struct ButtonPlace {
    std::string stem;
    int left, bottom;
};

// play and pause share one place, and they are the only pair the overlap test lets intersect.
const ButtonPlace buttonPlaces[10] = {
    {"play", 448, 904}, {"pause", 448, 904}, {"next", 523, 913}, {"prev", 381, 914},    {"stop", 421, 865},
    {"shuffle", 421, 980}, {"exit", 15, 1030}, {"about", 51, 1035}, {"vol_up", 602, 928}, {"vol_down", 277, 928},
};

} // namespace

TEST(DemoCompilation, CatalogueHoldsTwoPartsOfTracksWithTheirFiles) {
    std::string path;
    std::vector<CatalogueTrack> tracks = readCatalogue(path);
    EXPECT_EQ(path, "velmora2");
    EXPECT_GE(tracks.size(), 8u);
    EXPECT_LE(tracks.size(), 10u);
    std::set<std::pair<int, int>> labels;
    for (const CatalogueTrack& t : tracks) {
        EXPECT_TRUE(fileExists(t.file)) << t.file;
        std::string info = readFile(t.info);
        EXPECT_NE(info.find('\n'), std::string::npos) << "a few lines of text: " << t.info;
        // insert gives false for a part and index pair already seen, so duplicates fail.
        EXPECT_TRUE(labels.insert({t.part, t.index}).second) << "part and track number make the list label";
        // The list label, e.g. "101. Artist - Title", fits the list window at the
        // selected entry's larger size (about 38 characters).
        std::string label = std::to_string(t.part) + (t.index < 10 ? "0" : "") + std::to_string(t.index) + ". " +
                            t.artist + " - " + t.title;
        EXPECT_LE(label.size(), 36u) << label;
    }
}

TEST(DemoCompilation, EveryTrackDecodesAtItsCatalogueLength) {
    std::string path;
    std::vector<CatalogueTrack> tracks = readCatalogue(path);
    std::map<std::string, int> formats;
    int longTracks = 0;
    for (const CatalogueTrack& t : tracks) {
        std::string kind = suffix(t.file);
        ++formats[kind];
        // Only .mod and .xm go through libopenmpt; every other suffix goes through libsndfile.
        Decoded d = (kind == ".mod" || kind == ".xm") ? decodeModule(t.file) : decodeSampled(t.file);
        ASSERT_GT(d.seconds, 0) << t.file << " does not decode";
        EXPECT_NEAR(d.seconds, t.duration, 1.0) << t.file;
        // Exactly one track may exceed 180 s; every other must last 30 to 90 s, so one between 90
        // and 180 s always fails.
        if (d.seconds > 180) {
            ++longTracks;
        } else {
            EXPECT_TRUE(d.seconds >= 30 && d.seconds <= 90) << t.file << " lasts " << d.seconds << " s";
        }
        EXPECT_GT(d.peak, 0.2f) << t.file << " is nearly silent";
        // Modules are exempt from the clipping check; .wav and .flac must peak below 0.95 and
        // other sampled formats below 1.0.
        if (kind != ".mod" && kind != ".xm") { // lossy decoders may overshoot a little
            EXPECT_LT(d.peak, kind == ".wav" || kind == ".flac" ? 0.95f : 1.0f) << t.file << " clips";
        }
    }
    EXPECT_EQ(longTracks, 1) << "one track runs over three minutes";
    // formats[kind] inserts a zero count for an absent kind, so a missing format fails here
    // instead of being skipped.
    for (const char* kind : {".mod", ".xm", ".ogg", ".mp3", ".flac", ".opus", ".wav"})
        EXPECT_GE(formats[kind], 1) << "no " << kind << " track";
}

TEST(DemoCompilation, PicturesLoadAtTheSizesOfTheLayout) {
    struct Expected {
        const char* file;
        int width, height;
    };
    const Expected pictures[] = {
        {"data/bg.png", 1920, 1080},        {"data/underlay.png", 1920, 1080}, {"data/overlay.png", 1920, 1080},
        {"data/bracketfont.png", 856, 8},   {"data/particle_t.tga", 32, 32},   {"data/velmora2.png", 512, 512},
    };
    for (const Expected& e : pictures) {
        Picture p = loadPicture(demo + "/" + e.file);
        EXPECT_EQ(p.width, e.width) << e.file;
        EXPECT_EQ(p.height, e.height) << e.file;
    }
    Picture sprite = loadPicture(demo + "/data/particle_t.tga");
    // Four bytes per pixel shows the sprite file carries its own alpha, which the checks below
    // read.
    ASSERT_EQ(sprite.bytesPerPixel, 4);
    // A soft round glow: bright in the middle, black and clear at the corners, and
    // upright (symmetric top to bottom, so a flipped load would look the same anyway).
    EXPECT_GT(sprite.pixels[16 * 32 + 16].unused, 200);
    EXPECT_EQ(sprite.pixels[0].unused, 0);
    EXPECT_EQ(sprite.pixels[31 * 32 + 31].unused, 0);
}

TEST(DemoCompilation, OverlayLeavesWindowsOpenOverWhatIsDrawnLive) {
    Picture overlay = loadPicture(demo + "/data/overlay.png");
    ASSERT_EQ(overlay.width, 1920);
    struct Point {
        const char* what;
        int x, y;
        bool open;
    };
    const Point points[] = {
        {"scroller", 958, 125, true},         {"scroller corner", 45, 56, true},
        {"track list", 521, 600, true},       {"track list top row", 521, 840, true},
        {"visualiser", 1429, 475, true},      {"visualiser corner", 1838, 740, true},
        {"volume bar", 935, 670, true},       {"progress bar", 697, 395, true},
        {"elapsed time", 695, 383, true},     {"plate above the scroller", 958, 230, false},
        {"button panel", 300, 1000, false},   {"between list and visualiser", 980, 900, false},
        {"left edge", 10, 500, false},
    };
    for (const Point& p : points) {
        // alphaAt flips y, so the scroller point at y = 125 reads row 1080 - 1 - 125 = 954 from
        // the top; open points need alpha exactly 0 and covered ones above 128.
        int a = alphaAt(overlay, p.x, p.y);
        if (p.open) {
            EXPECT_EQ(a, 0) << p.what;
        } else {
            EXPECT_GT(a, 128) << p.what;
        }
    }
}

TEST(DemoCompilation, OverlayHidesTheTrackListAboveItsWindow) {
    // The list draws its rows in its whole box (185, 435, 672 x 516); once the selection
    // moves past the seventh entry, rows fill the lines above the window (which ends at
    // y = 853), under the button panel. There the overlay must let nothing through.
    Picture overlay = loadPicture(demo + "/data/overlay.png");
    ASSERT_EQ(overlay.width, 1920);
    int seeThrough = 0;
    // Scans rows from y = 856 to 950 (435 + 516 - 1) and columns 185 to 856; any alpha below 255
    // counts, so the three rows just above the window's edge are not checked.
    for (int y = 853 + 3; y < 435 + 516; ++y)
        for (int x = 185; x < 185 + 672; ++x)
            seeThrough += alphaAt(overlay, x, y) < 255 ? 1 : 0;
    EXPECT_EQ(seeThrough, 0);
}

TEST(DemoCompilation, ButtonsHaveThreeFacesAndDoNotOverlap) {
    struct Placed {
        std::string stem;
        int x0, y0, x1, y1;
    };
    std::vector<Placed> placed;
    for (const ButtonPlace& b : buttonPlaces) {
        // Each button has a normal face and hover and pressed faces of the same size, and each
        // other face must differ from normal somewhere in colour or alpha.
        Picture normal = loadPicture(demo + "/data/buttons/" + b.stem + ".png");
        ASSERT_GT(normal.width, 0) << b.stem;
        for (const char* face : {"-hover.png", "-pressed.png"}) {
            Picture other = loadPicture(demo + "/data/buttons/" + b.stem + face);
            EXPECT_EQ(other.width, normal.width) << b.stem << face;
            EXPECT_EQ(other.height, normal.height) << b.stem << face;
            // Sizes are compared first so std::equal never reads past the shorter vector;
            // EXPECT_NE against true fails only when the two faces are identical.
            EXPECT_NE(other.pixels.size() == normal.pixels.size() &&
                          std::equal(other.pixels.begin(), other.pixels.end(), normal.pixels.begin(),
                                     [](const SDL_Color& a, const SDL_Color& c) {
                                         return a.r == c.r && a.g == c.g && a.b == c.b && a.unused == c.unused;
                                     }),
                      true)
                << b.stem << face << " looks like the normal face";
        }
        // Opaque in the middle (clicks hit), transparent in the corner (clicks fall through).
        EXPECT_EQ(normal.pixels[(normal.height / 2) * normal.width + normal.width / 2].unused, 255) << b.stem;
        EXPECT_EQ(normal.pixels[0].unused, 0) << b.stem;
        // The box must fit within the 1920 x 1080 screen, counted from its lower-left corner.
        EXPECT_LE(b.left + normal.width, 1920);
        EXPECT_LE(b.bottom + normal.height, 1080) << b.stem;
        placed.push_back({b.stem, b.left, b.bottom, b.left + normal.width, b.bottom + normal.height});
    }
    // Each unordered pair is checked once; the boxes are half-open, so buttons whose edges merely
    // touch do not overlap.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed &a = placed[i], &b = placed[j];
            bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
            // Only the order play then pause is accepted, which holds because play comes first in
            // buttonPlaces.
            bool shared = (a.stem == "play" && b.stem == "pause");
            EXPECT_EQ(overlap, shared) << a.stem << " and " << b.stem;
        }
}

TEST(DemoCompilation, GlyphStripHas107DistinctCellsWithABlankSpace) {
    Picture strip = loadPicture(demo + "/data/bracketfont.png");
    ASSERT_EQ(strip.width, 856);
    ASSERT_EQ(strip.height, 8);
    std::set<std::vector<bool>> shapes;
    // Cell n spans columns 8n to 8n + 7; its 64 pixels become a lit mask read row by row.
    for (int cell = 0; cell < 107; ++cell) {
        std::vector<bool> lit;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const SDL_Color& c = strip.pixels[y * 856 + cell * 8 + x];
                // A pixel counts as lit when any colour or alpha byte is nonzero.
                lit.push_back(c.r || c.g || c.b || c.unused);
            }
        bool any = std::find(lit.begin(), lit.end(), true) != lit.end();
        // Only cell 0, the space, may be blank, and the set rejects any mask already seen, so no
        // two glyphs share a shape.
        EXPECT_EQ(any, cell != 0) << "cell " << cell;
        EXPECT_TRUE(shapes.insert(lit).second) << "cell " << cell << " repeats another glyph";
    }
}

TEST(DemoCompilation, LogoBecomesAFewThousandParticlesOnPureBlack) {
    Picture logo = loadPicture(demo + "/data/logo.png");
    ASSERT_GT(logo.width, 0);
    // The intro shows the logo 384 x 216 units wide around a point 42 units above the
    // middle, with the caption below it: the picture must stay within that.
    EXPECT_LE(logo.width, 360);
    EXPECT_LE(logo.height, 64);
    int lit = 0;
    for (const SDL_Color& c : logo.pixels)
        lit += (c.r || c.g || c.b) ? 1 : 0;
    EXPECT_GE(lit, 1500);
    EXPECT_LE(lit, 8000);
}

TEST(DemoCompilation, TextFilesFitWhereTheyAreShown) {
    // about.txt must have at most 13 lines of at most 64 characters each and begin with the title;
    // names.txt needs at least 20 newlines.
    std::string about = readFile(demo + "/about.txt");
    std::string names = readFile(demo + "/names.txt");
    std::string scroll = readFile(demo + "/default.txt");
    ASSERT_FALSE(about.empty());
    ASSERT_FALSE(names.empty());
    ASSERT_FALSE(scroll.empty());
    // The about panel has room for a title and twelve body lines of about 60 characters.
    std::istringstream lines(about);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_LE(line.size(), 64u) << line;
    }
    EXPECT_LE(count, 13);
    EXPECT_EQ(about.substr(0, about.find('\n')), "THE VELMORA VOLUME 2");
    EXPECT_GE(std::count(names.begin(), names.end(), '\n'), 20);
}

TEST(DemoCompilation, TwoRunsMakeIdenticalBytes) {
    TempDir first, second;
    std::string script = std::string(MUSICDISK_SOURCE_DIR) + "/tools/make-demo.sh";
    std::string env = std::string("MUSICDISK_DEMOGEN='") + MUSICDISK_DEMOGEN + "' ";
    // The generator script runs into two fresh temporary folders, with the generator's path passed
    // through the environment and all output discarded; a nonzero exit fails at once.
    ASSERT_EQ(runCommand(env + "bash '" + script + "' '" + first.path() + "' >/dev/null 2>&1"), 0);
    ASSERT_EQ(runCommand(env + "bash '" + script + "' '" + second.path() + "' >/dev/null 2>&1"), 0);
    std::map<std::string, std::string> files;
    // First-run files are held by path relative to the folder, so both runs are compared by the
    // same names.
    for (const auto& entry : fs::recursive_directory_iterator(first.path()))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), first.path()).string()] = readFile(entry.path().string());
    size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(second.path())) {
        if (!entry.is_regular_file())
            continue;
        std::string name = fs::relative(entry.path(), second.path()).string();
        auto match = files.find(name);
        ASSERT_NE(match, files.end()) << name << " made only by the second run";
        EXPECT_TRUE(match->second == readFile(entry.path().string())) << name << " differs";
        ++compared;
    }
    // Every second-run file was found and matched, so equal counts mean the first run made no
    // extra files; over 60 compared files keeps an almost empty output from passing.
    EXPECT_EQ(compared, files.size());
    EXPECT_GT(compared, 60u);
}

TEST(DemoCompilation, MakingIntoAFolderThatCannotExistFailsWithAMessage) {
    TempDir dir;
    writeFile(dir.file("plain-file"), "not a folder");
    std::string script = std::string(MUSICDISK_SOURCE_DIR) + "/tools/make-demo.sh";
    std::string output;
    int status = runCommand(std::string("MUSICDISK_DEMOGEN='") + MUSICDISK_DEMOGEN + "' bash '" + script + "' '" +
                                dir.file("plain-file") + "/demo' 2>&1",
                            &output);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(output.empty());
}
