#pragma once
// Every file the program reads, by its path relative to the working directory: the
// pictures and the font in the data folder, the texts beside it, the catalogue and the
// folder of compilations under which the catalogue's music and information files lie.

namespace DataFile {
constexpr const char* font = "data/HEMIHEAD.ttf";         // every TrueType text
constexpr const char* background = "data/bg.png";         // the player screen's three layers
constexpr const char* overlay = "data/overlay.png";
constexpr const char* underlay = "data/underlay.png";
constexpr const char* buttons = "data/buttons/";          // + stem + ".png", "-hover.png", "-pressed.png"
constexpr const char* glyphs = "data/bracketfont.png";    // the scroller's 8 x 8 glyph table
constexpr const char* particle = "data/particle_t.tga";   // the scroller's dots, the logo's particles
constexpr const char* logo = "data/logo.png";             // the intro's particle logo
constexpr const char* title = "data/velmora2.png";        // the intro's title picture
constexpr const char* catalogue = "velmora2.xml";
constexpr const char* scrollText = "default.txt";         // the scroller's first text, when present
constexpr const char* about = "about.txt";
constexpr const char* names = "names.txt";                // the intro's credits
constexpr const char* compilations = "compilations/";     // + compilation, part and file names
} // namespace DataFile
