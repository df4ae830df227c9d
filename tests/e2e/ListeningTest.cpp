// Pause, resume and seek as a listener uses them, heard in the captured sound: the first
// track of the demo compilation (a module) is rendered once more with libopenmpt, and
// every stretch of the capture is found in that render, so the test knows which place
// of the track was heard when.
#include "e2e/MusicDiskSession.h"

#include <libopenmpt/libopenmpt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double sampleUnit = 1.0 / 32767.0;

size_t framesOf(double seconds) { return size_t(seconds * sampleRate + 0.5); }

// The capture's left side, -1..1.
std::vector<float> captureLeft(const std::string& raw) {
    std::string data = readFile(raw);
    const int16_t* samples = reinterpret_cast<const int16_t*>(data.data());
    std::vector<float> left(data.size() / 4);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = float(samples[i * 2] * sampleUnit);
    return left;
}

// A module's left side as the program plays it: libopenmpt at the output rate, once;
// *lengthMs is the length the program reports for it.
std::vector<float> renderModuleLeft(const std::string& path, double* lengthMs) {
    std::string bytes = readFile(path);
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<float> left;
    if (!module)
        return left;
    *lengthMs = std::floor(openmpt_module_get_duration_seconds(module) * 1000.0 + 0.5);
    openmpt_module_set_repeat_count(module, 0);
    std::vector<float> block(2 * 4096);
    size_t got;
    while ((got = openmpt_module_read_interleaved_float_stereo(module, sampleRate, 4096, block.data())) > 0)
        for (size_t i = 0; i < got; ++i)
            left.push_back(block[i * 2]);
    openmpt_module_destroy(module);
    return left;
}

// Where in reference the capture's frames from..from + count were heard: the first place
// at or after searchFrom where every one matches within the 16-bit output's rounding; -1
// when none does. A module repeats its patterns, so the same sound can lie at several
// places: the search starts from where the track is expected to be.
long placeInTrack(const std::vector<float>& reference, const std::vector<float>& capture, size_t from, size_t count,
                  size_t searchFrom = 0) {
    if (from + count > capture.size() || count > reference.size())
        return -1;
    const float tolerance = float(2.5 * sampleUnit);
    for (size_t at = searchFrom; at + count <= reference.size(); ++at) {
        size_t i = 0;
        while (i < count && std::fabs(reference[at + i] - capture[from + i]) <= tolerance)
            ++i;
        if (i == count)
            return long(at);
    }
    return -1;
}

// A frame of the track a little before `frames` into it (never below 0).
size_t aLittleBefore(double frames) { return frames > 24000.0 ? size_t(frames - 24000.0) : 0; }

// Stretches of digital silence at least minFrames long, as [start, end) frames.
std::vector<std::pair<size_t, size_t>> silences(const std::vector<float>& samples, size_t from, size_t minFrames) {
    std::vector<std::pair<size_t, size_t>> found;
    size_t start = from;
    for (size_t i = from; i <= samples.size(); ++i) {
        if (i < samples.size() && samples[i] == 0.0f)
            continue;
        if (i - start >= minFrames)
            found.push_back({start, i});
        start = i + 1;
    }
    return found;
}

struct ListeningTest : MusicDiskTest {
    const std::string firstTrack = std::string(MUSICDISK_DEMO_DIR) + "/compilations/velmora2/part1/01-glass-harbour.mod";
    const float tolerance = float(2.5 * sampleUnit);

    double lengthMs = 0.0; // of the first track

    size_t captureFrames() { return readFile(capture()).size() / 4; }

    // Polls the captured sound until check holds for it; false after the timeout. The
    // capture is the program's own clock: waiting on it asks nothing of the machine's speed.
    bool waitForCapture(const std::function<bool(const std::vector<float>&)>& check,
                        std::chrono::milliseconds timeout = 20s) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (check(captureLeft(capture())))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool waitForFrames(size_t frames) {
        return waitForCapture([&](const std::vector<float>& c) { return c.size() >= frames; });
    }

    // Starts the player on its first track and returns the track as the program renders
    // it, once a second of it has been heard.
    std::vector<float> playFirstTrack(const std::vector<std::string>& args = {"-skipintro"}) {
        launch(args);
        EXPECT_TRUE(waitUntilDrawn());
        clickButton("play");
        EXPECT_TRUE(waitForLoads(1));
        EXPECT_NE(lastLoaded().find("part1/01-"), std::string::npos) << lastLoaded();
        std::vector<float> reference = renderModuleLeft(firstTrack, &lengthMs);
        EXPECT_GT(reference.size(), framesOf(40.0));
        size_t firstSound = 0;
        EXPECT_TRUE(waitForCapture([&](const std::vector<float>& c) {
            firstSound = size_t(std::find_if(c.begin(), c.end(), [](float v) { return v != 0.0f; }) - c.begin());
            return firstSound < c.size();
        }));
        EXPECT_TRUE(waitForFrames(firstSound + framesOf(1.5))); // past the 200 ms fade-in
        return reference;
    }

    // The first frame from `from` on where the capture leaves the track for another place,
    // the track being at `then` in the reference at `from`; near capture.size() while it
    // still follows it. A gap in the output (a buffer mixed late on a busy machine) is not
    // leaving: after it the track goes on from about where it was.
    size_t leavesTrack(const std::vector<float>& reference, const std::vector<float>& capture, size_t from,
                       size_t then) {
        const size_t excerpt = framesOf(0.050);
        size_t at = from, place = then;
        for (;;) {
            while (at < capture.size() && place < reference.size() &&
                   std::fabs(capture[at] - reference[place]) <= tolerance) {
                ++at;
                ++place;
            }
            size_t look = at;
            while (look < capture.size() && capture[look] == 0.0f)
                ++look;
            look += framesOf(0.010);
            if (look + excerpt > capture.size())
                return at; // too soon to tell
            const long again = placeInTrack(reference, capture, look, excerpt, place);
            if (again < 0 || size_t(again) > place + framesOf(0.3))
                return at;
            at = look;
            place = size_t(again);
        }
    }
};

// What a pause did to the capture: sent after frame `sentAt`, resumed after `resumedAt`.
struct PauseHeard {
    const char* how;
    size_t sentAt = 0, resumedAt = 0;
};

} // namespace

TEST_F(ListeningTest, PauseByKeyAndByButtonIsASilenceAfterWhichTheTrackGoesOnWhereItStopped) {
    const std::vector<float> reference = playFirstTrack();
    const size_t minSilence = framesOf(0.3), held = framesOf(1.5);
    // Space pauses and resumes; then the pause button (in the play button's place while a
    // track plays) pauses and the play button resumes. Each pause lasts 1.5 s of sound.
    PauseHeard pauses[2] = {{"by Space"}, {"by the buttons"}};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(pauses[k].how);
        pauses[k].sentAt = captureFrames();
        if (k == 0)
            program.key("space");
        else
            clickButton("pause");
        size_t silenceStart = 0;
        ASSERT_TRUE(waitForCapture([&](const std::vector<float>& c) {
            const auto found = silences(c, pauses[k].sentAt, minSilence);
            if (!found.empty())
                silenceStart = found.front().first;
            return !found.empty();
        })) << "the pause is never heard";
        ASSERT_TRUE(waitForFrames(silenceStart + held));
        pauses[k].resumedAt = captureFrames();
        if (k == 0)
            program.key("space");
        else
            clickButton("play");
        // Half a second of music after the resume.
        ASSERT_TRUE(waitForCapture([&](const std::vector<float>& c) {
            for (size_t i = pauses[k].resumedAt; i < c.size(); ++i)
                if (c[i] != 0.0f)
                    return c.size() >= i + framesOf(0.5);
            return false;
        })) << "the music never comes back";
    }
    EXPECT_EQ(loads(), 1) << "resuming loaded the track again";

    const std::vector<float> capture = captureLeft(this->capture());
    const size_t firstSound = size_t(std::find_if(capture.begin(), capture.end(), [](float v) { return v != 0.0f; }) -
                                     capture.begin());
    const auto stretches = silences(capture, firstSound, minSilence);
    ASSERT_EQ(stretches.size(), 2u) << "two pauses, and no other silence";
    size_t expected = aLittleBefore(double(stretches[0].first - firstSound)); // the track started at the first sound
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(pauses[k].how);
        const auto [start, end] = stretches[size_t(k)];
        // The silence begins after the pause was asked for and lasts until after the
        // resume was: as long as the listener paused.
        EXPECT_GE(start, pauses[k].sentAt);
        EXPECT_GE(end, pauses[k].resumedAt);
        EXPECT_GE(end - start, held);
        // 50 ms heard shortly before the pause's 5 ms fade, and 50 ms shortly after the
        // resume's: the second follows the first in the track as it would without the
        // pause, 10 ms on each side of the silence (the fades included) between them.
        const size_t margin = framesOf(0.010), excerpt = framesOf(0.050);
        const long before = placeInTrack(reference, capture, start - margin - excerpt, excerpt, expected);
        ASSERT_GE(before, 0) << "the music before the pause is the track";
        const long after = placeInTrack(reference, capture, end + margin, excerpt, size_t(before) + excerpt);
        ASSERT_GE(after, 0) << "the music after the pause is the track";
        expected = size_t(after);
        const double gapMs = double(after - (before + long(excerpt))) * 1000.0 / sampleRate;
        EXPECT_NEAR(gapMs, 20.0, 3.0) << "the track goes on where it stopped";
    }
    exitThroughButton();
}

TEST_F(ListeningTest, AClickOnTheProgressBarIsHeardAtItsPlaceInTheTrack) {
    const std::vector<float> reference = playFirstTrack();
    // The bar runs from x 552 to 842 in the design space, y 370 to 420; a click at a
    // window pixel lands at that pixel's design point, as the program computes it.
    const auto [x, y] = toWindow(552 + 290 * 0.6f, 395);
    const float scale = windowHeight / 1080.0f; // the 1280 x 720 window's drawing area fills it
    const double fraction = (x / scale - 552.0) / 290.0;
    const double targetMs = std::floor(fraction * lengthMs);
    const size_t excerpt = framesOf(0.050);
    // Where the track was shortly before the click.
    const std::vector<float> heard = captureLeft(capture());
    const size_t firstSound =
        size_t(std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0.0f; }) - heard.begin());
    const size_t probe = heard.size() - framesOf(0.1);
    const long then = placeInTrack(reference, heard, probe - excerpt, excerpt, aLittleBefore(double(probe - excerpt - firstSound)));
    ASSERT_GE(then, 0);
    const size_t thenEnd = size_t(then) + excerpt;
    program.click(x, y);

    // Follow the track from there until the capture leaves it, and find where it went on
    // after the 5 ms in which the old place fades out and the new one in.
    size_t jump = 0;
    ASSERT_TRUE(waitForCapture([&](const std::vector<float>& c) {
        jump = leavesTrack(reference, c, probe, thenEnd);
        return jump + framesOf(0.010) + excerpt <= c.size();
    })) << "the track never left its place";
    // A sanitized or starved program can leave a short gap of silence where the new place
    // is not decoded yet: the new place is then heard from the gap's end.
    ASSERT_TRUE(waitForFrames(jump + framesOf(0.3)));
    const std::vector<float> capture = captureLeft(this->capture());
    for (size_t i = jump; i < jump + framesOf(0.2);) {
        size_t j = i;
        while (j < capture.size() && capture[j] == 0.0f)
            ++j;
        if (j - i >= framesOf(0.002))
            jump = j;
        i = j + 1;
    }
    const long now =
        placeInTrack(reference, capture, jump + framesOf(0.010), excerpt, aLittleBefore(targetMs * sampleRate / 1000.0));
    ASSERT_GE(now, 0) << "what follows the click is the track";
    EXPECT_NEAR(now * 1000.0 / sampleRate - 10.0, targetMs, 2.0) << "heard at the place clicked";

    // A drag from a fifth of the bar to four fifths: once let go, the track plays on from
    // the place where the drag ended, which it can have passed by no more than the sound
    // heard since the press.
    const auto [fromX, fromY] = toWindow(552 + 290 * 0.2f, 395);
    const auto [toX, toY] = toWindow(552 + 290 * 0.8f, 395);
    const double dragEndMs = std::floor((toX / scale - 552.0) / 290.0 * lengthMs);
    program.moveMouse(fromX, fromY);
    const size_t pressedAt = captureFrames();
    program.mouseDown();
    for (int step = 1; step <= 6; ++step)
        program.moveMouse(fromX + (toX - fromX) * step / 6, fromY);
    program.mouseUp();
    const size_t releasedAt = captureFrames();
    ASSERT_TRUE(waitForFrames(releasedAt + framesOf(1.0)));
    const std::vector<float> dragged = captureLeft(this->capture());
    const long last = placeInTrack(reference, dragged, dragged.size() - excerpt, excerpt,
                                   aLittleBefore(dragEndMs * sampleRate / 1000.0));
    ASSERT_GE(last, 0) << "what follows the drag is the track";
    const double lastMs = (last + long(excerpt)) * 1000.0 / sampleRate;
    EXPECT_GE(lastMs, dragEndMs) << "the drag did not reach its end";
    EXPECT_LE(lastMs, dragEndMs + (dragged.size() - pressedAt) * 1000.0 / sampleRate + 1.0);
    exitThroughButton();
}

TEST_F(ListeningTest, TheWaitingScreenTakesOnlySpaceAndTheSpaceThatEndsItDoesNotPause) {
    launch({"-pause", "-skipintro"});
    ASSERT_TRUE(waitForText(dir.file("log.html"), " --- Application started ---"));
    // Every key the player screen answers, and a click on the play button's place: on
    // the player screen, the Downs and the Return would start the third entry, and the
    // Space after them the first one again.
    for (const char* key : {"Down", "Down", "Return", "Right", "Left", "Up", "shift+Right"})
        program.key(key);
    clickButton("play");
    program.key("space");
    ASSERT_TRUE(waitForLoads(1));
    const std::string text = log();
    EXPECT_LT(text.find("key 'space' pressed."), text.find("successfully loaded!"))
        << "the music started before the Space";
    EXPECT_NE(lastLoaded().find("part1/01-"), std::string::npos) << "a key moved the selection: " << lastLoaded();
    EXPECT_GT(brightnessUntil("started", [](double b) { return b > 0.05; }, 30s), 0.05);

    // The music plays on: that Space did not pause it.
    size_t firstSound = 0;
    ASSERT_TRUE(waitForCapture([&](const std::vector<float>& c) {
        firstSound = size_t(std::find_if(c.begin(), c.end(), [](float v) { return v != 0.0f; }) - c.begin());
        return firstSound < c.size();
    }));
    ASSERT_TRUE(waitForFrames(firstSound + framesOf(2.0)));
    const std::vector<float> heard = captureLeft(capture());
    EXPECT_TRUE(silences(heard, firstSound, framesOf(0.3)).empty()) << "the Space that started the music paused it";
    EXPECT_EQ(loads(), 1) << "a key on the waiting screen asked for a track";
    // From now on Space pauses.
    const size_t sentAt = heard.size();
    program.key("space");
    EXPECT_TRUE(waitForCapture(
        [&](const std::vector<float>& c) { return !silences(c, sentAt, framesOf(0.5)).empty(); }));
    exitThroughButton();
}
