// The sound library layer on its manual output: every format decodes to the tone it was
// made from with an honest length, bad files answer their codes, channels keep their
// limits, and the capture reports what was mixed.

#include "audio/Sound.h"
#include "audio/SoundLibrary.h"
#include "audio/SoundResult.h"
#include "support/AudioFiles.h"
#include "support/ManualLibrary.h"
#include "support/ToneModules.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>

using namespace testing_support;

namespace {

constexpr int rate = 48000;

} // namespace

TEST(SoundLibrary, EveryFormatPlaysItsToneForItsLength) {
    struct Case {
        const char* name;
        AudioKind kind;
        int fileRate;
        unsigned lengthTolerance; // ms: lossy encoders pad the end
    };
    const Case cases[] = {
        {"wav16 44.1k", AudioKind::Wav16, 44100, 2},   {"wav24 48k", AudioKind::Wav24, 48000, 2},
        {"float wav 32k", AudioKind::WavFloat, 32000, 2}, {"aiff", AudioKind::Aiff, 44100, 2},
        {"flac", AudioKind::Flac, 44100, 2},           {"ogg vorbis", AudioKind::OggVorbis, 44100, 5},
        {"opus", AudioKind::Opus, 48000, 30},          {"mp3 with header", AudioKind::Mp3, 44100, 60},
        {"mp3 cbr, no header", AudioKind::Mp3NoHeader, 44100, 80},
        {"mp3 vbr, no header", AudioKind::Mp3VbrNoHeader, 44100, 80},
    };
    TempDir dir;
    ManualLibrary manual;
    ASSERT_EQ(manual.result, SoundResult::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(audioKindName(c.kind)) + ".snd"); // the suffix says nothing
        std::string log;
        ASSERT_TRUE(makeSineFile(path, c.kind, 2.0, c.fileRate, 440.0, 0.5, &log)) << log;
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(path.c_str(), streamMode, &sound), SoundResult::Ok);
        unsigned length = 0;
        manual.library->soundGetLength(sound, &length, TimeUnit::Ms);
        EXPECT_NEAR(double(length), 2000.0, c.lengthTolerance);
        Channel channel;
        ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
        std::vector<float> left = channelOf(manual.playToEnd(channel), 0);
        // The middle second: away from the encoders' ramps at either end.
        std::vector<float> middle(left.begin() + rate / 2, left.begin() + rate * 3 / 2);
        EXPECT_NEAR(toneFrequency(middle, rate), 440.0, 1.0);
        EXPECT_NEAR(rmsLevel(middle), 0.5 / std::sqrt(2.0), 0.02);
        unsigned position = 0;
        manual.library->channelGetPosition(channel, &position, TimeUnit::Ms);
        EXPECT_NEAR(double(position), 2000.0, c.lengthTolerance + 30.0);
        EXPECT_EQ(manual.library->soundRelease(sound), SoundResult::Ok);
    }
    EXPECT_EQ(manual.library->underrunCount(), 0u);
}

TEST(SoundLibrary, WildFloatSamplesPlayAsSilenceOrHeldAtSixteen) {
    // A float file at the output rate passes through untouched, except samples that are
    // not numbers or infinite (silence) and ones beyond 16 (held there).
    TempDir dir;
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const float wild[] = {nan, inf, -inf, 1e30f, -1e30f, 20.0f, -16.5f, 15.9f};
    std::vector<float> frames(rate * 2, 0.25f);
    const size_t at = 5000; // in the first decoding step; another chunk follows at 40000
    for (size_t i = 0; i < std::size(wild); ++i) {
        frames[(at + i) * 2] = wild[i];
        frames[(40000 + i) * 2 + 1] = wild[i];
    }
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(dir.file("wild.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, frames.data(), rate);
    sf_close(file);

    ManualLibrary manual;
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(dir.file("wild.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
    std::vector<float> out(rate * 2);
    ASSERT_EQ(manual.library->mixManual(rate, out.data()), SoundResult::Ok);
    const float held[] = {0.0f, 0.0f, 0.0f, 16.0f, -16.0f, 16.0f, -16.0f, 15.9f};
    for (size_t i = 0; i < std::size(wild); ++i) {
        EXPECT_EQ(out[(at + i) * 2], held[i]) << i;
        EXPECT_EQ(out[(40000 + i) * 2 + 1], held[i]) << i;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        bool isWild = (i / 2 >= at && i / 2 < at + std::size(wild) && i % 2 == 0) ||
                      (i / 2 >= 40000 && i / 2 < 40000 + std::size(wild) && i % 2 == 1);
        if (!isWild) {
            ASSERT_EQ(out[i], 0.25f) << i;
        }
    }
    manual.library->soundRelease(sound);
}

TEST(SoundLibrary, FilesFarBelowTheOutputRatePlayWholeForTheirLength) {
    // One second of the source becomes up to 750 seconds' worth of frames per source
    // frame at 64 Hz: a decoding step must still fit the ring, also while opening.
    TempDir dir;
    ManualLibrary manual;
    ASSERT_EQ(manual.result, SoundResult::Ok);
    for (int fileRate : {8000, 1000, 64}) {
        SCOPED_TRACE(fileRate);
        const std::string path = dir.file("low" + std::to_string(fileRate) + ".wav");
        const double frequency = fileRate / 8.0;
        ASSERT_TRUE(writeSineWav(path, 2.0, fileRate, 1, frequency, 0.5));
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(path.c_str(), streamMode, &sound), SoundResult::Ok);
        unsigned length = 0;
        manual.library->soundGetLength(sound, &length, TimeUnit::Ms);
        EXPECT_EQ(length, 2000u);
        Channel channel;
        ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
        std::vector<float> left = channelOf(manual.playToEnd(channel), 0);
        ASSERT_GE(left.size(), size_t(rate) * 2);
        EXPECT_LE(left.size(), size_t(rate) * 2 + 2048) << "the whole file, and no more than a block after it";
        std::vector<float> middle(left.begin() + rate / 2, left.begin() + rate * 3 / 2);
        EXPECT_NEAR(toneFrequency(middle, rate), frequency, frequency * 0.02);
        EXPECT_NEAR(rmsLevel(middle), 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_EQ(manual.library->soundRelease(sound), SoundResult::Ok);
    }
    EXPECT_EQ(manual.library->underrunCount(), 0u);
}

TEST(SoundLibrary, ModulesAreFoundByContentAndRenderTheirNote) {
    ModuleTone tone; // 16 rows of 120 ms
    struct Case {
        const char* name;
        std::string data;
        double frequency;
    };
    const Case cases[] = {
        {"song.mod", makeModModule(tone), modToneFrequency(tone)},
        {"song.xm", makeXmModule(tone), xmToneFrequency(tone)},
        {"module-named.wav", makeModModule(tone), modToneFrequency(tone)},
        {"module-named.mp3", makeXmModule(tone), xmToneFrequency(tone)},
    };
    TempDir dir;
    ManualLibrary manual;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.data);
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(dir.file(c.name).c_str(), streamMode, &sound), SoundResult::Ok);
        EXPECT_NEAR(double(manual.finalLength(sound)), 1920.0, 2.0);
        Channel channel;
        ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
        std::vector<float> stereo = manual.playToEnd(channel);
        std::vector<float> mono(stereo.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = stereo[i * 2] + stereo[i * 2 + 1]; // the channel may be panned
        std::vector<float> middle(mono.begin() + rate / 4, mono.begin() + rate * 3 / 2);
        EXPECT_NEAR(toneFrequency(middle, rate), c.frequency, 1.5);
        EXPECT_GT(rmsLevel(middle), 0.05);
        // The note sounds to the song's end; libopenmpt renders 100 ms past the last row.
        size_t lastLoud = mono.size() - firstLoudSample(std::vector<float>(mono.rbegin(), mono.rend()), 0.01f);
        EXPECT_GT(double(lastLoud) / rate, 1.90);
        EXPECT_LT(double(lastLoud) / rate, 2.03);
        manual.library->soundRelease(sound);
    }
}

TEST(SoundLibrary, ModuleLengthIsTheWholeSongWhenAskedAtOnceOrLater) {
    // The walk through the song runs on the decoding thread: a length asked for right
    // after opening answers at once, 0 until the walk has ended, and is never a wrong
    // length; once known it is the whole song, also when asked only after playback.
    TempDir dir;
    ModuleTone song;
    song.rows = 64;
    song.orders = 3; // 3 x 64 rows x 120 ms
    song.voices = 8;
    writeFile(dir.file("song.xm"), makeXmModule(song));
    ManualLibrary manual;
    for (int wait : {0, 1}) {
        SCOPED_TRACE(wait);
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(dir.file("song.xm").c_str(), streamMode, &sound), SoundResult::Ok);
        unsigned early = 1;
        EXPECT_EQ(manual.library->soundGetLength(sound, &early, TimeUnit::Ms), SoundResult::Ok);
        EXPECT_TRUE(early == 0 || early == 23040u) << early;
        if (wait) {
            Channel channel;
            ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
            manual.library->mixManual(rate * 2, nullptr);
        }
        EXPECT_EQ(manual.finalLength(sound), 23040u);
        EXPECT_EQ(manual.finalLength(sound, TimeUnit::Pcm), 23040u * 48u);
        manual.library->soundRelease(sound);
    }
    bool known = true;
    EXPECT_EQ(manual.library->soundGetLengthKnown(nullptr, &known), SoundResult::InvalidHandle);
    EXPECT_FALSE(known);
}

TEST(SoundLibrary, AStreamToldWhenItEndsDecodesNoFurther) {
    // What a fading track is told: it is heard for one more second. It plays that second
    // whole, then ends as a stream ends (no underrun), long before its file does; what it
    // had already decoded ahead may still play, but nothing more is decoded.
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.file("long.wav"), 10.0, 48000, 2, 440.0, 0.5));
    ManualLibrary manual;
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(dir.file("long.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
    manual.library->mixManual(rate / 2, nullptr);
    ASSERT_EQ(manual.library->soundEndAfter(sound, 1000), SoundResult::Ok);
    std::vector<float> left = channelOf(manual.playToEnd(channel), 0);
    bool playing = true;
    manual.library->channelIsPlaying(channel, &playing);
    EXPECT_FALSE(playing);
    EXPECT_GE(left.size(), size_t(rate));
    // At most the ring's lead plus one decoding step beyond the call.
    EXPECT_LE(left.size(), Sound::ringFrames + 8192 + 1024);
    EXPECT_NEAR(rmsLevel(std::vector<float>(left.begin(), left.begin() + rate)), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_TRUE(sound->decoderDone());
    EXPECT_EQ(manual.library->underrunCount(), 0u);
    manual.library->soundRelease(sound);
    EXPECT_EQ(manual.library->soundEndAfter(sound, 1000), SoundResult::InvalidHandle);
}

TEST(SoundLibrary, BadFilesAnswerTheirCodes) {
    TempDir dir;
    writeFile(dir.file("empty.ogg"), "");
    writeFile(dir.file("text.ogg"), "This is not music at all, just some words in a file.\n");
    // A WAV whose format code names no codec, and an XM cut off inside its header.
    ASSERT_TRUE(writeSineWav(dir.file("codec.wav"), 0.1, rate, 1, 440.0, 0.5));
    std::string wav = readFile(dir.file("codec.wav"));
    wav[20] = '\x77';
    writeFile(dir.file("codec.wav"), wav);
    writeFile(dir.file("cut.xm"), makeXmModule(ModuleTone()).substr(0, 70));
    makeDirs(dir.file("folder.ogg"));
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
        {dir.file("missing.ogg"), SoundResult::FileNotFound},
        {dir.file("folder.ogg"), SoundResult::FileNotFound},
        {dir.file("empty.ogg"), SoundResult::FileEmpty},
        {dir.file("text.ogg"), SoundResult::UnknownFormat},
        {dir.file("codec.wav"), SoundResult::FileCorrupt},
        {dir.file("cut.xm"), SoundResult::UnknownFormat},
    };
    ManualLibrary manual;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Sound* sound = reinterpret_cast<Sound*>(1);
        EXPECT_EQ(manual.library->createSound(c.path.c_str(), streamMode, &sound), c.result);
        EXPECT_EQ(sound, nullptr);
    }
    EXPECT_EQ(manual.library->openSoundCount(), 0);
}

TEST(SoundLibrary, ResultTextsComeFromOurTable) {
    EXPECT_STREQ(soundResultText(SoundResult::Ok), "No error.");
    EXPECT_STREQ(soundResultText(57), "The output device's sound buffer could not be created.");
    for (int unknown : {-1, 14, 56, 58, 92, 1000})
        EXPECT_STREQ(soundResultText(unknown), "Unknown error.") << unknown;
    for (int known = 0; known <= 13; ++known)
        EXPECT_STRNE(soundResultText(known), "Unknown error.") << known;
}

TEST(SoundLibrary, StartUpKnobsAnswerAsAPlainStereoDriver) {
    SoundLibrary* library = nullptr;
    ASSERT_EQ(SoundLibrary::create(&library, OutputType::Manual), SoundResult::Ok);
    unsigned version = 0;
    library->getVersion(&version);
    EXPECT_GE(version, 0x00042400u);
    int drivers = 0;
    library->getNumDrivers(&drivers);
    EXPECT_EQ(drivers, 1);
    unsigned caps = 99;
    int speakerMode = -1;
    EXPECT_EQ(library->getDriverCaps(0, &caps, nullptr, nullptr, &speakerMode), SoundResult::Ok);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(speakerMode, SpeakerMode::Stereo);
    EXPECT_EQ(library->getDriverCaps(1, &caps, nullptr, nullptr, &speakerMode), SoundResult::NoSuchDriver);
    // Only stereo can be opened; the sound system's retry relies on code 57.
    library->setSpeakerMode(SpeakerMode::FivePointOne);
    EXPECT_EQ(library->init(100, 0, nullptr), SoundResult::OutputBufferFailed);
    library->setSpeakerMode(SpeakerMode::Stereo);
    EXPECT_EQ(library->init(100, 0, nullptr), SoundResult::Ok);
    EXPECT_EQ(library->init(100, 0, nullptr), SoundResult::AlreadyInitialised);
    int sampleRate = 0, format = 0, outputs = 0, inputs = 0, resampler = 0, bits = 0;
    library->getSoftwareFormat(&sampleRate, &format, &outputs, &inputs, &resampler, &bits);
    EXPECT_EQ(sampleRate, 48000);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(bits, 16);
    library->release();
}

TEST(SoundLibrary, ChannelsKeepTheirLimitAndStaleHandlesAreHarmless) {
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 1.0, rate, 1, 440.0, 0.01));
    ManualLibrary manual;
    std::vector<Sound*> sounds;
    std::vector<Channel> channels;
    for (int i = 0; i < maxSoundChannels; ++i) {
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(dir.file("tone.wav").c_str(), streamMode, &sound), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok) << i;
        sounds.push_back(sound);
        channels.push_back(channel);
    }
    Sound* extra = nullptr;
    manual.library->createSound(dir.file("tone.wav").c_str(), streamMode, &extra);
    Channel none;
    EXPECT_EQ(manual.library->playSound(-1, extra, false, &none), SoundResult::NoFreeChannel);
    EXPECT_EQ(none.id, 0u);

    // Positions follow the frames mixed: 4800 frames are 100 ms.
    manual.library->mixManual(4800, nullptr);
    unsigned position = 0;
    manual.library->channelGetPosition(channels[7], &position, TimeUnit::Ms);
    EXPECT_EQ(position, 100u);

    // A stopped channel is free again; its old handle no longer reaches the new one.
    EXPECT_EQ(manual.library->channelStop(channels[0]), SoundResult::Ok);
    bool playing = true;
    manual.library->channelIsPlaying(channels[0], &playing);
    EXPECT_FALSE(playing);
    Channel reused;
    ASSERT_EQ(manual.library->playSound(-1, extra, false, &reused), SoundResult::Ok);
    EXPECT_NE(reused.id, channels[0].id);
    EXPECT_EQ(manual.library->channelStop(channels[0]), SoundResult::InvalidHandle);
    EXPECT_EQ(manual.library->channelSetVolume(channels[0], 0.0f), SoundResult::InvalidHandle);
    manual.library->channelIsPlaying(reused, &playing);
    EXPECT_TRUE(playing);

    // A released sound's channel stops; calls on it and on none fail without harm.
    manual.library->soundRelease(sounds[1]);
    manual.library->channelIsPlaying(channels[1], &playing);
    EXPECT_FALSE(playing);
    EXPECT_EQ(manual.library->soundRelease(sounds[1]), SoundResult::InvalidHandle);
    EXPECT_EQ(manual.library->channelStop(Channel()), SoundResult::InvalidHandle);
    unsigned length = 1;
    EXPECT_EQ(manual.library->soundGetLength(nullptr, &length, TimeUnit::Ms), SoundResult::InvalidHandle);
    EXPECT_EQ(length, 0u);
}

TEST(SoundLibrary, AChannelStoppedOrReleasedWhileHeardFadesOutInsteadOfClicking) {
    // 440 Hz at 0.8, stopped at its crest (4827 frames are 44.25 cycles): cut there, the
    // output would drop from 0.8 to 0 in one sample.
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 2.0, rate, 2, 440.0, 0.8));
    ManualLibrary manual;
    const size_t fadeFrames = rate / 200; // 5 ms
    const double naturalStep = 2.0 * M_PI * 440.0 / rate * 0.8;
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "stopped");
        Sound* sound = nullptr;
        ASSERT_EQ(manual.library->createSound(dir.file("tone.wav").c_str(), streamMode, &sound), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(manual.library->playSound(-1, sound, false, &channel), SoundResult::Ok);
        std::vector<float> before(2 * 4827);
        manual.library->mixManual(4827, before.data());
        if (release)
            manual.library->soundRelease(sound);
        else
            manual.library->channelStop(channel);
        bool playing = true;
        manual.library->channelIsPlaying(channel, &playing);
        EXPECT_FALSE(playing) << "the channel is over at once";
        std::vector<float> after(2 * 1024);
        manual.library->mixManual(1024, after.data());

        std::vector<float> left = channelOf(before, 0);
        const std::vector<float> tail = channelOf(after, 0);
        EXPECT_GT(std::fabs(left.back()), 0.79f);
        left.insert(left.end(), tail.begin(), tail.end());
        double largestStep = 0.0;
        for (size_t i = 1; i < left.size(); ++i)
            largestStep = std::max(largestStep, double(std::fabs(left[i] - left[i - 1])));
        EXPECT_LT(largestStep, naturalStep * 1.2) << "no step beyond the tone's own";
        // The frames the channel would have played next, fading to silence in 5 ms.
        const double next = 0.8 * std::sin(2.0 * M_PI * 440.0 * 4827.0 / rate);
        EXPECT_NEAR(tail[0], next, 0.02);
        EXPECT_NEAR(tail[fadeFrames / 2], 0.5 * 0.8 * std::sin(2.0 * M_PI * 440.0 * (4827.0 + fadeFrames / 2) / rate),
                    0.03);
        for (size_t i = fadeFrames; i < tail.size(); ++i)
            ASSERT_EQ(tail[i], 0.0f) << i;
        if (!release)
            manual.library->soundRelease(sound);
    }
    // A channel that is paused, or was never heard, leaves nothing behind.
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(dir.file("tone.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(manual.library->playSound(-1, sound, true, &channel), SoundResult::Ok);
    manual.library->mixManual(1000, nullptr);
    manual.library->channelStop(channel);
    std::vector<float> after(2 * 1024);
    manual.library->mixManual(1024, after.data());
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
    EXPECT_EQ(*std::min_element(after.begin(), after.end()), 0.0f);
    manual.library->soundRelease(sound);
}

TEST(SoundLibrary, CaptureHoldsTheMixedOutputAndItsSpectrum) {
    TempDir dir;
    // 1 kHz at full scale on the left, 3 kHz at half scale on the right.
    SoundLibrary* library = nullptr;
    SoundLibrary::create(&library, OutputType::Manual);
    library->init(100, 0, nullptr);
    ASSERT_TRUE(writeSineWav(dir.file("left.wav"), 1.0, rate, 1, 1000.0, 1.0));
    ASSERT_TRUE(writeSineWav(dir.file("right.wav"), 1.0, rate, 1, 3000.0, 0.5));
    Sound* left = nullptr;
    Sound* right = nullptr;
    library->createSound(dir.file("left.wav").c_str(), streamMode, &left);
    library->createSound(dir.file("right.wav").c_str(), streamMode, &right);
    Channel a, b;
    library->playSound(-1, left, false, &a);
    library->playSound(-1, right, false, &b);
    // Mono files play on both sides: the mix holds both tones, the right one at 0.5.
    std::vector<float> mixed(2 * 10000);
    library->mixManual(10000, mixed.data());

    std::vector<float> wave(1024);
    for (int side = 0; side < 2; ++side) {
        library->getWaveData(wave.data(), 1024, side);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(wave[size_t(i)], mixed[size_t((10000 - 1024 + i) * 2 + side)]) << i;
    }
    library->channelSetVolume(b, 0.0f);
    library->mixManual(8192, nullptr);
    std::vector<float> spectrum(2048);
    library->getSpectrum(spectrum.data(), 2048, 0, FftWindow::Triangle);
    const double binWidth = 48000.0 / 4096.0;
    size_t peak = size_t(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
    EXPECT_EQ(peak, size_t(std::lround(1000.0 / binWidth)));
    EXPECT_GT(spectrum[peak], 0.75f); // 1.0 on a bin centre; 1 kHz lies a third off it
    EXPECT_LT(spectrum[peak], 1.05f);
    EXPECT_LT(spectrum[size_t(std::lround(3000.0 / binWidth))], 0.01f); // silenced
    EXPECT_LT(spectrum[400], 0.01f);
    EXPECT_EQ(library->getSpectrum(spectrum.data(), 4096, 0, FftWindow::Triangle), SoundResult::InvalidParameter);

    // Each side's spectrum holds its own tone only: 1 kHz left, 3 kHz right.
    ASSERT_EQ(runCommand("sox -n -r 48000 -c 2 '" + dir.file("split.wav") + "' synth 1 sine 1000 sine 3000"), 0);
    library->channelStop(a);
    Sound* split = nullptr;
    ASSERT_EQ(library->createSound(dir.file("split.wav").c_str(), streamMode, &split), SoundResult::Ok);
    Channel c;
    library->playSound(-1, split, false, &c);
    library->mixManual(8192, nullptr);
    const struct {
        int side;
        double tone;
        double other;
    } sides[] = {{0, 1000.0, 3000.0}, {1, 3000.0, 1000.0}};
    for (const auto& side : sides) {
        library->getSpectrum(spectrum.data(), 2048, side.side, FftWindow::Triangle);
        size_t top = size_t(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin());
        EXPECT_EQ(top, size_t(std::lround(side.tone / binWidth))) << side.side;
        EXPECT_GT(spectrum[top], 0.75f) << side.side;
        EXPECT_LT(spectrum[size_t(std::lround(side.other / binWidth))], 0.01f) << side.side;
    }
    library->release();
}

namespace {

// One second of noise on the left and a 440 Hz tone on the right, each at half scale,
// playing on the manual output with `frames` of it mixed.
void playNoiseAndTone(ManualLibrary& manual, const TempDir& dir, unsigned frames) {
    const std::string path = dir.file("mixed.wav");
    if (!fileExists(path)) {
        ASSERT_EQ(runCommand("sox -n -r 48000 -c 2 '" + path +
                             "' synth 1 whitenoise sine 440 remix 1 2v0.5,2v0.5 gain -3"),
                  0);
    }
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(path.c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    manual.library->playSound(-1, sound, false, &channel);
    manual.library->mixManual(frames, nullptr);
}

} // namespace

TEST(SoundLibrary, SpectraMatchADirectTransformOfTheCapture) {
    // Noise on the left, a chord on the right, mixed to a point where the newest 4096
    // frames straddle the end of the capture ring: each side's bins, for both windows,
    // are what a plain DFT of getWaveData's samples gives.
    TempDir dir;
    ManualLibrary manual;
    ASSERT_NO_FATAL_FAILURE(playNoiseAndTone(manual, dir, 4096 * 3 + 1234));
    const int n = captureFrames;
    std::vector<float> triangleSpectra[2];
    for (int side = 0; side < 2; ++side) {
        std::vector<float> wave(n);
        ASSERT_EQ(manual.library->getWaveData(wave.data(), n, side), SoundResult::Ok);
        for (int window : {int(FftWindow::Rectangle), int(FftWindow::Triangle)}) {
            std::vector<float> spectrum(n / 2);
            ASSERT_EQ(manual.library->getSpectrum(spectrum.data(), n / 2, side, window), SoundResult::Ok);
            double scale = window == FftWindow::Triangle ? 4.0 / n : 2.0 / n; // a full-scale sine reads 1
            double largest = *std::max_element(spectrum.begin(), spectrum.end());
            ASSERT_GT(largest, 0.01);
            if (window == FftWindow::Triangle)
                triangleSpectra[side] = spectrum;
            for (int k = 0; k < n / 2; k += (k < 8 || k > n / 2 - 8) ? 1 : 37) {
                double re = 0.0, im = 0.0;
                for (int i = 0; i < n; ++i) {
                    double gain = window == FftWindow::Triangle ? 1.0 - std::fabs(2.0 * i / n - 1.0) : 1.0;
                    double angle = -2.0 * M_PI * double(k) * double(i) / n;
                    re += wave[size_t(i)] * gain * std::cos(angle);
                    im += wave[size_t(i)] * gain * std::sin(angle);
                }
                EXPECT_NEAR(spectrum[size_t(k)], std::hypot(re, im) * scale, largest * 1e-4)
                    << "side " << side << " window " << window << " bin " << k;
            }
        }
    }
    // Asked again in any order while the output stands still (the first request
    // computes both sides, later ones may be served from what was kept), each side reads
    // the same; and once more after the output has moved on.
    for (int mixed : {0, 1000}) {
        manual.library->mixManual(mixed, nullptr);
        std::vector<float> first[2];
        for (int side : {0, 0, 1, 1, 0}) {
            std::vector<float> again(n / 2);
            ASSERT_EQ(manual.library->getSpectrum(again.data(), n / 2, side, FftWindow::Triangle), SoundResult::Ok);
            if (mixed == 0) {
                EXPECT_EQ(again, triangleSpectra[side]) << "side " << side;
            }
            if (first[side].empty())
                first[side] = again;
            EXPECT_EQ(again, first[side]) << "side " << side << " after " << mixed << " more frames";
        }
        if (mixed != 0) {
            EXPECT_NE(first[0], triangleSpectra[0]);
        }
    }
}

TEST(SoundLibrary, NoSoundOutputRunsAtRealTimePace) {
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.file("half.wav"), 0.5, 44100, 2, 440.0, 0.5));
    SoundLibrary* library = nullptr;
    SoundLibrary::create(&library, OutputType::NoSound);
    ASSERT_EQ(library->init(100, 0, nullptr), SoundResult::Ok);
    EXPECT_EQ(library->mixManual(100, nullptr), SoundResult::WrongOutput);
    Sound* sound = nullptr;
    ASSERT_EQ(library->createSound(dir.file("half.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    auto begin = std::chrono::steady_clock::now();
    library->playSound(-1, sound, false, &channel);
    bool playing = true;
    while (playing && std::chrono::steady_clock::now() - begin < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        library->channelIsPlaying(channel, &playing);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    unsigned position = 0;
    library->channelGetPosition(channel, &position, TimeUnit::Ms);
    EXPECT_FALSE(playing);
    EXPECT_NEAR(position, 500.0, 25.0);
    EXPECT_GT(seconds, 0.4); // not faster than real time (slower only on a loaded machine)
    library->release();
}

TEST(SoundLibrary, SpectrumStaysTheSameWhileTheBetterTransformIsSwappedIn) {
    // A library starts with the rule-of-thumb transform and swaps in the timed one a
    // couple of seconds later on a thread of its own, while the frames go on asking for
    // spectra; every answer in between is the same spectrum of the same held tone.
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.file("tone.wav"), 8.0, 48000, 2, 1000.0, 0.5));
    ManualLibrary manual;
    ASSERT_EQ(manual.result, SoundResult::Ok);
    Sound* sound = nullptr;
    ASSERT_EQ(manual.library->createSound(dir.file("tone.wav").c_str(), streamMode, &sound), SoundResult::Ok);
    Channel channel;
    manual.library->playSound(-1, sound, false, &channel);
    manual.library->mixManual(8192, nullptr);
    if (manual.library->spectrumTransformMeasured())
        GTEST_SKIP() << "this process had timed the transform already: there is no swap to watch";
    std::vector<float> first(2048), now(2048);
    manual.library->getSpectrum(first.data(), 2048, 0, FftWindow::Triangle);
    const size_t peak = size_t(std::max_element(first.begin(), first.end()) - first.begin());
    EXPECT_EQ(peak, size_t(std::lround(1000.0 / (48000.0 / 4096.0))));
    // A 1 kHz tone repeats every 48 frames: mixing 480 frames between reads keeps the
    // captured window the same, so only the transform could change the answer. Reads go
    // on until 20 have used the timed transform (a busy machine may time it late).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int reads = 0, readsAfterSwap = 0;
    while (readsAfterSwap < 20 && std::chrono::steady_clock::now() < end) {
        manual.library->mixManual(480, nullptr);
        const bool measured = manual.library->spectrumTransformMeasured();
        ASSERT_EQ(manual.library->getSpectrum(now.data(), 2048, 0, FftWindow::Triangle), SoundResult::Ok);
        for (size_t i = 0; i < now.size(); ++i)
            ASSERT_NEAR(now[i], first[i], 1e-4f) << "bin " << i << " after " << reads << " reads";
        ++reads;
        readsAfterSwap += measured;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(readsAfterSwap, 20) << "the timed transform never came";
    EXPECT_GT(reads, 20) << "the first reads used the rule-of-thumb transform";
}
