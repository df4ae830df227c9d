#pragma once
// The intro's credits: the names from names.txt, one per line, flying towards the viewer
// in a loose cloud, each on its own slow wandering path. The cloud's layout comes from
// a fixed-seed generator, so it is the same at every start. Main thread only; the font
// needs a current GL context to draw.

#include "render/Math.h"

#include <cstdint>
#include <string>
#include <vector>

class TextFont;

// The classic C library generator, reproduced so that the layout does not depend on the
// C library the program was built with.
struct CrtRandom {
    uint32_t state = 0;

    explicit CrtRandom(uint32_t seed) : state(seed) {}
    int next() { // 0..32767
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fff);
    }
};

class CreditsCloud {
public:
    TextFont* font = nullptr;       // owned, may be null; "data/HEMIHEAD.ttf" at face size 52
    int count = 0;                  // number of names
    std::vector<std::string> names; // UTF-8, in file order
    std::vector<Vector3> positions; // count entries: each name's base position
    float elapsed = 0.0f;           // ms the cloud has been advanced
    int namesDrawn = 0;             // names the last draw rendered: those that show at all

    // Reads "names.txt" from the working directory.
    CreditsCloud();
    // The same, reading the given file (its name is the one the error entry carries).
    explicit CreditsCloud(const std::string& namesFile);
    ~CreditsCloud();
    CreditsCloud(const CreditsCloud&) = delete;
    CreditsCloud& operator=(const CreditsCloud&) = delete;

    // Moves every name towards the viewer: 43 names move one unit per second, and the
    // speed grows with the number of names so that the list passes in 21.5 seconds.
    void update(double dt);
    void draw();
    void reloadFont(); // a new font after the GL context was re-created

    // Opacity of a name at depth z: 0 at -10 and beyond, 1 at -5, 0 again from 0 on.
    static float alphaAt(float z);
};
