/*
 * Turns a Song into audio and makes the samples the module writers need. A Voice plays one note on
 * one channel, built from band-limited oscillators, noise and a two-pole low-pass, with envelopes
 * and sweeps refreshed every 16 samples. renderSong walks the rows, starting or releasing each
 * channel's Voice, mixes the voices with fixed gains and pans into a ping-pong delay, then
 * normalises the result and fades its end. bakeOneShot runs one Voice alone at a chosen rate,
 * bakeCycle builds a single looped cycle additively, and writeWav stores a Render as 16-bit PCM.
 * Every Noise starts from the same seed, so renders come out the same each time.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace demo {

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 2.0f * pi;

// Equal temperament with note 69 at 440 Hz, so note 60 gives about 261.6 Hz.
float midiFrequency(int note) { return 440.0f * std::pow(2.0f, (note - 69) / 12.0f); }

// Fixed linear congruential noise in -1..1.
struct Noise {
    uint32_t state = 22222;
    float next() {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state, 0..16777215, divided by 2^23 give 0..just under 2;
        // subtracting 1 centres that on zero.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// Band-limited step correction for the sawtooth and pulse oscillators.
float polyBlep(float t, float dt) {
    // t is the phase in 0..1 and dt the phase step per sample; only the sample just after and just
    // before the wrap get a polynomial correction, which smooths the jump there.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

float saw(float phase, float dt) { return 2.0f * phase - 1.0f - polyBlep(phase, dt); }

float pulse(float phase, float dt, float width) {
    // Shifts the phase so the falling edge at width lands on the wrap, letting the same correction
    // smooth it; with width 0.5 and phase 0.5, p2 is 1.0 and floors to 0.
    float p2 = phase + 1.0f - width;
    p2 -= std::floor(p2);
    return (phase < width ? 1.0f : -1.0f) + polyBlep(phase, dt) - polyBlep(p2, dt);
}

// One playing note on one channel. Envelopes, filter sweeps and vibrato change at a
// control rate of one update per 16 samples (0.36 ms at 44.1 kHz); the amplitude is
// interpolated in between, so the steps are not heard.
struct Voice {
    static constexpr int controlPeriod = 16;

    int instrument = NoInstrument;
    float frequency = 0.0f;
    float volume = 0.0f;      // 0..1
    float age = 0.0f;         // seconds since the note started
    float releasedAt = -1.0f; // age at note-off, or -1 while held
    // Oscillator phases: Bass uses two, Lead three and Pluck two; drums use drumPhase or noise
    // instead.
    float phase[3] = {0, 0, 0};
    // Two cascaded one-pole stages sharing filterK make the two-pole low-pass.
    float low1 = 0.0f, low2 = 0.0f; // filter state
    // The previous noise value, subtracted from the next to tilt snare and hat noise towards the
    // highs.
    float lastNoise = 0.0f;
    float drumPhase = 0.0f;
    bool active = false;
    // Control values, refreshed every controlPeriod samples.
    int countdown = 0;
    float amp = 0.0f, ampStep = 0.0f; // main amplitude and its per-sample change
    float amp2 = 0.0f, amp2Step = 0.0f; // second part of a drum
    float filterK = 1.0f;
    float pitch = 1.0f;       // frequency factor: vibrato, or the kick's sweep in Hz

    void start(int inst, int note, float vol) {
        instrument = inst;
        frequency = midiFrequency(note);
        volume = vol;
        age = 0.0f;
        releasedAt = -1.0f;
        drumPhase = 0.0f;
        active = true;
        // Zero forces control() on the first sample, so pitch and filterK are set for this note
        // before any output.
        countdown = 0;
        amp = amp2 = 0.0f;
        if (inst == Kick || inst == Snare || inst == Hat || inst == Pluck) {
            // Percussive sounds start at full level; the rest rise through their attack.
            amp = levelAt(0.0f);
            amp2 = secondLevelAt(0.0f);
        }
    }

    // Amplitude envelope: attack, decay to sustain, release after note-off.
    float envelope(float a, float attack, float decay, float sustain, float releaseTime) const {
        // Freezing time at the release makes the level hold what it had at note-off; after that it
        // only fades linearly over releaseTime.
        float held = releasedAt >= 0.0f ? std::min(a, releasedAt) : a;
        // Example for Bass: at 0.002 s the attack gives 0.5; after 0.004 s the level decays from 1
        // towards the 0.75 sustain with a 0.25 s time constant.
        float level = held < attack ? held / attack : sustain + (1.0f - sustain) * std::exp(-(held - attack) / decay);
        if (releasedAt >= 0.0f)
            level *= std::max(0.0f, 1.0f - (a - releasedAt) / releaseTime);
        return level;
    }

    float levelAt(float t) const {
        switch (instrument) {
        case Kick: return std::exp(-t / 0.3f);
        case Snare: return std::exp(-t / 0.11f);
        case Hat: return std::exp(-t / 0.03f);
        case Bass: return envelope(t, 0.004f, 0.25f, 0.75f, 0.05f);
        case Lead:
        case LeadEcho: return envelope(t, 0.008f, 0.4f, 0.8f, 0.12f);
        case Pluck: return std::exp(-t / 0.22f);
        default: return 0.0f;
        }
    }

    float secondLevelAt(float t) const { return instrument == Snare ? std::exp(-t / 0.05f) : 0.0f; }

    bool finished(float t) const {
        switch (instrument) {
        // Percussive sounds end at fixed ages; Bass and Lead end only after a note-off plus their
        // release time, and the default ends any voice without a known instrument.
        case Kick: return t > 1.2f;
        case Snare: return t > 0.8f;
        case Hat: return t > 0.3f;
        case Pluck: return t > 2.0f;
        case Bass: return releasedAt >= 0.0f && t > releasedAt + 0.05f;
        case Lead:
        case LeadEcho: return releasedAt >= 0.0f && t > releasedAt + 0.12f;
        default: return true;
        }
    }

    void control(float rate) {
        if (finished(age)) {
            active = false;
            return;
        }
        float next = age + controlPeriod / rate;
        // A linear ramp from the current amplitude to the level one control period ahead; sample()
        // adds the step each sample, which is the interpolation the struct comment describes.
        ampStep = (levelAt(next) - amp) / controlPeriod;
        amp2Step = (secondLevelAt(next) - amp2) / controlPeriod;
        float cutoff = 0.0f;
        switch (instrument) {
        // For the kick, pitch holds a frequency in Hz, 168 Hz at the start sweeping down to 48 Hz
        // with a 30 ms time constant.
        case Kick: pitch = 48.0f + 120.0f * std::exp(-age / 0.03f); break;
        case Bass: cutoff = 220.0f + 1500.0f * std::exp(-age / 0.1f); break;
        case Lead:
        case LeadEcho:
            // Vibrato of 0.4% at 5.5 Hz, absent for the first 0.2 s and faded in over the next
            // third of a second.
            pitch = 1.0f + 0.004f * std::sin(twoPi * 5.5f * age) * std::min(1.0f, std::max(0.0f, age - 0.2f) * 3.0f);
            cutoff = 2200.0f + 2400.0f * std::exp(-age / 0.18f);
            break;
        case Pluck: cutoff = 900.0f + 3800.0f * std::exp(-age / 0.06f); break;
        default: break;
        }
        // Cutoff stays 0 for drums, which never use lowPass, so filterK is left as it was.
        if (cutoff > 0.0f)
            filterK = 1.0f - std::exp(-twoPi * std::min(cutoff, rate * 0.45f) / rate);
        countdown = controlPeriod;
    }

    float lowPass(float x) {
        low1 += filterK * (x - low1);
        low2 += filterK * (low1 - low2);
        return low2;
    }

    static float advance(float& ph, float dt) {
        float p = ph;
        ph += dt;
        ph -= std::floor(ph);
        return p;
    }

    float sample(float rate, Noise& noise) {
        if (!active)
            return 0.0f;
        if (countdown == 0) {
            control(rate);
            if (!active)
                return 0.0f;
        }
        --countdown;
        float out = 0.0f;
        switch (instrument) {
        case Kick: {
            drumPhase += pitch / rate;
            drumPhase -= std::floor(drumPhase);
            // A noise click over the first 4 ms, fading linearly from 0.4.
            float click = age < 0.004f ? noise.next() * (1.0f - age / 0.004f) * 0.4f : 0.0f;
            out = (std::sin(twoPi * drumPhase) * amp + click) * 1.1f;
            break;
        }
        case Snare: {
            float n = noise.next();
            float bright = n - lastNoise * 0.6f;
            lastNoise = n;
            // The snare's body is a 185 Hz sine under the faster decay of amp2, while the noise
            // takes the main envelope.
            drumPhase += 185.0f / rate;
            drumPhase -= std::floor(drumPhase);
            out = bright * amp * 0.7f + std::sin(twoPi * drumPhase) * amp2 * 0.55f;
            break;
        }
        case Hat: {
            float n = noise.next();
            float thin = n - lastNoise;
            lastNoise = n;
            out = thin * amp * 0.5f;
            break;
        }
        case Bass: {
            float dt = frequency / rate;
            float a = saw(advance(phase[0], dt), dt);
            // A square at half the frequency adds a sub-octave under the sawtooth.
            float sub = pulse(advance(phase[1], dt * 0.5f), dt * 0.5f, 0.5f);
            out = lowPass(a * 0.65f + sub * 0.35f) * amp;
            break;
        }
        case Lead:
        case LeadEcho: {
            float dt = frequency * pitch / rate;
            // Two sawtooths detuned by plus and minus 0.35% beat against each other for width.
            float a = saw(advance(phase[0], dt * 1.0035f), dt);
            float b = saw(advance(phase[1], dt * 0.9965f), dt);
            float c = pulse(advance(phase[2], dt), dt, 0.5f);
            out = lowPass((a + b) * 0.4f + c * 0.25f) * amp;
            break;
        }
        case Pluck: {
            float dt = frequency / rate;
            float raw = pulse(advance(phase[0], dt), dt, 0.3f) * 0.5f + saw(advance(phase[1], dt * 1.002f), dt) * 0.4f;
            out = lowPass(raw) * amp;
            break;
        }
        default:
            // An unknown instrument stops the voice and gives silence.
            active = false;
        }
        // Amplitudes and age advance after the output, so the first sample uses the level set at
        // start.
        amp += ampStep;
        amp2 += amp2Step;
        age += 1.0f / rate;
        return out * volume;
    }
};

struct ChannelMix {
    // Panning keeps the near side at full level and scales the far side by 1 - |pan|; pan 0.35
    // gives left 0.65 and right 1.0.
    float gain;
    float pan;   // -1 left .. 1 right
    float echo;  // send to the delay line
};

// Levels of the six channels in the rendered mix.
const ChannelMix channelMix[channelCount] = {
    {0.8f, 0.0f, 0.0f},     // drums
    {0.5f, 0.35f, 0.0f},    // hats
    {0.62f, 0.0f, 0.0f},    // bass
    {0.7f, -0.15f, 0.35f},  // lead
    {0.45f, 0.3f, 0.3f},   // chords
    {0.4f, 0.6f, 0.2f},    // lead echo
};

} // namespace

Render renderSong(const Song& song, int sampleRate) {
    Render out;
    out.sampleRate = sampleRate;
    const double rowSeconds = song.rowSeconds();
    const double tail = 1.5; // seconds for the last notes and echoes
    // Example: two patterns at speed 6 and tempo 125 last 128 rows of 0.12 s, 15.36 s; with the
    // tail that is 16.86, rounded up to 17 s.
    int seconds = static_cast<int>(std::ceil(song.seconds() + tail));
    size_t frames = static_cast<size_t>(seconds) * sampleRate;
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);

    Voice voices[channelCount];
    Noise noise;
    // Ping-pong delay of three rows with a darkening feedback path.
    size_t delayLength = static_cast<size_t>(std::lround(rowSeconds * 3 * sampleRate));
    std::vector<float> delayL(delayLength, 0.0f), delayR(delayLength, 0.0f);
    size_t delayPos = 0;
    float dampL = 0.0f, dampR = 0.0f;

    int rows = song.rowCount();
    size_t frame = 0;
    // The extra pass with row equal to rows triggers nothing and renders from the last row's end
    // to the end of the buffer, so the tail rings out.
    for (int row = 0; row <= rows; ++row) {
        // Each row end is computed from its absolute index, so rounding does not accumulate across
        // rows.
        size_t rowEnd = row < rows ? static_cast<size_t>(std::llround((row + 1) * rowSeconds * sampleRate)) : frames;
        if (row < rows) {
            for (int ch = 0; ch < channelCount; ++ch) {
                const Cell& c = song.cell(row, ch);
                // A note with an instrument restarts the channel's voice; a note-off releases it
                // only if it is playing and still held.
                if (c.note >= 0 && c.instrument != NoInstrument)
                    voices[ch].start(c.instrument, c.note, c.volume / 64.0f);
                else if (c.note == noteOff && voices[ch].active && voices[ch].releasedAt < 0.0f)
                    voices[ch].releasedAt = voices[ch].age;
            }
        }
        for (; frame < rowEnd && frame < frames; ++frame) {
            float l = 0.0f, r = 0.0f, send = 0.0f;
            for (int ch = 0; ch < channelCount; ++ch) {
                // All voices draw from one shared Noise, so the channel loop order fixes which
                // values each voice gets.
                float s = voices[ch].sample(static_cast<float>(sampleRate), noise) * channelMix[ch].gain;
                float pan = channelMix[ch].pan;
                l += s * (1.0f - std::max(0.0f, pan));
                r += s * (1.0f + std::min(0.0f, pan));
                send += s * channelMix[ch].echo;
            }
            float echoL = delayL[delayPos], echoR = delayR[delayPos];
            // Each side's feedback is the other side's delayed output, smoothed by a one-pole
            // damper; the send enters only the left line, so echoes alternate left, right, left.
            dampL += 0.35f * (echoR - dampL);
            dampR += 0.35f * (echoL - dampR);
            delayL[delayPos] = send + dampL * 0.45f;
            delayR[delayPos] = dampR * 0.45f;
            delayPos = (delayPos + 1) % delayLength;
            out.left[frame] = l + echoL * 0.6f;
            out.right[frame] = r + echoR * 0.6f;
        }
    }

    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::max(std::fabs(out.left[i]), std::fabs(out.right[i])));
    // 0.89 of full scale is about -1 dBFS; a silent render keeps gain 1.
    float gain = peak > 0.0f ? 0.89f / peak : 1.0f; // -1 dBFS
    size_t fade = static_cast<size_t>(sampleRate / 4);
    for (size_t i = 0; i < frames; ++i) {
        float g = gain;
        if (i + fade > frames)
            g *= static_cast<float>(frames - i) / fade;
        out.left[i] *= g;
        out.right[i] *= g;
    }
    return out;
}

std::vector<float> bakeOneShot(Instrument instrument, int sampleRate, int midiNote) {
    Voice voice;
    Noise noise;
    voice.start(instrument, midiNote, 1.0f);
    std::vector<float> samples;
    // Two seconds at most; a held Bass or Lead never finishes without a release, so only this
    // limit stops it.
    size_t limit = static_cast<size_t>(sampleRate) * 2;
    while (voice.active && samples.size() < limit)
        samples.push_back(voice.sample(static_cast<float>(sampleRate), noise));
    // Trim the inaudible end and scale to a firm peak.
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    size_t end = samples.size();
    // Trims samples quieter than 0.4% of the peak from the end, keeping at least one.
    while (end > 1 && std::fabs(samples[end - 1]) < peak * 0.004f)
        --end;
    samples.resize(end);
    for (float& s : samples)
        s *= peak > 0.0f ? 0.95f / peak : 1.0f;
    return samples;
}

std::vector<float> bakeCycle(Instrument instrument, int periodSamples) {
    // Additive cycle: harmonics up to the Nyquist limit of the cycle, shaped like the
    // filtered oscillators of the rendered voices.
    std::vector<float> cycle(periodSamples, 0.0f);
    // Harmonics stay below half the cycle length; a 64-sample cycle gets 31.
    int harmonics = periodSamples / 2 - 1;
    for (int k = 1; k <= harmonics; ++k) {
        float amplitude;
        if (instrument == Bass)
            amplitude = (0.65f / k + ((k % 2) ? 0.2f / k : 0.0f)) / (1.0f + (k / 6.0f) * (k / 6.0f));
        else
            amplitude = (0.8f / k + ((k % 2) ? 0.25f / k : 0.0f)) / (1.0f + (k / 10.0f) * (k / 10.0f));
        for (int i = 0; i < periodSamples; ++i)
            cycle[i] += amplitude * std::sin(twoPi * k * i / periodSamples);
    }
    float peak = 0.0f;
    for (float s : cycle)
        peak = std::max(peak, std::fabs(s));
    for (float& s : cycle)
        s *= 0.9f / peak;
    return cycle;
}

bool writeWav(const Render& render, const std::string& path, bool mono) {
    uint32_t frames = static_cast<uint32_t>(render.left.size());
    uint16_t channels = mono ? 1 : 2;
    // Two bytes per 16-bit sample on each channel.
    uint32_t dataBytes = frames * channels * 2;
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + dataBytes);
    // WAV fields are little-endian, so the low byte goes first.
    auto put16 = [&](uint16_t v) { bytes.push_back(v & 0xFF), bytes.push_back(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    auto tag = [&](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
    tag("RIFF");
    // The RIFF size counts everything after these eight bytes: the rest of the 44-byte header, 36
    // bytes, plus the data.
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // integer PCM
    put16(channels);
    put32(render.sampleRate);
    // Byte rate, then block align: bytes per second and bytes per frame.
    put32(render.sampleRate * channels * 2);
    put16(channels * 2);
    put16(16);
    tag("data");
    put32(dataBytes);
    // Clamps and scales to 16 bits; the cast through int16_t keeps the two's-complement bit
    // pattern for put16.
    auto pcm = [](float v) { return static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))); };
    for (uint32_t i = 0; i < frames; ++i) {
        if (mono) {
            // Mono averages the two channels.
            put16(pcm((render.left[i] + render.right[i]) * 0.5f));
        } else {
            put16(pcm(render.left[i]));
            put16(pcm(render.right[i]));
        }
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Returns false if the file cannot be opened or the write or close fails.
    return std::fclose(file) == 0 && ok;
}

} // namespace demo
