// The soak: the sanitized music disk on a copy of the demo compilation, under its own X
// server, for a given time, with random real input (clicks on buttons, the list and
// empty space; arrow keys, Return, F1, Escape; bursts of next and previous; window
// resizes; full-screen switches) and a stream of track ends from shortened tracks.
// It checks that the program keeps drawing, keeps sounding while a track plays, does not
// grow in memory after its first minute, ends through its exit button with status 0,
// and that the sanitizers report nothing. It prints its figures and "soak: passed" or
// "soak: FAILED" with the reasons.
//
//   soak [--minutes M] [--seed N] [--keep DIR]
#include "support/TestSupport.h"

#include <SDL/SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int sampleRate = 48000;                   // the sound layer's output rate
constexpr long bytesPerSecond = sampleRate * 2 * 2; // 16-bit stereo capture
constexpr double crossfadeSeconds = 1.0;            // the old track's fade-out
constexpr double graceSeconds = 3.0;                // a load plus its fade-in, sanitized

struct Options {
    double minutes = 2.0;
    unsigned seed = 0;
    std::string keep;
};

// A span of the capture (in bytes) in which silence is expected or allowed, and why.
struct Allowance {
    long from, to;
    std::string why;
};

struct Button {
    std::string stem;
    float left, bottom, width, height;
};

std::string shellQuote(const std::string& s) { return "'" + s + "'"; }

long fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// VmRSS and VmHWM of a process in kB (0 when it is gone).
std::pair<long, long> residentKb(pid_t pid) {
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    auto field = [&](const char* name) {
        size_t at = status.find(name);
        return at == std::string::npos ? 0L : std::strtol(status.c_str() + at + std::strlen(name), nullptr, 10);
    };
    return {field("VmRSS:"), field("VmHWM:")};
}

class Soak {
public:
    explicit Soak(const Options& o) : options(o), random(o.seed) {}

    int run();

private:
    // Set-up.
    bool makeCompilation();
    bool shortenTrack(std::string& catalogue, const std::string& part, const std::string& file, int seconds);
    bool launch();

    // Input, with the soak's own picture of what the program is doing.
    void act();
    void clickDesign(float x, float y);
    void clickButton(const std::string& stem);
    void pressKey(const std::string& key);
    void trackChangingAction();
    void closeAboutIfOpen();
    void switchFullScreen();
    void resize();
    void queryWindowSize();
    std::pair<int, int> toWindow(float x, float y) const;

    // Watching: the watcher thread notes each track change with the capture's size at
    // that moment, and the resident memory once a second; the main loop takes screenshots.
    void watch();
    void sample();
    bool screenshotChanged();
    long captureBytes() const { return fileSize(capturePath); }
    uint64_t framesDrawn() const { return frameCounter ? *frameCounter : 0; }

    // The end.
    void finish();
    void checkSilences();
    void checkSanitizers();
    // One line per input in actions.txt: seconds since start, capture second, what.
    void note(const std::string& what) {
        const double age = std::chrono::duration<double>(Clock::now() - started).count();
        char line[160];
        std::snprintf(line, sizeof line, "%8.2f %8.2f %s%s\n", age, double(captureBytes()) / bytesPerSecond,
                      what.c_str(), playing ? "" : " (stopped)");
        actions += line;
    }
    void fail(const std::string& why) {
        failures.push_back(why);
        std::printf("soak: problem: %s\n", why.c_str());
        std::fflush(stdout);
    }

    Options options;
    std::mt19937 random;
    TempDir dir;
    XvfbSession xvfb;
    ProgramRun program;
    std::string capturePath, counterPath;
    volatile uint64_t* frameCounter = nullptr;
    std::vector<Button> buttons;
    std::vector<std::string> failures;
    std::string actions;

    Clock::time_point started;
    bool introShown = true, aboutOpen = false, fullScreen = false, playing = true;
    float volume = 1.0f;
    int windowWidth = 1280, windowHeight = 720;
    long stoppedAt = -1;
    std::vector<Allowance> allowances;
    int inputEvents = 0, resizes = 0, fullScreenSwitches = 0;

    // Written by the watcher under watchLock.
    std::mutex watchLock;
    std::atomic<bool> watching{false};
    std::thread watcher;
    pid_t programId = -1;
    int knownLoads = 0;
    std::vector<long> loadOffsets;
    long rssAtOneMinute = 0, peakAtOneMinute = 0, rssNow = 0, peakNow = 0;

    // Screenshots.
    Clock::time_point nextShot;
    std::string lastShot;
    int shots = 0, unchangedShots = 0;
};

bool Soak::shortenTrack(std::string& catalogue, const std::string& part, const std::string& file, int seconds) {
    const std::string folder = dir.file("compilations/velmora2/" + part);
    const std::string stem = "short-" + file.substr(0, file.find('.'));
    const std::string suffix = file.substr(file.find('.'));
    const std::string whole = shellQuote(folder + "/" + file), cut = shellQuote(folder + "/" + stem + ".wav");
    // The middle of the track, so the short version sounds from its first to its last
    // frame; it keeps its format (sox reads no Opus, opus-tools do).
    const std::string trim = " trim 8 " + std::to_string(seconds) + " 2>/dev/null";
    std::string shortName = stem + suffix, command;
    if (suffix == ".opus")
        command = "opusdec --quiet " + whole + " " + cut + " && sox " + cut + " " + cut + ".2.wav" + trim +
                  " && opusenc --quiet " + cut + ".2.wav " + shellQuote(folder + "/" + shortName) + " && rm " + cut +
                  " " + cut + ".2.wav";
    else if (suffix == ".mp3")
        command = "sox " + whole + " " + cut + trim + " && lame --quiet " + cut + " " +
                  shellQuote(folder + "/" + shortName) + " && rm " + cut;
    else
        command = "sox " + whole + " " + shellQuote(folder + "/" + shortName) + trim;
    if (runCommand(command + " >/dev/null 2>&1") != 0)
        return false;
    const std::string from = "<filename>" + file + "</filename>";
    size_t at = catalogue.find(from);
    if (at == std::string::npos)
        return false;
    catalogue.replace(at, from.size(), "<filename>" + shortName + "</filename>");
    size_t duration = catalogue.rfind("<duration>", at);
    size_t end = catalogue.find("</duration>", duration);
    if (duration == std::string::npos || end == std::string::npos)
        return false;
    catalogue.replace(duration + 10, end - duration - 10, std::to_string(seconds));
    return true;
}

// The demo compilation with its five sampled tracks cut to a few seconds each, so
// tracks end by themselves often; the modules stay whole.
bool Soak::makeCompilation() {
    const std::string demo = MUSICDISK_DEMO_DIR;
    if (!fileExists(demo + "/velmora2.xml")) {
        fail("no demo compilation in " + demo);
        return false;
    }
    if (runCommand("cp -r " + shellQuote(demo + "/.") + " " + shellQuote(dir.path())) != 0)
        return false;
    std::remove(dir.file("log.html").c_str());
    std::string catalogue = readFile(dir.file("velmora2.xml"));
    bool ok = shortenTrack(catalogue, "part1", "02-through-amber.ogg", 5) &&
              shortenTrack(catalogue, "part1", "03-neon-tide.mp3", 6) &&
              shortenTrack(catalogue, "part1", "05-night-ferry.wav", 4) &&
              shortenTrack(catalogue, "part2", "06-saltwater-radio.opus", 6) &&
              shortenTrack(catalogue, "part2", "07-small-hours.flac", 5);
    if (!ok) {
        fail("could not shorten the demo's tracks with sox");
        return false;
    }
    writeFile(dir.file("velmora2.xml"), catalogue);

    // Button places on the design canvas, with the sizes of their pictures.
    const struct {
        const char* stem;
        float left, bottom;
    } places[] = {{"play", 448, 904},   {"next", 523, 913}, {"prev", 381, 914},    {"stop", 421, 865},
                  {"shuffle", 421, 980}, {"exit", 15, 1030}, {"about", 51, 1035}, {"vol_up", 602, 928},
                  {"vol_down", 277, 928}};
    for (const auto& p : places) {
        SDL_Surface* image = IMG_Load(dir.file(std::string("data/buttons/") + p.stem + ".png").c_str());
        if (!image) {
            fail(std::string("cannot read the button picture ") + p.stem);
            return false;
        }
        buttons.push_back({p.stem, p.left, p.bottom, float(image->w), float(image->h)});
        SDL_FreeSurface(image);
    }
    return true;
}

bool Soak::launch() {
    capturePath = dir.file("audio.raw");
    counterPath = dir.file("frames.bin");
    int fd = open(counterPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0)
        return false;
    void* p = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return false;
    frameCounter = static_cast<volatile uint64_t*>(p);

    if (!xvfb.start()) {
        fail("Xvfb did not start");
        return false;
    }
    if (!program.start(dir.path(), {},
                       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capturePath,
                        "SDL_DISKAUDIODELAY=21", // 1024 frames at 48 kHz: real time
                        "MUSICDISK_FRAME_COUNTER=" + counterPath, "LD_PRELOAD=" SOAK_FRAME_COUNTER_LIBRARY})) {
        fail("the program did not start");
        return false;
    }
    started = Clock::now();
    if (program.waitForWindow(60s).empty()) {
        fail("no window: " + readFile(dir.file("stderr.txt")));
        return false;
    }
    return true;
}

std::pair<int, int> Soak::toWindow(float x, float y) const {
    int areaW = int(windowHeight * 1.7777778f), areaH = windowHeight;
    if (areaW > windowWidth) {
        areaW = windowWidth;
        areaH = int(windowWidth / 1.7777778f);
    }
    const int ox = (windowWidth - areaW) / 2, oy = (windowHeight - areaH) / 2;
    const float s = areaW / 1920.0f;
    return {ox + int(x * s), windowHeight - (oy + int(y * s))};
}

void Soak::queryWindowSize() {
    std::string out;
    runCommand("xdotool getwindowgeometry --shell " + program.window + " 2>/dev/null", &out);
    auto field = [&](const char* name, int& value) {
        size_t at = out.find(name);
        if (at != std::string::npos)
            value = std::atoi(out.c_str() + at + std::strlen(name));
    };
    field("WIDTH=", windowWidth);
    field("HEIGHT=", windowHeight);
}

void Soak::clickDesign(float x, float y) {
    auto [wx, wy] = toWindow(x, y);
    note("click " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    program.click(wx, wy);
    ++inputEvents;
    aboutOpen = false; // a click on an open panel only closes it
}

void Soak::clickButton(const std::string& stem) {
    note("button " + stem);
    for (const Button& b : buttons)
        if (b.stem == stem) {
            // Somewhere inside the middle half of the picture, not always its centre.
            std::uniform_real_distribution<float> u(0.25f, 0.75f);
            clickDesign(b.left + b.width * u(random), b.bottom + b.height * u(random));
            return;
        }
}

void Soak::pressKey(const std::string& key) {
    note("key " + key);
    program.key(key);
    ++inputEvents;
    aboutOpen = false; // any key on an open panel only closes it
}

// Play, next, previous, Return and the arrows: afterwards a track plays. The sound may
// pause while the new one loads and fades in.
void Soak::trackChangingAction() {
    const long at = captureBytes();
    allowances.push_back({at, at + long(graceSeconds * bytesPerSecond), "a track change"});
    if (!playing && stoppedAt >= 0)
        allowances.push_back({stoppedAt, at + long(graceSeconds * bytesPerSecond), "stopped"});
    playing = true;
    stoppedAt = -1;
}

void Soak::closeAboutIfOpen() {
    if (!aboutOpen)
        return;
    pressKey("space");
    std::this_thread::sleep_for(1200ms); // the panel's fade-out, during which input is ignored
}

void Soak::switchFullScreen() {
    closeAboutIfOpen();
    const int before = countOf(readFile(dir.file("log.html")), fullScreen ? "Window mode activated" : "Fullscreen mode activated");
    note("Left Alt + Return");
    program.keyDown("alt");
    program.key("Return");
    program.keyUp("alt");
    inputEvents += 1;
    ++fullScreenSwitches;
    const std::string expect = fullScreen ? "Window mode activated" : "Fullscreen mode activated";
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && countOf(readFile(dir.file("log.html")), expect) <= before)
        std::this_thread::sleep_for(100ms);
    if (countOf(readFile(dir.file("log.html")), expect) <= before)
        fail("no \"" + expect + "\" after Left Alt + Return");
    fullScreen = !fullScreen;
    std::this_thread::sleep_for(1000ms);
    queryWindowSize();
}

void Soak::resize() {
    static const std::pair<int, int> sizes[] = {{1280, 720}, {1000, 1000}, {1920, 1080}, {800, 450},
                                                {1600, 600}, {640, 900},   {1366, 768}};
    const auto size = sizes[random() % (sizeof sizes / sizeof sizes[0])];
    note("resize " + std::to_string(size.first) + "x" + std::to_string(size.second));
    program.resizeWindow(size.first, size.second);
    ++inputEvents;
    ++resizes;
    std::this_thread::sleep_for(700ms);
    queryWindowSize();
}

void Soak::act() {
    std::uniform_int_distribution<int> pick(0, 99);
    if (introShown) {
        // The intro plays over the first track; Escape skips it at a random moment, and
        // other input meanwhile must do no harm.
        const double age = std::chrono::duration<double>(Clock::now() - started).count();
        if (age > 3 && pick(random) < 12) {
            pressKey("Escape");
            introShown = false;
            std::this_thread::sleep_for(2500ms); // the white fade into the player screen
        } else if (pick(random) < 50) {
            pressKey(pick(random) < 50 ? "Right" : "Up");
            trackChangingAction(); // a track change is not expected, but allowed
            std::this_thread::sleep_for(400ms);
        } else {
            clickDesign(float(pick(random)) * 19, float(pick(random)) * 10);
            std::this_thread::sleep_for(400ms);
        }
        return;
    }

    const int roll = pick(random);
    const long now = captureBytes();
    if (fullScreen && roll < 20) {
        switchFullScreen(); // full screen lasts a few actions
        return;
    }
    if (roll < 12) {
        closeAboutIfOpen();
        clickButton(pick(random) < 50 ? "next" : "prev");
        trackChangingAction();
    } else if (roll < 18) {
        // A burst of next and previous, faster than the loads finish.
        closeAboutIfOpen();
        const int n = 3 + pick(random) % 6;
        for (int i = 0; i < n; ++i) {
            pressKey(pick(random) < 60 ? "Right" : "Left");
            trackChangingAction();
        }
    } else if (roll < 25) {
        closeAboutIfOpen();
        clickButton("play");
        trackChangingAction();
    } else if (roll < 28) {
        closeAboutIfOpen();
        clickButton("stop");
        if (playing)
            stoppedAt = now;
        playing = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + pick(random) * 20));
        if (pick(random) < 75) {
            clickButton("play"); // most listeners start again soon
            trackChangingAction();
        }
    } else if (roll < 36) {
        closeAboutIfOpen();
        // A row of the track list, then sometimes Return to play it.
        const int line = pick(random) % 16;
        clickDesign(185 + 40 + pick(random) * 2.5f, 435 + 516 - 32 * line - 16);
        if (pick(random) < 50) {
            std::this_thread::sleep_for(150ms);
            pressKey("Return");
            trackChangingAction();
        }
    } else if (roll < 44) {
        closeAboutIfOpen();
        pressKey(pick(random) < 50 ? "Up" : "Down");
    } else if (roll < 50) {
        // Empty space on the canvas (upper right, away from every button and the list).
        clickDesign(1100 + pick(random) * 7, 300 + pick(random) * 5);
    } else if (roll < 56) {
        if (aboutOpen) {
            pressKey("F1"); // closes it
        } else {
            if (pick(random) < 50)
                pressKey("F1");
            else
                clickButton("about");
            aboutOpen = true;
        }
        std::this_thread::sleep_for(1200ms);
    } else if (roll < 60) {
        pressKey("Escape"); // nothing on the player screen; closes an open panel
        std::this_thread::sleep_for(300ms);
    } else if (roll < 66) {
        closeAboutIfOpen();
        clickButton("shuffle");
    } else if (roll < 72) {
        closeAboutIfOpen();
        // The volume stays audible: silence from a muted player is not a fault.
        if (volume > 0.6f && pick(random) < 50) {
            clickButton("vol_down");
            volume -= 0.05f;
        } else {
            clickButton("vol_up");
            volume = std::min(1.0f, volume + 0.05f);
        }
    } else if (roll < 80) {
        resize();
    } else if (roll < 83) {
        if (!fullScreen)
            switchFullScreen();
    } else if (roll < 90) {
        // A quiet spell: a listener listening, while short tracks end by themselves.
        note("listen");
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 + pick(random) * 50));
    } else {
        // The pointer wanders over the buttons, which show their hover faces.
        auto [x, y] = toWindow(float(200 + pick(random) * 5), float(850 + pick(random) * 2));
        program.moveMouse(x, y);
        ++inputEvents;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + pick(random) * 2));
}

bool Soak::screenshotChanged() {
    const std::string path = dir.file("shot-" + std::to_string(shots % 2) + ".png");
    if (runCommand("import -window root " + shellQuote(path) + " 2>/dev/null") != 0)
        return true; // no picture to compare: not counted either way
    ++shots;
    std::string pixels;
    if (SDL_Surface* image = IMG_Load(path.c_str())) {
        SDL_LockSurface(image);
        const char* bytes = static_cast<const char*>(image->pixels);
        pixels.assign(bytes, bytes + size_t(image->pitch) * image->h);
        SDL_UnlockSurface(image);
        SDL_FreeSurface(image);
    }
    const bool changed = pixels.empty() || pixels != lastShot;
    lastShot = pixels;
    if (options.keep.size())
        runCommand("cp " + shellQuote(path) + " " + shellQuote(options.keep + "/shot-" + std::to_string(shots) + ".png"));
    return changed;
}

void Soak::watch() {
    auto nextMemory = Clock::now();
    while (watching) {
        const long at = captureBytes();
        const int loads = countOf(readFile(dir.file("log.html")), "successfully loaded!");
        const auto now = Clock::now();
        std::lock_guard<std::mutex> guard(watchLock);
        for (; knownLoads < loads; ++knownLoads)
            loadOffsets.push_back(at);
        if (now >= nextMemory) {
            nextMemory = now + 1s;
            auto [rss, peak] = residentKb(programId);
            if (rss > 0) {
                rssNow = rss;
                peakNow = peak;
                if (now - started < 60s) {
                    rssAtOneMinute = rss;
                    peakAtOneMinute = peak;
                }
            }
        }
        std::this_thread::sleep_for(100ms);
    }
}

void Soak::sample() {
    const auto now = Clock::now();
    const double age = std::chrono::duration<double>(now - started).count();
    if (now >= nextShot) {
        nextShot = now + 4s;
        if (screenshotChanged()) {
            unchangedShots = 0;
        } else if (++unchangedShots >= 2) {
            fail("the picture did not change for 8 s at " + std::to_string(int(age)) + " s");
            unchangedShots = 0;
        }
    }
}

void Soak::finish() {
    closeAboutIfOpen();
    if (fullScreen)
        switchFullScreen();
    queryWindowSize();
    const long at = captureBytes();
    allowances.push_back({at, std::numeric_limits<long>::max(), "the exit fade"});
    const uint64_t frames = framesDrawn();
    clickButton("exit");
    if (!program.waitForExit(60s)) {
        fail("the program did not end within 60 s of its exit button");
        program.kill();
        program.waitForExit(10s);
    } else if (program.exitStatus() != 0) {
        fail("exit status " + std::to_string(program.exitStatus()));
    }
    const std::string log = readFile(dir.file("log.html"));
    if (log.find("LOG ENDED") == std::string::npos)
        fail("the log has no footer");

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("soak: %.0f s, seed %u\n", seconds, options.seed);
    std::printf("soak: input events sent %d (resizes %d, full-screen switches %d)\n", inputEvents, resizes,
                fullScreenSwitches);
    std::printf("soak: track changes %d (\"successfully loaded!\" entries)\n", countOf(log, "successfully loaded!"));
    std::printf("soak: frames drawn %" PRIu64 " (%.1f per second)\n", frames, frames / seconds);
    std::printf("soak: screenshots %d\n", shots);
    std::printf("soak: resident memory at 1 min %ld kB (peak %ld kB), at the end %ld kB (peak %ld kB)\n",
                rssAtOneMinute, peakAtOneMinute, rssNow, peakNow);
    if (frames == 0)
        fail("no frames counted");
    if (countOf(log, "successfully loaded!") < 2)
        fail("fewer than two tracks were loaded");

    // Resident memory after the first minute: no growth beyond noise (a tenth, and at
    // least 24 MB for the allocator's and Mesa's caches).
    if (seconds > 90 && peakAtOneMinute > 0) {
        const long allowed = peakAtOneMinute + std::max(peakAtOneMinute / 10, 24L * 1024);
        if (peakNow > allowed)
            fail("peak resident memory grew from " + std::to_string(peakAtOneMinute) + " kB at 1 min to " +
                 std::to_string(peakNow) + " kB");
    }
    checkSilences();
    checkSanitizers();
}

// Runs of silence in the capture longer than the crossfade, not counting the parts of
// them where silence is expected: after the soak stopped the music (until a track plays
// again), while a track changes (its load and fade-in), a track's own quiet ending
// before the next one is logged, before the first track, and the exit fade.
void Soak::checkSilences() {
    const std::string data = readFile(capturePath);
    const int16_t* s = reinterpret_cast<const int16_t*>(data.data());
    const long frames = long(data.size() / 4);
    std::printf("soak: sound captured %.1f s\n", double(frames) / sampleRate);

    std::vector<Allowance> spans = allowances;
    if (!playing && stoppedAt >= 0)
        spans.push_back({stoppedAt, std::numeric_limits<long>::max(), "stopped"});
    spans.push_back({0, (loadOffsets.empty() ? std::numeric_limits<long>::max() : loadOffsets.front()) + bytesPerSecond,
                     "before the first track"});
    for (long load : loadOffsets)
        spans.push_back({load - long(2.5 * bytesPerSecond), load + bytesPerSecond,
                         "a track's quiet ending, then the next track"});

    int unexplained = 0, silences = 0;
    long runStart = -1;
    for (long i = 0; i <= frames; ++i) {
        const bool quiet = i < frames && std::abs(s[2 * i]) <= 3 && std::abs(s[2 * i + 1]) <= 3;
        if (quiet) {
            if (runStart < 0)
                runStart = i;
            continue;
        }
        if (runStart < 0)
            continue;
        const long from = runStart * 4, to = i * 4;
        runStart = -1;
        if (to - from <= long(crossfadeSeconds * bytesPerSecond))
            continue;
        ++silences;
        // The bytes of the run outside every span, and the span that covers most of it.
        std::vector<std::pair<long, long>> covered;
        const Allowance* best = nullptr;
        long bestOverlap = 0;
        for (const Allowance& a : spans) {
            const long lo = std::max(from, a.from), hi = std::min(to, a.to);
            if (hi <= lo)
                continue;
            covered.push_back({lo, hi});
            if (hi - lo > bestOverlap) {
                bestOverlap = hi - lo;
                best = &a;
            }
        }
        std::sort(covered.begin(), covered.end());
        long coveredBytes = 0, reach = from;
        for (auto [lo, hi] : covered) {
            lo = std::max(lo, reach);
            if (hi > lo) {
                coveredBytes += hi - lo;
                reach = hi;
            }
        }
        const long uncovered = (to - from) - coveredBytes;
        const std::string what = "silence of " + std::to_string((to - from) * 1000 / bytesPerSecond) + " ms at " +
                                 std::to_string(double(from) / bytesPerSecond) + " s of the capture";
        if (uncovered <= long(crossfadeSeconds * bytesPerSecond)) {
            std::printf("soak: %s: %s\n", what.c_str(), best ? best->why.c_str() : "");
        } else if (unexplained++ < 5) {
            fail(what + " while playing (" + std::to_string(uncovered * 1000 / bytesPerSecond) +
                 " ms of it unexplained)");
        }
    }
    std::printf("soak: silences longer than the crossfade %d, of them unexplained %d\n", silences, unexplained);
}

void Soak::checkSanitizers() {
    int reports = 0;
    for (const char* file : {"stdout.txt", "stderr.txt"}) {
        const std::string text = readFile(dir.file(file));
        for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                 "WARNING: ThreadSanitizer", "AddressSanitizer:DEADLYSIGNAL"})
            reports += countOf(text, mark);
    }
    std::printf("soak: sanitizer reports %d\n", reports);
    if (reports > 0)
        fail(std::to_string(reports) + " sanitizer reports (see stderr.txt)");
}

int Soak::run() {
    if (!makeCompilation() || !launch())
        return 1;
    nextShot = Clock::now() + 2s;
    programId = program.processId();
    watching = true;
    watcher = std::thread(&Soak::watch, this);
    // The first minute sees the largest window and a full-screen switch, so the memory
    // of the first minute is the memory of every window size.
    bool sizedUp = false;
    const auto end = started + std::chrono::milliseconds(long(options.minutes * 60000));
    while (Clock::now() < end) {
        if (!program.running()) {
            fail("the program ended by itself with status " + std::to_string(program.exitStatus()));
            break;
        }
        if (!sizedUp && !introShown && Clock::now() > started + 30s) {
            sizedUp = true;
            program.resizeWindow(1920, 1080);
            ++inputEvents;
            std::this_thread::sleep_for(1000ms);
            switchFullScreen();
            std::this_thread::sleep_for(1500ms);
            switchFullScreen();
        }
        act();
        sample();
    }
    watching = false;
    if (watcher.joinable())
        watcher.join();
    if (program.running())
        finish();
    writeFile(dir.file("actions.txt"), actions);
    if (!options.keep.empty())
        runCommand("cp " + shellQuote(dir.file("actions.txt")) + " " + shellQuote(dir.file("log.html")) + " " + shellQuote(dir.file("stderr.txt")) + " " +
                   shellQuote(dir.file("stdout.txt")) + " " + shellQuote(options.keep) + " 2>/dev/null");
    if (failures.empty()) {
        std::printf("soak: passed\n");
        return 0;
    }
    std::printf("soak: FAILED (%zu problems; run folder kept: %s)\n", failures.size(), dir.path().c_str());
    setenv("MUSICDISK_KEEP_TEST_DIRS", "1", 1);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    options.seed = static_cast<unsigned>(std::time(nullptr));
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--minutes")
            options.minutes = std::atof(value.c_str());
        else if (name == "--seed")
            options.seed = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (name == "--keep")
            options.keep = value;
        else {
            std::fprintf(stderr, "usage: soak [--minutes M] [--seed N] [--keep DIR]\n");
            return 2;
        }
    }
    if (!options.keep.empty())
        makeDirs(options.keep);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Soak soak(options);
    return soak.run();
}
