// Music files cut short or damaged, in every format the music disk plays, as the tool
// finds them: through the program's decoders (where the header announces a length)
// or through the container (where the decoder cannot tell).
#include "ContainerCheck.h"
#include "MusicCheck.h"
#include "TrackDecode.h"
#include "audio/SoundResult.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"
#include "support/ToneModules.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The output rate given to every decodeTrack call in this file.
constexpr int rate = 48000;

// Fills in both measures, the decoded length and the container's own end, since damaged() judges a
// track from the two together; the music is marked as a plain file.
TrackMusic measured(const std::string& path) {
    TrackMusic music;
    music.file = path;
    music.place = InsidePath::File;
    music.length = decodeTrack(path, rate);
    music.container = inspectContainer(path);
    return music;
}

// Keeps the first bytes of from in a new file, leaving the original whole for later use.
void cutTo(const std::string& from, const std::string& to, size_t bytes) {
    writeFile(to, readFile(from).substr(0, bytes));
}

} // namespace

// Each format is made as a 6 s tone, then cut to 60 % of its bytes. The cut file still decodes
// with SoundResult::Ok, only shorter than 5 s, so damaged() must find the cut from the shorter
// sound and the container, not from a decode error.
TEST(DamagedMusic, EveryFormatCutShortIsFoundAndAWholeFileIsNot) {
    TempDir dir;
    const AudioKind kinds[] = {AudioKind::Wav16, AudioKind::WavFloat, AudioKind::Aiff, AudioKind::Flac,
                               AudioKind::OggVorbis, AudioKind::Opus, AudioKind::Mp3};
    for (AudioKind kind : kinds) {
        SCOPED_TRACE(audioKindName(kind));
        const std::string whole = dir.file(std::string("whole-") + audioKindName(kind));
        std::string log;
        ASSERT_TRUE(makeSineFile(whole, kind, 6.0, 44100, 440.0, 0.5, &log)) << log;
        const TrackMusic good = measured(whole);
        EXPECT_EQ(good.length.result, SoundResult::Ok);
        EXPECT_NEAR(good.length.seconds, 6.0, 0.1);
        EXPECT_FALSE(damaged(good)) << good.container.how;

        const std::string cut = dir.file(std::string("cut-") + audioKindName(kind));
        cutTo(whole, cut, readFile(whole).size() * 6 / 10);
        const TrackMusic bad = measured(cut);
        EXPECT_EQ(bad.length.result, SoundResult::Ok);
        EXPECT_LT(bad.length.seconds, 5.0);
        EXPECT_TRUE(damaged(bad)) << bad.length.seconds << " of " << bad.length.announcedSeconds;
    }
}

TEST(DamagedMusic, AnOggStreamCutBetweenPagesLacksItsEndMark) {
    TempDir dir;
    const std::string whole = dir.file("whole.ogg");
    ASSERT_TRUE(makeSineFile(whole, AudioKind::OggVorbis, 4.0, 44100, 440.0, 0.5));
    const std::string bytes = readFile(whole);
    // The last "OggS" begins the final page, so keeping the bytes before it drops exactly that
    // page and leaves every earlier page complete.
    const size_t lastPage = bytes.rfind("OggS");
    ASSERT_NE(lastPage, std::string::npos);
    const ContainerEnd end = inspectContainerBytes(bytes.substr(0, lastPage));
    EXPECT_TRUE(end.cutShort);
    EXPECT_NE(end.how.find("no end mark"), std::string::npos);
    // The whole stream must not be reported, so the finding comes from the missing page and not
    // from the Ogg format itself.
    EXPECT_FALSE(inspectContainerBytes(bytes).cutShort);
}

TEST(DamagedMusic, AWaveHeaderAnnouncingMoreThanTheFileHoldsGivesTheIntendedLength) {
    TempDir dir;
    const std::string whole = dir.file("whole.wav");
    ASSERT_TRUE(writeSineWav(whole, 2.0, 22050, 1, 440.0, 0.5));
    const std::string bytes = readFile(whole);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // data + 8 steps over the "data" tag and its 4-byte size. At 22050 frames a second of mono,
    // 22050 bytes is half a second, while the size field still announces 2 s.
    const std::string half = bytes.substr(0, data + 8 + 22050); // the header and half a second
    const ContainerEnd end = inspectContainerBytes(half);
    EXPECT_TRUE(end.cutShort);
    EXPECT_NEAR(end.announcedSeconds, 2.0, 0.01);
    // Streaming writers leave the size at 0 or all ones: no length is announced.
    for (uint32_t size : {0u, 0xFFFFFFFFu}) {
        std::string streamed = half;
        // Overwrites the 4-byte size after the "data" tag. Both 0 and 0xFFFFFFFF have the same
        // bytes in either byte order.
        streamed.replace(data + 4, 4, std::string(reinterpret_cast<const char*>(&size), 4));
        EXPECT_FALSE(inspectContainerBytes(streamed).cutShort) << size;
    }
}

// Four files, each giving a different result code: an empty file, text named like music, a file
// that does not exist, and a small module that plays.
TEST(DamagedMusic, FilesThatDoNotPlayAreToldApart) {
    TempDir dir;
    writeFile(dir.file("empty.ogg"), "");
    writeFile(dir.file("text.mp3"), "this is not music at all, just words in a file named like music\n");
    ModuleTone tone;
    tone.rows = 8;
    writeFile(dir.file("tone.mod"), makeModModule(tone));
    const struct {
        const char* file;
        int result;
    } cases[] = {{"empty.ogg", SoundResult::FileEmpty},
                 {"text.mp3", SoundResult::UnknownFormat},
                 {"missing.wav", SoundResult::FileNotFound},
                 {"tone.mod", SoundResult::Ok}};
    for (const auto& c : cases)
        EXPECT_EQ(decodeTrack(dir.file(c.file), rate).result, c.result) << c.file;
    const TrackLength tone8 = decodeTrack(dir.file("tone.mod"), rate);
    // libopenmpt renders a tenth of a second past the end of the song's last row.
    EXPECT_NEAR(tone8.announcedSeconds, 8 * 0.12, 0.01);
    EXPECT_NEAR(tone8.seconds, tone8.announcedSeconds, 0.15);
}
