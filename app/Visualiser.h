#pragma once
// The spectrum visualisation of the player screen: a 16 x 16 field of red boxes seen
// from above at an angle, turning slowly, whose heights follow 256 smoothed bands of
// the music's spectrum. Bars jump up at once and fall back with a one-second time
// constant. With nothing playing the field shows a slow travelling wave instead.
// Main thread only; the sound system fills the spectrum on the same thread earlier in
// the frame.

#include "render/Math.h"

struct SpectrumData;

class Visualiser {
public:
    static constexpr int bandCount = 256;    // 16 x 16 boxes
    static constexpr int binsPerBand = 3;    // bands cover spectrum bins 0..767
    static constexpr float maxLevel = 10.0f; // bars are held in 0..10

    Vector4 rect;                    // last draw rectangle in window pixels: x, y, width, height
    float* bars = nullptr;           // [256] owned, smoothed band levels, 1.0 at start
    const SpectrumData* source;      // not owned: the sound system's capture, may be null
    float* vertices = nullptr;       // [256 x 24 x 3] owned: the boxes of the frame being drawn
    float* colours = nullptr;        // [256 x 24 x 4] owned: their colours, one per corner

    explicit Visualiser(const SpectrumData* source);
    ~Visualiser();
    Visualiser(const Visualiser&) = delete;
    Visualiser& operator=(const Visualiser&) = delete;

    // What band j aims at for the current spectrum (before the clamp to 0..10).
    float target(int j) const;
    // Moves every bar towards its band's target; dt in ms. Without a source nothing moves.
    void update(double dt);
    // Draws the box field into the window-pixel rectangle; sets the viewport to it.
    void draw(const Vector4& rect);
    // Puts box n (column i, row k) into the arrays: a 0.4 x 0.4 x 0.4 cube stretched
    // by height along z and lifted by height / 4, in colour (r, 0, 0, a).
    void placeBox(int n, float height, float r, float a);
    // Mean of the 2048 wave samples of both channels: the loudness term of the colours.
    float meanWave() const;
};
