#pragma once
// The command line: window size, full-screen choice, the three program-wide switches
// and the frame-rate cap. Options are whole tokens, case-sensitive; anything else is
// ignored.

#include <functional>
#include <string>
#include <vector>

// Program-wide switches, set before the window opens; only startPaused changes later
// (Space clears it). Main thread.
extern bool useVsync;    // swap interval 1 instead of 0
extern bool playIntro;   // the intro runs first and the first track starts at once
extern bool startPaused; // black screen until the first Space

struct LaunchOptions {
    int width = 1280;         // window size passed to create
    int height = 720;
    bool fullscreen = false;
    int requestedWidth = 0;   // last "-width"/"-w" value; used only when above 0
    int requestedHeight = 0;  // last "-height"/"-h" value
    bool useVsync = false;
    bool playIntro = true;
    bool startPaused = false;
    int frameRate = 0;        // last "-fps" value: frames a second at most; 0 (also for a value
                              // that is not a positive number): as fast as the renderer allows
};

// Splits at runs of white space; quotes have no meaning.
std::vector<std::string> tokenizeCommandLine(const std::string& commandLine);

// Reads the options. displaySize is asked only when "-fullscreen" is given.
LaunchOptions parseCommandLine(const std::string& commandLine,
                               const std::function<void(int& width, int& height)>& displaySize);

// argv[1..] joined with single spaces, the way a one-string command line arrives.
std::string joinArguments(int argc, char** argv);
