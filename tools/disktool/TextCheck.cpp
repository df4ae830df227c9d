/*
 * Checks each text the music disk shows against the glyphs that would draw it. Glyphs loads the
 * scroller's bitmap table and the TrueType font the way the program does, and answers per code
 * point. UnshownCharacters collects the code points that fail, each with the first line it was met
 * on. TextChecker reads each text through readText, which reports missing, unreadable or badly
 * encoded files, then scans it and turns what is unshown into one finding per file. run loads font
 * and table first; every later scan is skipped when its font or table did not load.
 */
#include "TextCheck.h"

#include "DiskLayout.h"
#include "app/Intro.h"
#include "app/PlayerScreen.h"
#include "render/BitmapFont.h"
#include "render/TextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

// Kept behind a pointer so the header needs no FreeType types; the destructor frees the face
// before the library it was made from.
struct Glyphs::Tables {
    BitmapFont scroller;          // the built-in table until one is loaded
    bool scrollerLoaded = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;       // null until a font loads

    ~Tables() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

Glyphs::Glyphs() : tables(new Tables()) {}
Glyphs::~Glyphs() = default;

bool Glyphs::loadScrollerTable(const std::string& path) {
    tables->scrollerLoaded = tables->scroller.loadBitmapFont(path);
    return tables->scrollerLoaded;
}

bool Glyphs::loadFont(const std::string& path) {
    // First as the program makes its fonts: without that, it draws no text at all.
    {
        // The TextFont is built only to see whether the program could open the font, and is gone
        // at the closing brace; FreeType then opens the same file on its own to answer
        // per-character questions.
        TextFont font(path);
        if (!font.font)
            return false;
    }
    // The library is made once and reused if loadFont is called again.
    if (!tables->library && FT_Init_FreeType(&tables->library) != 0)
        return false;
    if (FT_New_Face(tables->library, path.c_str(), 0, &tables->face) != 0) {
        // Reset so fontShows and the destructor see no face after a failed open.
        tables->face = nullptr;
        return false;
    }
    // FTGL draws by Unicode code point: it picks the face's Unicode map, as FreeType
    // does on opening when there is one.
    if (!tables->face->charmap)
        FT_Select_Charmap(tables->face, FT_ENCODING_UNICODE);
    return true;
}

bool Glyphs::scrollerShows(uint32_t c) const {
    // The scroller turns anything outside Latin-1 into a blank.
    if (c == ' ' || c == 0xA0)
        return true;
    if (c < 32 || c > 255)
        return false;
    // A glyph counts as shown when any of its 8 rows has a bit set; an empty glyph would draw as a
    // blank, so it counts as unshown, unlike the space and no-break space, which are meant to be
    // blank.
    for (int row = 0; row < 8; ++row)
        if (tables->scroller.rowBits(static_cast<int>(c), row) != 0)
            return true;
    return false;
}

bool Glyphs::fontShows(uint32_t c) const {
    // Glyph index 0 is FreeType's missing glyph, so only a nonzero index means the face has the
    // character; without a face or a character map nothing counts as shown.
    return tables->face && tables->face->charmap && FT_Get_Char_Index(tables->face, c) != 0;
}

int UnshownCharacters::earliestLine() const {
    int line = 0;
    for (const auto& entry : firstLine)
        if (entry.second > 0 && (line == 0 || entry.second < line))
            line = entry.second;
    return line;
}

namespace {

// Leaves the parenthesis open for listing to add the line and close it; e.g. a tab gives "U+0009
// (tab", 'ß' gives "'ß' (U+00DF".
std::string describeCharacter(uint32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    const char* name = nullptr;
    switch (c) {
    case '\t': name = "tab"; break;
    case 0xFEFF: name = "byte order mark"; break;
    case 0xFFFD: name = "replacement character"; break;
    default: break;
    }
    if (name)
        return std::string(code) + " (" + name;
    // Controls are named only by code, since writing them out would break the finding's line.
    if (c < 32 || (c >= 0x7F && c < 0xA0))
        return std::string(code) + " (control character";
    return "'" + encodeUtf8(c) + "' (" + code;
}

} // namespace

std::string UnshownCharacters::listing() const {
    // In the order they first appear, then by code.
    std::vector<std::pair<int, uint32_t>> order;
    for (const auto& entry : firstLine)
        order.push_back({entry.second, entry.first});
    std::sort(order.begin(), order.end());
    constexpr size_t mostListed = 12;
    std::string text;
    for (size_t i = 0; i < order.size() && i < mostListed; ++i) {
        if (i)
            text += ", ";
        text += describeCharacter(order[i].second);
        text += order[i].first > 0 ? ", line " + std::to_string(order[i].first) + ")" : ")";
    }
    if (order.size() > mostListed)
        text += " and " + std::to_string(order.size() - mostListed) + " more";
    return text;
}

std::string caseHint(const DiskFolder& disk, const std::string& relative) {
    // A backslash is reported before any case check, since it means the folder split itself is
    // written wrongly.
    if (relative.find('\\') != std::string::npos)
        return " (folder names are separated by /, not by \\)";
    const size_t slash = relative.rfind('/');
    // A name with no slash lies at the top of the disk folder, listed as ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : relative.substr(0, slash);
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const auto fold = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Entries are compared byte by byte after std::tolower; the exact name is skipped so only a
    // differing spelling is offered, and the first match in listing order wins.
    for (const std::string& entry : disk.list(folder))
        if (entry != name && fold(entry) == fold(name))
            return " (there is \"" + entry + "\", which differs only in upper and lower case: the name must match "
                   "exactly)";
    return std::string();
}

namespace {

// Holds for one run whether the font and the scroller table loaded; these flags gate every scan,
// so no text is checked against glyphs the program would not use.
class TextChecker {
public:
    TextChecker(const DiskFolder& disk, Report& report) : disk(disk), report(report) {}
    void run(const CheckedCatalogue& catalogue);

private:
    // Reads a text file of the disk, or reports why not; missing says what a missing
    // file means. The text comes back as the program reads it (UTF-8).
    bool readText(const std::string& file, Severity missingSeverity, const std::string& missing, std::string& text);
    void fontFinding(const std::string& file, const UnshownCharacters& unshown, const std::string& where);
    void scrollerFinding(const std::string& file, const UnshownCharacters& unshown);
    void catalogueTexts(const CheckedCatalogue& catalogue);
    void informationFiles(const CheckedCatalogue& catalogue);

    const DiskFolder& disk;
    Report& report;
    Glyphs glyphs;
    bool scrollerLoaded = false;
    bool fontLoaded = false;

    bool scrollerShows(uint32_t c) const { return glyphs.scrollerShows(c); }
    bool fontShows(uint32_t c) const { return glyphs.fontShows(c); }
};

bool TextChecker::readText(const std::string& file, Severity missingSeverity, const std::string& missing,
                           std::string& text) {
    // Where the file lies is settled before reading, so each case gets its own finding; only
    // missing and not-a-file take the caller's severity, while leading outside is always an error.
    switch (disk.locate(file)) {
    case InsidePath::Missing:
        report.add(missingSeverity, file, 0, "missing: " + missing);
        return false;
    case InsidePath::NotAFile:
        report.add(missingSeverity, file, 0, "is not a file: " + missing);
        return false;
    case InsidePath::Outside:
        report.error(file, 0, "leads outside the disk folder, and the music disk reads nothing there; put the text "
                              "itself in the folder");
        return false;
    case InsidePath::File:
        break;
    }
    std::string bytes;
    // Reading stops at largestTextFile, which the message gives in whole megabytes (>> 20).
    switch (disk.read(file, bytes, largestTextFile)) {
    case DiskFolder::Read::Ok: break;
    case DiskFolder::Read::TooLarge:
        report.error(file, 0, "is larger than " + std::to_string(largestTextFile >> 20) +
                                  " MB, and the music disk does not read a text that large; shorten it");
        return false;
    case DiskFolder::Read::NotThere:
    case DiskFolder::Read::Failed:
        report.error(file, 0, "cannot be read; make it readable");
        return false;
    }
    // A non-empty result is the finding's own text; only bytes that pass are converted as the
    // program converts them.
    const std::string encoding = unreadableEncoding(bytes);
    if (!encoding.empty()) {
        report.error(file, 0, encoding);
        return false;
    }
    text = toUtf8(bytes);
    return true;
}

void TextChecker::fontFinding(const std::string& file, const UnshownCharacters& unshown, const std::string& where) {
    if (unshown.empty())
        return;
    // All unshown characters of one file go into a single error at the earliest line any of them
    // appears on.
    report.error(file, unshown.earliestLine(),
                 std::string("the font ") + DataFile::font + " has no glyph for " + unshown.listing() + ": " + where +
                     " leaves them out; write them differently, or use a font that has them");
}

void TextChecker::scrollerFinding(const std::string& file, const UnshownCharacters& unshown) {
    if (unshown.empty())
        return;
    report.error(file, unshown.earliestLine(),
                 "the scroller cannot show " + unshown.listing() + std::string(" (its glyphs come from ") +
                     DataFile::glyphs + "): it shows blanks in their place; write them differently");
}

void TextChecker::catalogueTexts(const CheckedCatalogue& catalogue) {
    // One collection per glyph source for the whole catalogue, so each character is reported once,
    // at the line it was first met, artist before title, in track order.
    UnshownCharacters inFont, inScroller;
    for (const CheckedTrack& t : catalogue.tracks) {
        for (const auto& [text, line] : {std::make_pair(t.artist, t.artistLine), std::make_pair(t.title, t.titleLine)}) {
            if (fontLoaded)
                inFont.scan(text, line, [&](uint32_t c) { return fontShows(c); });
            if (scrollerLoaded)
                inScroller.scan(text, line, [&](uint32_t c) { return scrollerShows(c); });
        }
    }
    fontFinding(DataFile::catalogue, inFont, "the track list and the playing title");
    scrollerFinding(DataFile::catalogue, inScroller);
}

void TextChecker::informationFiles(const CheckedCatalogue& catalogue) {
    // Tracks that share one information file would otherwise report it once each.
    std::set<std::string> seen;
    for (const CheckedTrack& t : catalogue.tracks) {
        if (t.infofile.empty() || t.folder.empty())
            continue;
        const std::string file = DataFile::compilations + t.folder + t.infofile;
        if (!seen.insert(file).second)
            continue;
        // A track folder that is missing or leads outside is reported with the music.
        const std::string folder = DataFile::compilations + t.folder.substr(0, t.folder.size() - 1);
        // A track folder that does not resolve as a folder is left to the music check; this one
        // then stays silent about the information file.
        if (disk.locateTrackFile(catalogue.path, t.partPath, "") != InsidePath::NotAFile || !disk.isFolder(folder))
            continue;
        // Missing or not a file only costs the scroller's text, so these are warnings; leading
        // outside is an error because the disk will not read it.
        switch (disk.locateTrackFile(catalogue.path, t.partPath, t.infofile)) {
        case InsidePath::Missing:
            report.warning(DataFile::catalogue, t.infofileLine,
                           "the information file " + file + " does not exist" + caseHint(disk, file) +
                               ": the scroller shows only the artist and title; write it, or correct <infofile>");
            continue;
        case InsidePath::NotAFile:
            report.warning(DataFile::catalogue, t.infofileLine,
                           "the information file " + file +
                               " is not a file: the scroller shows only the artist and title; correct <infofile>");
            continue;
        case InsidePath::Outside:
            report.error(DataFile::catalogue, t.infofileLine,
                         "the information file " + file +
                             " leads outside the disk folder: the music disk does not read it, and the scroller "
                             "shows only the artist and title; keep it inside the folder");
            continue;
        case InsidePath::File:
            break;
        }
        std::string text;
        // Warning affects only readText's missing and not-a-file cases; read failures and bad
        // encodings stay errors. Without a loaded table the file is still read and its problems
        // reported, but not scanned.
        if (!readText(file, Severity::Warning, "", text) || !scrollerLoaded)
            continue;
        UnshownCharacters unshown;
        // Lines count from 1 so the finding points into the information file itself.
        unshown.scan(text, 1, [&](uint32_t c) { return scrollerShows(c); });
        scrollerFinding(file, unshown);
    }
}

void TextChecker::run(const CheckedCatalogue& catalogue) {
    // The table loads only when the glyph file lies inside the folder. A failed load leaves
    // scrollerLoaded false, so no scroller text is checked at all, although the program would draw
    // with its built-in table.
    scrollerLoaded = disk.locate(DataFile::glyphs) == InsidePath::File && glyphs.loadScrollerTable(disk.full(DataFile::glyphs));
    switch (disk.locate(DataFile::font)) {
    // Missing and not-a-file share one finding, since either way the program has no font.
    case InsidePath::Missing:
    case InsidePath::NotAFile:
        report.error(DataFile::font, 0, "missing: the music disk draws no text (track list, playing title, about "
                                    "panel, credits); put a TrueType font there");
        break;
    case InsidePath::Outside:
        report.error(DataFile::font, 0, "leads outside the disk folder, and the music disk reads nothing there: it "
                                    "draws no text; put the font itself in the folder");
        break;
    case InsidePath::File:
        fontLoaded = glyphs.loadFont(disk.full(DataFile::font));
        if (!fontLoaded)
            report.error(DataFile::font, 0, "does not load as a font: the music disk draws no text (track list, playing "
                                        "title, about panel, credits); put a TrueType font there");
        break;
    }
    // What the program itself writes: the list's numbers, the times, the intro caption
    // and the scroller's welcome line.
    if (fontLoaded) {
        UnshownCharacters own;
        own.scan(std::string("0123456789.:- ") + PresentsCaption::text, 0, [&](uint32_t c) { return fontShows(c); });
        if (!own.empty())
            report.error(DataFile::font, 0, "has no glyph for " + own.listing() +
                                            ", which the program itself draws (track numbers, times, the intro's "
                                            "caption); use a font that has them");
    }
    if (scrollerLoaded) {
        UnshownCharacters own;
        own.scan(PlayerScreen::welcomeText, 0, [&](uint32_t c) { return scrollerShows(c); });
        if (!own.empty())
            report.error(DataFile::glyphs, 0, "has no glyph for " + own.listing() +
                                              ", which the scroller's welcome line uses; draw them in");
    }

    catalogueTexts(catalogue);
    informationFiles(catalogue);

    std::string text;
    // text is shared by the three reads; a failed read leaves the previous contents in it, but the
    // && stops before any scan uses them. The about and names files are errors when missing, the
    // scroll text only a warning.
    if (readText(DataFile::about, Severity::Error,
                 "the about panel shows only the word ABOUT; write the about text (its first line is the title)",
                 text) &&
        fontLoaded) {
        UnshownCharacters unshown;
        unshown.scan(text, 1, [&](uint32_t c) { return fontShows(c); });
        fontFinding(DataFile::about, unshown, "the about panel");
    }
    if (readText(DataFile::names, Severity::Error,
                 "the intro's credits show only \"A lot of people\"; write the names, one a line", text) &&
        fontLoaded) {
        UnshownCharacters unshown;
        unshown.scan(text, 1, [&](uint32_t c) { return fontShows(c); });
        fontFinding(DataFile::names, unshown, "the intro's credits");
    }
    if (readText(DataFile::scrollText, Severity::Warning,
                 "the scroller starts with its welcome line alone; write the text it shows before the music starts",
                 text) &&
        scrollerLoaded) {
        UnshownCharacters unshown;
        unshown.scan(text, 1, [&](uint32_t c) { return scrollerShows(c); });
        scrollerFinding(DataFile::scrollText, unshown);
    }
}

} // namespace

void checkTexts(const DiskFolder& disk, const CheckedCatalogue& catalogue, Report& report) {
    // A fresh checker per call, so the font and table are loaded anew for each disk.
    TextChecker(disk, report).run(catalogue);
}
