// The whole music disk on a copy of the demo compilation in which most files are
// broken (cut short, zeroed, random, empty, the wrong kind, a folder, a path that cannot
// be opened, a named pipe): it starts, logs each broken file, shows its player screen,
// steps past the broken tracks with the Right key to the healthy ones, and ends cleanly.
#include "app/BrokenMediaFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using broken_media::BrokenFile;
using broken_media::Damage;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

BrokenFile damaged(const std::string& original, const std::string& how) {
    const std::string other = "\x89PNG\r\n\x1a\n" + broken_media::randomBytes(600, 7);
    for (const BrokenFile& file : broken_media::brokenVersions(readFile(original), other))
        if (file.name == how)
            return file;
    ADD_FAILURE() << "no damage called " << how;
    return BrokenFile();
}

struct BrokenDisk : testing::Test {
    XvfbSession xvfb;
    TempDir dir;
    ProgramRun program;

    void SetUp() override {
        ASSERT_TRUE(fileExists(std::string(MUSICDISK_DEMO_DIR) + "/velmora2.xml")) << "demo compilation missing";
        ASSERT_EQ(runCommand("cp -r '" + std::string(MUSICDISK_DEMO_DIR) + "/.' '" + dir.path() + "'"), 0);
        std::remove(dir.file("log.html").c_str());
        ASSERT_TRUE(xvfb.start());
    }

    void breakFile(const std::string& relative, const std::string& how) {
        const std::string path = dir.file(relative);
        broken_media::place(path, damaged(path, how));
    }

    std::string log() { return readFile(dir.file("log.html")); }
};

} // namespace

TEST_F(BrokenDisk, LogsEachBrokenFileStepsPastBrokenTracksAndEndsCleanly) {
    // The compilation's files in catalogue order (the file names carry the track number).
    std::string listing;
    ASSERT_EQ(runCommand("cd '" + dir.path() + "' && find compilations -type f | sort", &listing), 0);
    std::vector<std::string> music, texts;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        (line.size() > 4 && line.compare(line.size() - 4, 4, ".txt") == 0 ? texts : music).push_back(line);
    ASSERT_GE(music.size(), 4u);
    ASSERT_GE(texts.size(), 3u);

    // The first and the last track stay healthy; each one between gets a damage in turn.
    // The first two damages may leave a track a decoder can still play.
    const char* damages[] = {"cut at half", "zeroed header", "random bytes", "empty", "a folder",
                             "cannot be opened", "another kind of file"};
    std::vector<std::string> unplayable;
    for (size_t i = 1; i + 1 < music.size(); ++i) {
        const std::string how = damages[(i - 1) % 7];
        breakFile(music[i], how);
        if (how != "cut at half" && how != "zeroed header")
            unplayable.push_back(music[i]);
    }
    breakFile(texts[0], "a folder");
    breakFile(texts[1], "a named pipe");
    breakFile(texts[2], "random bytes");
    breakFile("data/bg.png", "zeroed header");
    breakFile("data/overlay.png", "empty");
    breakFile("data/underlay.png", "random bytes");
    breakFile("data/buttons/next-hover.png", "cut at half");
    breakFile("data/buttons/stop.png", "random bytes");
    breakFile("data/buttons/play-pressed.png", "a named pipe");
    breakFile("data/bracketfont.png", "cut at 16 bytes");
    breakFile("data/particle_t.tga", "another kind of file");
    breakFile("data/HEMIHEAD.ttf", "cut at a quarter");
    breakFile("about.txt", "a folder");
    breakFile("names.txt", "random bytes");
    breakFile("default.txt", "a named pipe");

    ASSERT_TRUE(program.start(dir.path(), {"-skipintro"}, {"SDL_AUDIODRIVER=dummy"}));
    ASSERT_FALSE(program.waitForWindow().empty()) << readFile(dir.file("stdout.txt"));
    // The pictures load one after another while the screen is built; each entry is
    // waited for, as the about panel's text is read before the buttons' pictures.
    for (const char* entry :
         {"Error reading texture: data/bg.png", "Error reading texture: data/overlay.png",
          "Error reading texture: data/underlay.png", "Error reading texture: data/buttons/stop.png",
          "Error reading texture: data/buttons/play-pressed.png", "Unable to load BitmapFont: data/bracketfont.png",
          "Error reading texture: data/particle_t.tga", "Error loading about file: about.txt"})
        EXPECT_TRUE(waitForText(dir.file("log.html"), entry, 30s)) << entry << "\n" << log();
    std::string text = log();
    EXPECT_EQ(text.find("Error loading about file: names.txt"), std::string::npos); // random bytes still read
    EXPECT_NE(text.find("Notification: No default scroll file found."), std::string::npos);

    // Right steps from the selected first entry; a track that cannot be opened is
    // logged, and the player goes on to the next entry by itself.
    const std::string last = "'" + music.back() + "' successfully loaded!";
    const auto end = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < end && log().find(last) == std::string::npos) {
        ASSERT_TRUE(program.running()) << readFile(dir.file("stdout.txt"));
        program.key("Right");
        std::this_thread::sleep_for(1500ms);
    }
    text = log();
    EXPECT_NE(text.find(last), std::string::npos) << text;
    const std::string out = readFile(dir.file("stdout.txt"));
    for (const std::string& track : unplayable)
        EXPECT_GE(countOf(out, "Could not open '" + track + "' as music."), 1) << track;
    EXPECT_GE(countOf(text, "FMOD Error: ("), static_cast<int>(unplayable.size()));

    ASSERT_TRUE(program.running());
    program.closeWindow();
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_NE(log().find("</body>\n</html>"), std::string::npos);
}
