#pragma once
// The whole music disk on the demo compilation, driven like a listener drives it: real
// key presses and clicks under a private X server, the sound captured by SDL's disk
// driver, and the log, screenshots and exit status read back. The fixture starts the
// program in a working folder of its own that holds the demo compilation's files.
#include "support/TestSupport.h"

#include <SDL/SDL_image.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

constexpr int sampleRate = 48000; // the sound layer's output rate

// Average brightness 0..1 of a region of a screenshot (whole picture when w is 0).
inline double brightness(const std::string& png, int x = 0, int y = 0, int w = 0, int h = 0) {
    std::string crop = w > 0 ? " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                                   "+" + std::to_string(y)
                             : "";
    std::string out;
    runCommand("convert '" + png + "'" + crop + " -colorspace gray -format '%[fx:mean]' info: 2>/dev/null", &out);
    return out.empty() ? -1.0 : std::stod(out);
}

// Root-mean-square level of the captured output between two times (seconds), 0..1.
inline double captureLevel(const std::string& raw, double from, double to) {
    std::string data = readFile(raw);
    size_t frames = data.size() / 4;
    size_t a = std::min(frames, static_cast<size_t>(from * sampleRate));
    size_t b = std::min(frames, static_cast<size_t>(to * sampleRate));
    if (b <= a)
        return 0.0;
    const int16_t* s = reinterpret_cast<const int16_t*>(data.data());
    double sum = 0;
    for (size_t i = a * 2; i < b * 2; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double((b - a) * 2)) / 32768.0;
}

inline double captureSeconds(const std::string& raw) { return double(readFile(raw).size()) / 4 / sampleRate; }

// Time (seconds) just after the last sample of the capture louder than level (0..1): 0
// when none is.
inline double lastSoundSeconds(const std::string& raw, double level) {
    std::string data = readFile(raw);
    const int16_t* s = reinterpret_cast<const int16_t*>(data.data());
    for (size_t i = data.size() / 2; i > 0; --i)
        if (std::abs(s[i - 1]) > level * 32768.0)
            return double((i - 1) / 2 + 1) / sampleRate;
    return 0.0;
}

// Design-space centre of a button, from the size of its picture in the demo compilation.
struct ButtonPlace {
    const char* stem;
    int left, bottom;
};
const ButtonPlace places[] = {{"play", 448, 904},  {"pause", 448, 904},   {"next", 523, 913},
                              {"prev", 381, 914},  {"stop", 421, 865},    {"shuffle", 421, 980},
                              {"exit", 15, 1030},  {"about", 51, 1035},   {"vol_up", 602, 928},
                              {"vol_down", 277, 928}};

struct MusicDiskTest : testing::Test {
    XvfbSession xvfb;
    TempDir dir;
    ProgramRun program;
    int windowWidth = 1280, windowHeight = 720;

    void SetUp() override {
        ASSERT_TRUE(fileExists(std::string(MUSICDISK_DEMO_DIR) + "/velmora2.xml")) << "demo compilation missing";
        ASSERT_TRUE(xvfb.start());
        for (const char* name : {"velmora2.xml", "about.txt", "names.txt", "default.txt", "compilations", "data"})
            ASSERT_TRUE(shareInto(std::string(MUSICDISK_DEMO_DIR) + "/" + name, dir.path())) << name;
    }

    std::string capture() { return dir.file("audio.raw"); }
    std::string log() { return readFile(dir.file("log.html")); }

    void launch(const std::vector<std::string>& args) {
        ASSERT_TRUE(program.start(dir.path(), args,
                                  {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture(),
                                   "SDL_DISKAUDIODELAY=21"})); // 1024 frames at 48 kHz: real time
        ASSERT_FALSE(program.waitForWindow().empty()) << readFile(dir.file("stdout.txt"));
    }

    // Window pixel (origin top-left) of a design point at the current window size.
    std::pair<int, int> toWindow(float x, float y) {
        int areaW = int(windowHeight * 1.7777778f), areaH = windowHeight;
        if (areaW > windowWidth) {
            areaW = windowWidth;
            areaH = int(windowWidth / 1.7777778f);
        }
        int ox = (windowWidth - areaW) / 2, oy = (windowHeight - areaH) / 2;
        float s = areaW / 1920.0f;
        return {ox + int(x * s), windowHeight - (oy + int(y * s))};
    }

    std::pair<int, int> buttonCentre(const std::string& stem) {
        for (const ButtonPlace& p : places)
            if (stem == p.stem) {
                std::string file = std::string(MUSICDISK_DEMO_DIR) + "/data/buttons/" + stem + ".png";
                SDL_Surface* image = IMG_Load(file.c_str());
                int w = image ? image->w : 0, h = image ? image->h : 0;
                if (image)
                    SDL_FreeSurface(image);
                return toWindow(p.left + w / 2.0f, p.bottom + h / 2.0f);
            }
        ADD_FAILURE() << "no button " << stem;
        return {0, 0};
    }

    // Waits until the window shows a picture (not black), then a little longer so that a
    // few frames have refreshed the buttons' hover states.
    bool waitUntilDrawn(std::chrono::milliseconds timeout = 60s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        std::string probe = dir.file("probe.png");
        while (std::chrono::steady_clock::now() < end) {
            if (program.screenshot(probe) && brightness(probe) > 0.02) {
                std::this_thread::sleep_for(300ms);
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void clickButton(const std::string& stem) {
        auto [x, y] = buttonCentre(stem);
        program.click(x, y);
    }

    // Window pixel of the middle of list row `line` (0 = top line of the list box).
    std::pair<int, int> listLine(int line) { return toWindow(185 + 150, 435 + 516 - 32 * line - 16); }

    std::string shot(const std::string& name) {
        std::string path = dir.file(name + ".png");
        // Keep a copy beside the test binary's folder for people to look at.
        program.screenshot(path);
        std::string keep = std::string(MUSICDISK_DEMO_DIR) + "/../e2e-shots";
        makeDirs(keep);
        runCommand("cp '" + path + "' '" + keep + "/" +
                   testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name + ".png'");
        return path;
    }

    // Screenshots (of a region, or the whole window when w is 0) until check holds for
    // the brightness or the time is up: a busy machine draws slowly. Returns the last
    // brightness measured.
    double brightnessUntil(const std::string& name, const std::function<bool(double)>& check,
                           std::chrono::milliseconds timeout, int x = 0, int y = 0, int w = 0, int h = 0) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        double b = brightness(shot(name), x, y, w, h);
        while (!check(b) && std::chrono::steady_clock::now() < end)
            b = brightness(shot(name), x, y, w, h);
        return b;
    }

    int loads() { return countOf(log(), "successfully loaded!"); }

    // Waits until the capture's last half second has a level that check accepts: what a
    // click does is heard from the program's next frame on, which a busy machine draws late.
    bool waitForCaptureLevel(const std::function<bool(double)>& check, std::chrono::milliseconds timeout = 20s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const double now = captureSeconds(capture());
            if (now >= 0.5 && check(captureLevel(capture(), now - 0.5, now)))
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    bool waitForLogCount(const std::string& what, int count, std::chrono::milliseconds timeout = 30s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (countOf(log(), what) >= count)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool waitForLoads(int count, std::chrono::milliseconds timeout = 30s) {
        return waitForLogCount("successfully loaded!", count, timeout);
    }

    std::string lastLoaded() {
        std::string text = log();
        std::regex loaded("MESSAGE: '([^']*)' successfully loaded!");
        std::string last;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), loaded); it != std::sregex_iterator(); ++it)
            last = (*it)[1];
        return last;
    }

    void exitThroughButton() {
        clickButton("exit");
        ASSERT_TRUE(program.waitForExit(programExitWait));
        EXPECT_EQ(program.exitStatus(), 0);
        EXPECT_NE(log().find("</body>\n</html>"), std::string::npos);
    }
};


} // namespace testing_support
