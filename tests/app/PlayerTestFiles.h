#pragma once
// A working folder for the catalogue and player tests: a fresh temporary folder made
// the current directory (the program finds its data relative to it), with log.html
// open in it and the sound system set to its manual output, so nothing plays until a
// test mixes it; and a player over a sound system started as the program starts it.

#include "app/Player.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace player_test {

class WorkFolder {
public:
    testing_support::TempDir dir;

    WorkFolder() {
        char here[4096];
        if (getcwd(here, sizeof here))
            previous = here;
        setenv("MUSICDISK_SOUND_OUTPUT", "manual", 1);
        if (chdir(dir.path().c_str()) != 0)
            std::abort();
        logOpen("log.html", "LOG", "", "test");
    }
    ~WorkFolder() {
        logClose();
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            std::abort();
    }

    void write(const std::string& relative, const std::string& contents) {
        const size_t slash = relative.rfind('/');
        if (slash != std::string::npos)
            testing_support::makeDirs(dir.file(relative.substr(0, slash)));
        testing_support::writeFile(dir.file(relative), contents);
    }

    // Puts a TrueType font where the list and the time display look for theirs.
    void addFont() {
        write("data/HEMIHEAD.ttf",
              testing_support::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    }

    // The texts of the ERROR entries written so far, as they stand in the file, except
    // the missing font's: these folders hold no font unless a test puts one there.
    std::vector<std::string> errors() const {
        const std::string log = testing_support::readFile(dir.file("log.html"));
        const std::string opening = "ERROR: <br>&nbsp;&nbsp;&nbsp;&nbsp;";
        std::vector<std::string> found;
        for (size_t at = log.find(opening); at != std::string::npos; at = log.find(opening, at)) {
            at += opening.size();
            std::string text = log.substr(at, log.find("</font>", at) - at);
            if (text != "Error loading font: data/HEMIHEAD.ttf")
                found.push_back(text);
        }
        return found;
    }

private:
    std::string previous;
};

// A player as the program makes one: over a sound system started with the output the
// work folder chose (manual: nothing is heard until a test mixes), which outlives it.
struct TestPlayer {
    SoundSystem sound;
    Player player;

    explicit TestPlayer(Scroller* scroller = nullptr) : player(started(sound), scroller) {}
    static SoundSystem* started(SoundSystem& sound) {
        sound.fileFolder = "."; // as the program starts it: nothing opened outside the disk folder
        sound.init();
        return &sound;
    }
};

// One track element of a catalogue.
inline std::string trackXml(int index, const std::string& title, const std::string& duration,
                            const std::string& file, const std::string& info, const std::string& artist) {
    return "<track index=\"" + std::to_string(index) + "\"><title>" + title + "</title><duration>" +
           duration + "</duration><filename>" + file + "</filename><infofile>" + info +
           "</infofile><artist><name>" + artist + "</name></artist></track>\n";
}

// A catalogue of one part ("p1", index 1) holding the given track elements.
inline std::string catalogueXml(const std::string& tracks) {
    return "<?xml version=\"1.0\"?>\n<compilation>\n<title>Test</title><version>1</version>"
           "<releasedate>2026</releasedate><path>c</path>\n<parts>\n<part index=\"1\"><title>One</title>"
           "<path>p1</path><tracks>\n" +
           tracks + "</tracks></part>\n</parts>\n</compilation>\n";
}

} // namespace player_test
