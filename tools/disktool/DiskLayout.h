#pragma once
// What a disk folder holds for the music disk, and where the player screen puts it:
// the files the program reads (relative to the disk folder) and the places and sizes
// its layout gives them, in the 1920 x 1080 design space (origin lower left, y up).

namespace disk {

constexpr const char* catalogue = "velmora2.xml";
constexpr const char* compilations = "compilations/";
constexpr const char* about = "about.txt";
constexpr const char* names = "names.txt";
constexpr const char* scrollText = "default.txt";
constexpr const char* font = "data/HEMIHEAD.ttf";
constexpr const char* background = "data/bg.png";
constexpr const char* underlay = "data/underlay.png";
constexpr const char* overlay = "data/overlay.png";
constexpr const char* glyphs = "data/bracketfont.png";
constexpr const char* particle = "data/particle_t.tga";
constexpr const char* logo = "data/logo.png";
constexpr const char* title = "data/velmora2.png";
constexpr const char* buttons = "data/buttons/";

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;

// The ten buttons in the player screen's slot order; each takes its size from its
// normal face. Play and pause share a place; pause is never shown.
struct ButtonPlace {
    const char* stem;
    int left, bottom;
    bool shown;
};
constexpr ButtonPlace buttonPlaces[10] = {
    {"play", 448, 904, true},   {"pause", 448, 904, false}, {"next", 523, 913, true},   {"prev", 381, 914, true},
    {"stop", 421, 865, true},   {"shuffle", 421, 980, true}, {"exit", 15, 1030, true},  {"about", 51, 1035, true},
    {"vol_up", 602, 928, true}, {"vol_down", 277, 928, true},
};

// Where the live parts of the player screen are drawn: left, bottom, width, height.
struct Rect {
    int left, bottom, width, height;
};
constexpr Rect scrollerPlace{39, 50, 1838, 150};
constexpr Rect listPlace{185, 435, 672, 516};
constexpr Rect visualiserPlace{1015, 204, 829, 542};
constexpr int listRowHeight = 32;  // in list units, which are design units at this place
constexpr int listSelectedLine = 6; // rows above the selected one: it sits on the seventh

// The intro shows the logo's pixels one unit each, centred 42 units above the middle of
// a view 384 units wide and 216 high: a wider logo is cut at the sides, a taller one
// than 132 at the top.
constexpr int logoMostWidth = 384;
constexpr int logoMostHeight = 132;

} // namespace disk
