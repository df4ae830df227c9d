#pragma once
// The texts of a disk folder as the music disk shows them: about.txt (the about panel)
// and names.txt (the intro's credits) in the TrueType font; default.txt and each
// track's information file in the dot scroller; the catalogue's artists and titles in
// both (the track list and the playing title in the font, the track's line in the
// scroller). Each must be in an encoding the program reads (UTF-8 or Latin-1), and
// each character must be one the font or the scroller's glyph table can show.

#include "CatalogueCheck.h"
#include "DiskFolder.h"
#include "Report.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Which characters the program can draw: the scroller through the glyph table it loads
// from data/bracketfont.png, the rest through the TrueType font data/HEMIHEAD.ttf.
class Glyphs {
public:
    Glyphs();
    ~Glyphs();
    Glyphs(const Glyphs&) = delete;
    Glyphs& operator=(const Glyphs&) = delete;

    // As the scroller loads its table; false (and the built-in table) when it fails.
    bool loadScrollerTable(const std::string& path);
    // As TextFont opens the font, and its character map through FreeType; false when
    // the program would go without the font.
    bool loadFont(const std::string& path);

    // A character the scroller shows with a glyph of its own (or as the blank it is).
    bool scrollerShows(uint32_t codePoint) const;
    // A character the font has a glyph for.
    bool fontShows(uint32_t codePoint) const;

private:
    struct Tables;
    std::unique_ptr<Tables> tables;
};

// The characters of some texts that cannot be shown, each with the line it first
// appears on.
class UnshownCharacters {
public:
    // Looks at every character of a UTF-8 text whose first line is line (line breaks
    // count on from there; 0 leaves lines uncounted); shows says which it can show.
    template <typename Shows>
    void scan(const std::string& utf8, int line, Shows shows);
    bool empty() const { return firstLine.empty(); }
    int earliestLine() const;
    // "'ß' (U+00DF, line 3), U+0009 (tab, line 7)"; at most a dozen, then how many more.
    std::string listing() const;

private:
    std::map<uint32_t, int> firstLine; // code point -> line (0 when uncounted)
};

// Checks the texts against the glyphs; the catalogue gives the tracks' texts and where
// their information files are.
void checkTexts(const DiskFolder& disk, const CheckedCatalogue& catalogue, Report& report);

// A hint for a file or folder that is missing: an entry of its folder whose name differs
// only in case, or a path written with \ between folder names; "" when there is none.
std::string caseHint(const DiskFolder& disk, const std::string& relative);

#include "render/TextEncoding.h"

template <typename Shows>
void UnshownCharacters::scan(const std::string& utf8, int line, Shows shows) {
    for (uint32_t c : decodeUtf8(utf8)) {
        if (c == '\n' && line > 0)
            ++line;
        if (c == '\n' || c == '\r' || shows(c))
            continue;
        firstLine.emplace(c, line);
    }
}
