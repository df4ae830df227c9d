#pragma once
// The 73-second intro that plays before the player screen, while the first track already
// plays: the particle logo, the caption "Proudly presents...", the credits cloud and the
// title picture with its flashes and beat-synchronised shake, ending in a white-out that
// uncovers the player screen. Escape skips it with a fade from white.
//
// Timeline, in ms of intro time t (bounds exclusive):
//   t < 20000              particle logo
//   10000 < t < 20000      caption
//   18000 < t < 49000      credits
//   50000 < t < 70000      title picture
//   from 69000             white-out over one second
//   from 70700             reveal: the player screen shows under the white, which fades
//                          away in one second; the frame after that the intro stops.
// Main thread only, with a current GL context.

#include "render/Math.h"
#include "render/Texture.h"

#include <string>

class CreditsCloud;
class LogoParticles;
class TextFont;

// Replaces the projection matrix with the intro's perspective (what its elements are
// drawn in) and leaves the model-view matrix current.
void loadIntroProjection();

// A full-screen quad of one colour that fades in or out.
class ScreenFade {
public:
    double elapsed = 0.0;   // ms since the fade was started
    Vector3 colour;         // red, green, blue of the quad; black at construction
    float alpha = 0.0f;     // current opacity
    double duration = 1.0;  // ms a fade takes; every user sets 1000
    bool fadingIn = false;  // alpha rises from 0 to 1
    bool fadingOut = false; // alpha falls from 1 to 0
    bool running = false;   // a fade is in progress
    bool finished = false;  // the last fade has completed

    void startIn();
    void startOut();
    void clearFlags(); // all four flags false
    void update(double dt);
    void draw(); // only while alpha > 0; covers the viewport whatever the projection
};

// "Proudly presents...", fading in while its letters close up.
class PresentsCaption {
public:
    static constexpr const char* text = "Proudly presents...";
    TextFont* font = nullptr; // owned, may be null; "data/HEMIHEAD.ttf" at face size 36
    double elapsed = 0.0;     // ms, advanced by the intro

    PresentsCaption();
    ~PresentsCaption();
    PresentsCaption(const PresentsCaption&) = delete;
    PresentsCaption& operator=(const PresentsCaption&) = delete;

    // Rises over 4 s, holds until 5 s, falls to 0 at 8 s; not clamped (GL clamps).
    float alpha() const;
    // 30 font units between letters at first, closing to 0 at 4 s.
    float spacing() const;
    void draw();
    void reloadFont();
};

// The compilation's title picture with three white flashes, a shake and a pulse.
class TitleFlash {
public:
    double elapsed = 0.0;     // ms since the element first ran
    Texture picture;          // mipmapped, owns its GL name
    float pictureAlpha = 1.0f;
    float scale = 0.25f;      // of the 9 x 9 picture in a 16 x 9 view
    float angle = 0.0f;       // degrees about the screen normal; 0 when no shake is due
    ScreenFade flashA;        // at the start, again after 8 s (re-armed) and at 16 s
    ScreenFade flashB;        // after 4 s
    ScreenFade flashC;        // after 8 s

    explicit TitleFlash(const std::string& pictureFile);
    ~TitleFlash();
    TitleFlash(const TitleFlash&) = delete;
    TitleFlash& operator=(const TitleFlash&) = delete;

    void update(double dt);
    void draw();
};

class Intro {
public:
    CreditsCloud* credits = nullptr;      // owned
    LogoParticles* particleLogo = nullptr; // owned; built from "data/logo.png"
    PresentsCaption* presents = nullptr;   // owned
    TitleFlash* title = nullptr;           // owned; "data/velmora2.png"
    ScreenFade* fade = nullptr;            // owned: the closing white-out and the skip fade
    bool running = true;   // advanced and drawn while set
    bool revealed = false; // the player screen is shown from then on
    bool closing = false;  // the intro's own elements are no longer drawn
    bool skipped = false;  // skip() came after the last update: its fade starts at the next one
    double time = 0.0;     // ms of intro time

    Intro();
    ~Intro(); // fade, title, caption, credits, then the particle logo
    Intro(const Intro&) = delete;
    Intro& operator=(const Intro&) = delete;

    void update(double dt); // dt in ms
    // The arguments are not used: the intro covers whatever viewport is set.
    void draw(Vector2 scale, Point2i origin, Point2i areaSize);
    // Ends the intro at once with a fade from white; does nothing once revealed or stopped.
    // The fade starts with the next update, which draws it at full white whatever its dt:
    // that time went by before the key.
    void skip();
    // True while the intro has shown nothing of its own: its logo still invisible (the
    // first three seconds), before the caption, with no fade running.
    bool blank() const;
    void reload(); // fonts and textures again, after the GL context was re-created
};
