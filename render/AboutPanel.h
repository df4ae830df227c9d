#pragma once
// The about panel: a dark box with a title and body lines in red TrueType text that
// fades in over the player screen on request and out again on the next key or click.
// Its lines come from about.txt (first line the title). Main thread only.

#include <string>
#include <vector>

class TextFont;

class AboutPanel {
public:
    TextFont* font = nullptr;       // owned, may be null; face size 50
    bool shown = false;             // finished fading in: counts as open
    float alpha = 0.0f;             // 0..1; drawn only while above 0
    bool fadingIn = false;          // never true together with fadingOut
    bool fadingOut = false;
    std::vector<std::string> lines; // UTF-8; [0] is the title, the rest body lines

    // Makes the font and reads "about.txt" from the working directory.
    AboutPanel();
    // The same, reading the given file (its name is the one the error entry carries).
    explicit AboutPanel(const std::string& aboutFile);
    ~AboutPanel();
    AboutPanel(const AboutPanel&) = delete;
    AboutPanel& operator=(const AboutPanel&) = delete;

    void startFadeIn();
    void startFadeOut();
    void update(double dt);  // dt in ms; a full fade takes one second
    void reloadFont();       // a new font after the GL context was re-created
    void drawLine(const std::string& line); // one line and its shadow, centred on the origin
    void draw();             // the whole panel in the 1920 x 1080 design space
    size_t bodyLinesShown() const; // the body lines that reach the screen: all draw() draws
    void destroy();          // deletes the font and empties lines
};
