#pragma once
// Entry functions for every place where bytes from outside enter the program: the
// catalogue, the log formatter, the command line, the glyph strip, the text files and
// the sound files; and the disk tool's check of the catalogue. Each takes one input of any bytes and runs it through the program's
// own loaders. The libFuzzer targets in this folder call them (built with clang and the
// sanitizers), and the ordinary test suite replays the inputs kept under
// tests/fuzz-regressions/<target>/ through the same functions.
//
// An entry either returns normally or stops the process through a broken invariant
// (abort): a crash, a sanitizer report, a hang or an invariant failure is a finding.
// Inputs that need a file are written into a private temporary folder that is
// removed again; the working directory is never changed.

#include "app/Catalogue.h"
#include "app/CommandLine.h"
#include "app/CreditsCloud.h"
#include "app/XmlLookup.h"
#include "app/XmlNesting.h"
#include "audio/SoundLibrary.h"
#include "audio/SoundResult.h"
#include "engine/HtmlLog.h"
#include "render/AboutPanel.h"
#include "render/BitmapFont.h"
#include "render/TextEncoding.h"
#include "tools/disktool/CatalogueCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

// The targets, by the names their folders under tests/fuzz-regressions carry.
constexpr const char* targetNames[] = {"catalogue", "logformat", "commandline", "glyphstrip",
                                       "textfile",  "sound",     "cataloguecheck"};

// Stops the process with a message when an invariant of a loader's result is broken.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

// A private folder under /tmp for one input's files, removed with its contents.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/musicdisk-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        require(made != nullptr, "mkdtemp");
        dir = made;
    }
    ~Scratch() {
        for (const std::string& name : files)
            unlink(name.c_str());
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
            rmdir(it->c_str());
        rmdir(dir.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Writes the bytes to name (no folders in name) and returns the full path.
    std::string write(const std::string& name, const uint8_t* data, size_t size) {
        const std::string path = dir + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        require(file != nullptr, "scratch file");
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
        files.push_back(path);
        return path;
    }
    std::string write(const std::string& name, const std::string& text) {
        return write(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    std::string makeDir(const std::string& name) {
        const std::string path = dir + "/" + name;
        if (mkdir(path.c_str(), 0700) == 0)
            dirs.push_back(path);
        return path;
    }
    const std::string& path() const { return dir; }

private:
    std::string dir;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
};

// How deep the elements TinyXML built nest, walked without recursion.
inline int elementDepth(const TiXmlNode* top) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> pending = {{top, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
            if (child->ToElement()) {
                deepest = std::max(deepest, depth + 1);
                pending.push_back({child, depth + 1});
            }
    }
    return deepest;
}

// Catalogue: the whole file as velmora2.xml, read by the catalogue reader; a catalogue
// that reads must come with complete records, and each track's scroll text is composed
// with the scratch folder as the disk folder (information files named by the catalogue
// are looked up there; none exist, and a path that leads out of it is never read). The
// nesting scan must never find less depth than TinyXML builds from the same text: the
// text goes through TinyXML directly too (only when the scan lets it, as the reader
// does), and the element tree it leaves, also after an error, is measured.
inline void runCatalogue(const uint8_t* data, size_t size) {
    Scratch scratch;
    const std::string file = scratch.write("velmora2.xml", data, size);
    const std::string text = toUtf8(std::string(reinterpret_cast<const char*>(data), size));
    const XmlNesting nesting = xmlNestingDepth(text, maxXmlNesting);
    {
        TiXmlDocument document;
        try {
            parseDocument(document, text, "velmora2.xml");
        } catch (const XmlError&) {
        }
        require(elementDepth(&document) <= nesting.depth, "TinyXML nested deeper than the nesting scan found");
    }
    std::unique_ptr<Compilation> compilation;
    try {
        compilation = readCompilation(file);
    } catch (const XmlError& error) {
        require(std::strlen(error.what()) > 0, "catalogue error without a message");
        return;
    }
    require(nesting.depth <= maxXmlNesting, "a catalogue nested too deep was read");
    require(compilation != nullptr, "catalogue read without a compilation");
    require(isValidUtf8(compilation->title), "catalogue title is not UTF-8");
    scratch.makeDir("compilations");
    for (const auto& part : compilation->parts) {
        require(part && part->compilation == compilation.get(), "part without its compilation");
        for (const auto& track : part->tracks) {
            require(track && track->part == part.get(), "track without its part");
            composeScrollText(*track, "compilations/", scratch.path());
            require(track->scrollText.compare(0, track->artist.size(), track->artist) == 0,
                    "scroll text does not start with the artist");
        }
    }
}

// Log formatter: the format comes from the input, and its conversions are rewritten so
// that the n-th argument-taking conversion asks for the type the fixed argument pattern
// supplies (int, double, int as character, C string, then again); conversions beyond the
// eighth are turned into letters that take no argument. Everything the formatter parses
// (%%, unknown letters, a lone % at the end) stays as the input has it.
inline std::string formatWithPattern(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatLogText(format, args);
    va_end(args);
    return text;
}

inline void runLogFormat(const uint8_t* data, size_t size) {
    static const char pattern[8] = {'d', 'f', 'c', 's', 'd', 'f', 'c', 's'};
    // The first 16 bytes, when there are that many, become the arguments' values.
    int ints[2] = {0, 0};
    double reals[2] = {0.0, 0.0};
    size_t used = 0;
    if (size >= 16) {
        std::memcpy(ints, data, 8);
        std::memcpy(&reals[0], data + 8, 8);
        reals[1] = static_cast<double>(ints[0]) / 7.0;
        used = 16;
    }
    std::string format(reinterpret_cast<const char*>(data + used), size - used);
    format = format.c_str(); // the formatter stops at the first NUL, as a C string does
    int taken = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 >= format.size())
            break;
        char& kind = format[i + 1];
        if (kind == 'c' || kind == 'd' || kind == 'f' || kind == 's') {
            kind = taken < 8 ? pattern[taken] : 'x';
            ++taken;
        }
        ++i; // the letter after '%' is never the start of a conversion
    }
    const std::string word = "fuzz <&> word";
    std::string text = formatWithPattern(format.c_str(), ints[0], reals[0], ints[1] & 0xff, word.c_str(), ints[1],
                                         reals[1], 'A' + (ints[0] & 15), "");
    std::string escaped = escapeHtml(text);
    require(escaped.find('<') == std::string::npos && escaped.find('>') == std::string::npos,
            "escaped log text keeps a tag character");
    require(text.size() <= format.size() + 8 * 64 + 2 * word.size(), "log text longer than its conversions allow");
}

// Command line: the bytes as one command-line string, tokenised and read.
inline void runCommandLine(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> tokens = tokenizeCommandLine(line);
    for (const std::string& token : tokens) {
        require(!token.empty(), "empty token");
        require(token.find_first_of(" \t\n\r\v\f") == std::string::npos, "token with white space");
    }
    int askedForDisplay = 0;
    LaunchOptions options = parseCommandLine(line, [&](int& width, int& height) {
        ++askedForDisplay;
        width = 1920;
        height = 1080;
    });
    require(options.width > 0 && options.height > 0, "window size not positive");
    require(options.fullscreen == (askedForDisplay > 0), "display size asked without -fullscreen");
}

// Glyph strip: the bytes as an image file (the first byte picks the name's suffix, so
// the decoder's guess by name is exercised too), loaded into a glyph table.
inline void runGlyphStrip(const uint8_t* data, size_t size) {
    static const char* const suffixes[4] = {".png", ".tga", ".PNG", ""};
    const char* suffix = size ? suffixes[data[0] & 3] : ".png";
    Scratch scratch;
    const std::string file = scratch.write(std::string("bracketfont") + suffix, size ? data + 1 : data,
                                           size ? size - 1 : 0);
    BitmapFont font;
    const bool loaded = font.loadBitmapFont(file);
    require(loaded == font.ownsFont, "glyph table ownership does not match the load");
    require(font.slotCount == (loaded ? BitmapFont::loadedSlots : BitmapFont::builtInSlots), "glyph slot count");
    // Every row of every code is read, so a table shorter than its slot count shows up
    // under the address sanitizer; codes and rows without a glyph must read blank.
    for (int code = -1; code < 300; ++code)
        for (int row = -1; row < 9; ++row) {
            const uint8_t bits = font.rowBits(code, row);
            if (code < 32 || code > 255 || row < 0 || row > 7)
                require(bits == 0, "glyph row for a code or row without a slot");
        }
}

// Text files: the bytes as about.txt and names.txt, read by the about panel and the
// credits cloud (no GL: the font file does not exist here, so neither makes a font),
// and as default.txt through the reader and the line splitter.
inline void runTextFile(const uint8_t* data, size_t size) {
    Scratch scratch;
    const std::string file = scratch.write("about.txt", data, size);
    bool ok = false;
    const std::string text = readTextFile(file, ok);
    require(ok, "a written text file does not read");
    require(isValidUtf8(text), "text file not read as UTF-8");
    const std::vector<std::string> lines = splitLines(text, 1023);
    for (const std::string& line : lines)
        require(decodeUtf8(line).size() <= 1023, "line longer than 1023 characters");
    require(toLatin1(text).size() == decodeUtf8(text).size(), "Latin-1 text length");

    AboutPanel panel(file);
    require(!panel.lines.empty(), "about panel without a title");
    CreditsCloud cloud(file);
    require(cloud.count == static_cast<int>(cloud.names.size()) && cloud.positions.size() == cloud.names.size(),
            "credits count and positions differ");
    cloud.update(16.0);
}

// Sound files: the bytes under a name whose suffix the first byte picks, opened as a
// stream by the sound library on its manual output, its length asked, and one second
// of it mixed (the channel must end or go on; nothing else).
inline void runSound(const uint8_t* data, size_t size) {
    static const char* const suffixes[8] = {".mod", ".xm", ".ogg", ".mp3", ".wav", ".flac", ".opus", ".it"};
    const char* suffix = size ? suffixes[data[0] & 7] : ".wav";
    Scratch scratch;
    const std::string file = scratch.write(std::string("track") + suffix, size ? data + 1 : data, size ? size - 1 : 0);

    SoundLibrary* library = nullptr;
    require(SoundLibrary::create(&library, OutputType::Manual) == SoundResult::Ok, "sound library create");
    require(library->init(maxSoundChannels, 0, nullptr) == SoundResult::Ok, "sound library init");
    Sound* sound = nullptr;
    const int opened = library->createSound(file.c_str(), streamMode, &sound);
    if (opened == SoundResult::Ok) {
        require(sound != nullptr, "opened without a sound");
        unsigned length = 0;
        require(library->soundGetLength(sound, &length, TimeUnit::Ms) == SoundResult::Ok, "length query");
        require(length <= 24u * 3600u * 1000u, "length beyond a day");
        Channel channel;
        if (library->playSound(-1, sound, false, &channel) == SoundResult::Ok) {
            std::vector<float> block(2 * 4800);
            for (int i = 0; i < 10; ++i) {
                require(library->mixManual(4800, block.data()) == SoundResult::Ok, "mix");
                for (float v : block)
                    require(std::isfinite(v), "mixed output is not a finite number");
            }
            unsigned position = 0;
            if (library->channelGetPosition(channel, &position, TimeUnit::Ms) == SoundResult::Ok)
                require(position <= 1000, "position beyond the second that was mixed");
        }
        library->soundRelease(sound);
    } else {
        require(sound == nullptr, "failed open left a sound");
    }
    library->release();
}

// Catalogue check: the whole file through the disk tool's check, which must report as an
// error whatever the program's own reader rejects, each finding on one line, and give
// tracks only from a catalogue it could parse.
inline void runCatalogueCheck(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Report report;
    const CheckedCatalogue checked = checkCatalogueText(bytes, "velmora2.xml", report);
    for (const Finding& finding : report.findings())
        require(formatFinding(finding).find('\n') == std::string::npos, "finding over more than one line");
    require(checked.parsed || checked.tracks.empty(), "tracks from a catalogue that did not parse");
    Scratch scratch;
    const std::string file = scratch.write("velmora2.xml", data, size);
    bool rejected = false;
    try {
        readCompilation(file);
    } catch (const XmlError&) {
        rejected = true;
    }
    require(!rejected || report.errorCount() > 0, "the check passes a catalogue the program rejects");
}

// Dispatch by target name; false for a name that is not a target.
inline bool runTarget(const std::string& name, const uint8_t* data, size_t size) {
    if (name == "catalogue") runCatalogue(data, size);
    else if (name == "logformat") runLogFormat(data, size);
    else if (name == "commandline") runCommandLine(data, size);
    else if (name == "glyphstrip") runGlyphStrip(data, size);
    else if (name == "textfile") runTextFile(data, size);
    else if (name == "sound") runSound(data, size);
    else if (name == "cataloguecheck") runCatalogueCheck(data, size);
    else return false;
    return true;
}

} // namespace fuzz
