/*
 * Builds the bytes of small MOD and XM modules for tests. Each maker fills a demo::TrackerModule
 * with one sine sample from sineSample and a single pattern, then hands it to modBytes or xmBytes.
 * The frequency helpers work from the same constants, so a test can compare the rendered audio
 * with the pitch it expects.
 */
#include "support/ToneModules.h"

#include "ModuleWriter.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

namespace {

// One cycle of a sine at 100 of 127, then the tone's extra data; the cycle loops.
demo::TrackerSample sineSample(const ModuleTone& tone) {
    demo::TrackerSample sample;
    sample.name = "sine";
    // Point i is round(100 sin(2πi / cycleSamples)); with 32 points, point 8 is 100 and point 24
    // is -100.
    for (int i = 0; i < tone.cycleSamples; ++i)
        sample.points.push_back(int16_t(std::lround(100.0 * std::sin(2.0 * M_PI * i / tone.cycleSamples))));
    sample.loopLength = tone.cycleSamples;
    // The extra data goes after the looped cycle, so loopLength stays cycleSamples whatever its
    // size.
    sample.points.insert(sample.points.end(), tone.extraData.begin(), tone.extraData.end());
    return sample;
}

// A fourth apart, from C-2: C-2, F-2, A#2, D#3, G#3 as ProTracker periods.
const int stepPeriods[5] = {428, 320, 240, 180, 135};
constexpr int stepRows = 8;

} // namespace

// Both branches divide by the 32-point cycle of the default sample. Step 1 gives MOD 7093789.2 /
// 640 / 32 = 346 Hz and XM 8363 × 2^(5/12) / 32 = 349 Hz. In the MOD branch, step indexes
// stepPeriods, so it must be 0..4.
double moduleStepFrequency(bool xm, int step) {
    if (xm)
        return 8363.0 * std::pow(2.0, 5.0 * step / 12.0) / 32.0;
    return 7093789.2 / (stepPeriods[step] * 2) / 32.0;
}

std::string makeModSteps(int steps) {
    demo::TrackerModule module;
    module.title = "steps";
    module.order = {0};
    module.samples = {sineSample(ModuleTone())};
    demo::TrackerPattern pattern;
    // The pattern has 64 rows of 4 channels, and row r, channel c is cell r * 4 + c; step k's note
    // sits on channel 0 of row k * 8.
    pattern.cells.resize(64 * 4);
    for (int k = 0; k < steps; ++k) {
        pattern.cells[size_t(k * stepRows * 4)].instrument = 1;
        pattern.cells[size_t(k * stepRows * 4)].period = stepPeriods[k];
    }
    if (steps * stepRows < 64)
        pattern.cells[size_t((steps * stepRows - 1) * 4 + 1)].effect = 0x0d; // the song ends after this row
    module.patterns = {pattern};
    return demo::modBytes(module);
}

std::string makeXmSteps(int steps) {
    demo::TrackerModule module;
    module.title = "steps";
    module.trackerName = "musicdisk tests";
    module.channels = 2;
    module.order = {0};
    module.samples = {sineSample(ModuleTone())};
    demo::TrackerPattern pattern;
    // The pattern is exactly as long as the steps, so the song ends with it and needs no break.
    pattern.rows = steps * stepRows;
    pattern.cells.resize(size_t(pattern.rows * 2));
    for (int k = 0; k < steps; ++k) {
        pattern.cells[size_t(k * stepRows * 2)].instrument = 1;
        // Note 49 is C-4, and each step adds 5 semitones.
        pattern.cells[size_t(k * stepRows * 2)].note = 49 + 5 * k;
    }
    module.patterns = {pattern};
    return demo::xmBytes(module);
}

double modToneFrequency(const ModuleTone& tone) { return 7093789.2 / (428 * 2) / tone.cycleSamples; }
double xmToneFrequency(const ModuleTone& tone) { return 8363.0 / tone.cycleSamples; }

std::string makeModModule(const ModuleTone& tone) {
    demo::TrackerModule module;
    module.title = "test module";
    module.order = {0};
    module.samples = {sineSample(tone)};
    demo::TrackerPattern pattern;
    pattern.cells.resize(64 * 4);
    pattern.cells[0].instrument = 1;
    pattern.cells[0].period = 428; // C-2
    if (tone.rows < 64)
        pattern.cells[size_t((tone.rows - 1) * 4 + 1)].effect = 0x0d; // pattern break: the song ends after this row
    module.patterns = {pattern};
    return demo::modBytes(module);
}

std::string makeXmModule(const ModuleTone& tone) {
    static const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
    demo::TrackerModule module;
    module.title = "test module";
    module.trackerName = "musicdisk tests";
    // One voice gives 2 channels and three voices give 4; the padding channel stays empty.
    module.channels = std::max(2, tone.voices + (tone.voices % 2)); // XM wants an even count
    module.order.assign(size_t(tone.orders), 0);
    module.samples = {sineSample(tone)};
    demo::TrackerPattern pattern;
    pattern.rows = tone.rows;
    pattern.cells.resize(size_t(tone.rows * module.channels));
    for (int row = 0; row < tone.rows; ++row)
        for (int channel = 0; channel < module.channels; ++channel) {
            demo::TrackerCell& cell = pattern.cells[size_t(row * module.channels + channel)];
            if (row == 0 && channel == 0)
                cell.note = 49; // C-4
            else if (channel > 0 && channel < tone.voices && row % 4 == 0)
                cell.note = 37 + scale[(row / 4 + channel * 2) % 7] + 12 * (channel % 3);
            if (cell.note)
                cell.instrument = 1;
        }
    module.patterns = {pattern};
    return demo::xmBytes(module);
}

} // namespace testing_support
