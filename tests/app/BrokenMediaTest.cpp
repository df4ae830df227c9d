// Broken versions of every kind of file the program reads that needs no window (the
// catalogue, the about, names and default texts, the glyph strip, the music files) go
// through the program's real loaders: each one either reads or is logged and replaced
// by its fallback, and nothing crashes or hangs.

#include "BrokenMediaFiles.h"
#include "PlayerTestFiles.h"
#include "app/CreditsCloud.h"
#include "app/Player.h"
#include "audio/SoundLibrary.h"
#include "audio/SoundResult.h"
#include "audio/SoundSystem.h"
#include "render/AboutPanel.h"
#include "render/BitmapFont.h"
#include "render/TextEncoding.h"
#include "support/AudioFiles.h"
#include "support/ToneModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using broken_media::BrokenFile;
using broken_media::Damage;
using player_test::WorkFolder;
using namespace testing_support;

namespace {

std::string pngStrip(const TempDir& dir) {
    const std::string path = dir.file("strip.png");
    EXPECT_EQ(runCommand("convert -size 856x8 xc:black -fill white -draw 'point 265,0' PNG32:" + path), 0);
    return readFile(path);
}

} // namespace

// The catalogue loader is all or nothing. Either both tracks arrive, or the lists stay empty and
// exactly one error line is written.
TEST(BrokenMedia, CatalogueReadsWholeOrLogsOneErrorAndKeepsNothing) {
    const std::string good = player_test::catalogueXml(
        player_test::trackXml(1, "Tide", "245", "t.wav", "t.txt", "Ann") +
        player_test::trackXml(2, "Ferry", "100", "f.wav", "f.txt", "Bo"));
    for (const BrokenFile& file : broken_media::brokenVersions(good, "\x89PNG\r\n\x1a\n")) {
        SCOPED_TRACE(file.name);
        WorkFolder folder;
        // trackXml places the track under compilation path c and part path p1, and the catalogue
        // file sits at the top of the work folder.
        broken_media::place(folder.dir.file("velmora2.xml"), file);
        player_test::TestPlayer testPlayer;
        Player& player = testPlayer.player;
        const bool loaded = player.loadCatalogue("velmora2.xml");
        const std::vector<std::string> errors = folder.errors();
        // Only the cuts marked mayStillWork may load, and a load that succeeds must hold both
        // tracks. A half-filled list counts as a failure of the test.
        if (loaded) {
            EXPECT_TRUE(file.mayStillWork);
            EXPECT_EQ(player.playList.size(), 2u);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_TRUE(player.playList.empty());
            EXPECT_TRUE(player.compilations.empty());
            ASSERT_EQ(errors.size(), 1u);
            // rfind with position 0 checks only for a match at the very start, so the line must
            // begin with "Error: ".
            EXPECT_EQ(errors[0].rfind("Error: ", 0), 0u) << errors[0];
            // The player still answers its commands with nothing to play.
            player.command(PlayerCommand::Next);
            player.command(PlayerCommand::Play);
            player.update(16);
            EXPECT_EQ(player.current, -1);
        }
    }
}

// Only the information file is broken here, so the catalogue itself always loads and the track is
// always present.
TEST(BrokenMedia, BrokenInformationFilesLeaveTheScrollTextWithoutThem) {
    for (const BrokenFile& file : broken_media::brokenVersions("About the tide.\nSecond line.\n", "\x89PNG\r\n")) {
        SCOPED_TRACE(file.name);
        WorkFolder folder;
        folder.write("velmora2.xml", player_test::catalogueXml(
                                         player_test::trackXml(1, "Tide", "245", "t.wav", "t.txt", "Ann")));
        makeDirs(folder.dir.file("compilations/c/p1"));
        broken_media::place(folder.dir.file("compilations/c/p1/t.txt"), file);
        player_test::TestPlayer testPlayer;
        Player& player = testPlayer.player;
        ASSERT_TRUE(player.loadCatalogue("velmora2.xml"));
        const std::string& text = player.playList.at(0).track->scrollText;
        // Any readable file, even an empty one, adds the "  * * *  " separator after "artist -
        // title". A folder, a self-looping link or a named pipe leaves the bare "artist - title".
        // The pipe has no writer, so the loader has to turn it away rather than wait on it.
        if (file.damage == Damage::Bytes) {
            EXPECT_EQ(text.rfind("Ann - Tide  * * *  ", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, "Ann - Tide");
        }
        // Random bytes and the other-kind file are not UTF-8, so whatever the loader keeps from
        // them must come out converted into valid UTF-8.
        EXPECT_TRUE(isValidUtf8(text));
    }
}

TEST(BrokenMedia, AboutAndNamesFilesFallBackWhenTheyCannotBeRead) {
    const std::string good = "About\nMusic by Ann\nCode by Bo\n";
    // The other-kind file is built with an explicit length of 4 so that its NUL byte is kept. The
    // const char* constructor would stop at that NUL.
    for (const BrokenFile& file : broken_media::brokenVersions(good, std::string("\0\x01\xff\xfe", 4))) {
        SCOPED_TRACE(file.name);
        WorkFolder folder;
        broken_media::place(folder.dir.file("about.txt"), file);
        broken_media::place(folder.dir.file("names.txt"), file);
        AboutPanel panel;
        CreditsCloud cloud;
        const std::vector<std::string> errors = folder.errors();
        if (file.damage != Damage::Bytes) {
            EXPECT_EQ(panel.lines, std::vector<std::string>{"ABOUT"});
            EXPECT_EQ(cloud.names, std::vector<std::string>{"A lot of people"});
            EXPECT_EQ(errors, (std::vector<std::string>{"Error loading about file: about.txt",
                                                         "Error loading about file: names.txt"}));
        } else {
            EXPECT_TRUE(errors.empty());
            ASSERT_FALSE(panel.lines.empty()); // an empty file still has its title
            for (const std::string& line : panel.lines)
                EXPECT_TRUE(isValidUtf8(line));
            // Whatever the names file held, the cloud's count and its positions must stay the same
            // size as its name list.
            EXPECT_EQ(cloud.count, static_cast<int>(cloud.names.size()));
            EXPECT_EQ(cloud.positions.size(), cloud.names.size());
        }
    }
}

TEST(BrokenMedia, GlyphStripLoadsOrKeepsTheBuiltInTable) {
    TempDir scratch;
    const std::string good = pngStrip(scratch);
    for (const BrokenFile& file : broken_media::brokenVersions(good, "About\n")) {
        SCOPED_TRACE(file.name);
        WorkFolder folder;
        broken_media::place(folder.dir.file("bracketfont.png"), file);
        BitmapFont font;
        // A healthy glyph strip replaces the built-in table, and the font then owns the table it
        // loaded.
        const bool loaded = font.loadBitmapFont("bracketfont.png");
        const std::vector<std::string> errors = folder.errors();
        if (loaded) {
            EXPECT_TRUE(file.mayStillWork);
            EXPECT_TRUE(font.ownsFont);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_FALSE(font.ownsFont);
            // On failure the font points back at the shared built-in table and does not own it, so
            // nothing is freed twice.
            EXPECT_EQ(font.font, builtInGlyphTable());
            EXPECT_EQ(errors, std::vector<std::string>{"Unable to load BitmapFont: bracketfont.png"});
        }
    }
}

TEST(BrokenMedia, PicturesClaimingMoreThanTheyHoldAreRefused) {
    TempDir scratch;
    std::string png = pngStrip(scratch);
    // Each field of the 18-byte TGA header starts at zero, and only the fields set below differ.
    // Width and height are stored little-endian: bytes 0x00, 0x39 read as 0x3900, which is 14592.
    std::string tga(18, '\0');
    tga[2] = 2;                        // uncompressed true colour
    tga[12] = 0x00, tga[13] = 0x39;    // 14592 pixels wide
    tga[14] = 0x4e, tga[15] = char(0x80); // 32846 high: 1.9 GB of pixels in 18 bytes
    // With 32 bits per pixel, the header claims 14592 × 32846 × 4 = 1,917,155,328 bytes.
    tga[16] = 32;
    std::string pngHuge = png;         // the header chunk's height raised to 65536
    // In a PNG the header chunk's height is four big-endian bytes at offsets 20 to 23. Setting
    // them to 00 01 00 00 gives 65536.
    pngHuge[20] = 0, pngHuge[21] = 1, pngHuge[22] = 0, pngHuge[23] = 0;
    std::string pngLongChunk = png;    // the header chunk's length field raised to 2 GB
    pngLongChunk[8] = 0x7f;
    // At 4 bytes a pixel, 16 × 8 pixels need 512 bytes of data, but only the 40 bytes appended
    // after the header are present.
    std::string tgaShort = tga;        // 16 x 8 promised, 10 pixels held
    tgaShort[12] = 16, tgaShort[13] = 0, tgaShort[14] = 8, tgaShort[15] = 0;
    tgaShort += std::string(40, '\x7f');
    const std::pair<const char*, std::string> cases[] = {
        {"huge.tga", tga}, {"huge.png", pngHuge}, {"longchunk.png", pngLongChunk}, {"short.tga", tgaShort}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WorkFolder folder;
        folder.write(name, bytes);
        BitmapFont font;
        // Every crafted picture must be refused before the loader allocates or reads what its
        // header promises, with one error that names the file.
        EXPECT_FALSE(font.loadBitmapFont(name));
        EXPECT_EQ(folder.errors(), std::vector<std::string>{"Unable to load BitmapFont: " + std::string(name)});
    }
    // The healthy strip under a name of any case still loads.
    WorkFolder folder;
    folder.write("STRIP.PNG", png);
    BitmapFont font;
    EXPECT_TRUE(font.loadBitmapFont("STRIP.PNG"));
    EXPECT_TRUE(font.isLit(65, 1, 0)); // cell 33 (A), pixel 265 = 8 * 33 + 1
}

TEST(BrokenMedia, MusicFilesOpenAndPlayOrAnswerAnError) {
    TempDir scratch;
    struct Kind {
        const char* name;
        std::string bytes;
    };
    std::vector<Kind> kinds;
    const std::pair<const char*, AudioKind> sampled[] = {{"wav", AudioKind::Wav16}, {"ogg", AudioKind::OggVorbis},
                                                         {"flac", AudioKind::Flac}, {"mp3", AudioKind::Mp3},
                                                         {"opus", AudioKind::Opus}};
    for (const auto& [suffix, kind] : sampled) {
        const std::string path = scratch.file(std::string("tone.") + suffix);
        std::string log;
        // If the tool making the file fails, its captured log is printed with the suffix.
        ASSERT_TRUE(makeSineFile(path, kind, 1.0, 44100, 440.0, 0.5, &log)) << suffix << ": " << log;
        kinds.push_back({suffix, readFile(path)});
    }
    // A float WAV whose samples are not numbers, infinite or enormous: the sound layer
    // plays them as silence or clips them, and nothing that is not a number reaches the mix.
    {
        const std::string path = scratch.file("float.wav");
        ASSERT_TRUE(writeSineWav(path, 0.5, 8000, 1, 440.0, 0.5, 32));
        std::string bytes = readFile(path);
        // In WAV the samples begin 8 bytes after the "data" tag, which is followed by a 4-byte
        // size.
        const size_t data = bytes.find("data");
        ASSERT_NE(data, std::string::npos);
        const float odd[4] = {std::nanf(""), INFINITY, -3e38f, 0.25f};
        // Each 4-byte float sample is overwritten in turn by NaN, +infinity, -3e38 and 0.25. The
        // cycle repeats to the end of the file.
        for (size_t at = data + 8, i = 0; at + 4 <= bytes.size(); at += 4, ++i)
            std::memcpy(&bytes[at], &odd[i % 4], 4);
        kinds.push_back({"float wav", bytes});
    }
    ModuleTone tone;
    kinds.push_back({"mod", makeModModule(tone)});
    kinds.push_back({"xm", makeXmModule(tone)});

    // Manual output sends no sound to a device. Mixing only happens when mixManual is called, so
    // the test can inspect every mixed value.
    SoundLibrary* library = nullptr;
    ASSERT_EQ(SoundLibrary::create(&library, OutputType::Manual), SoundResult::Ok);
    ASSERT_EQ(library->init(maxSoundChannels, 0, nullptr), SoundResult::Ok);
    // The buffer holds 4800 frames of two floats each, which is what one mixManual call fills.
    std::vector<float> block(2 * 4800);
    for (const Kind& kind : kinds) {
        for (const BrokenFile& file : broken_media::brokenVersions(kind.bytes, "\x89PNG\r\n\x1a\n")) {
            SCOPED_TRACE(std::string(kind.name) + ": " + file.name);
            const std::string path = scratch.file(std::string("broken.") + kind.name);
            broken_media::place(path, file);
            Sound* sound = nullptr;
            const int result = library->createSound(path.c_str(), streamMode, &sound);
            // For damage other than Bytes the bytes field is also empty, which is why damage is
            // tested as well. An empty real file must give FileEmpty, while a folder, a looping
            // link or a pipe must give FileNotFound.
            if (file.damage != Damage::Bytes || file.bytes.empty()) {
                EXPECT_EQ(result, file.bytes.empty() && file.damage == Damage::Bytes ? SoundResult::FileEmpty
                                                                                      : SoundResult::FileNotFound);
            }
            // Any other refusal is accepted, as long as no sound is handed back and the code has a
            // known text.
            if (result != SoundResult::Ok) {
                EXPECT_EQ(sound, nullptr);
                EXPECT_NE(std::string(soundResultText(result)), "Unknown error.");
                continue;
            }
            unsigned length = 0;
            EXPECT_EQ(library->soundGetLength(sound, &length, TimeUnit::Ms), SoundResult::Ok);
            // A cut or random header must not make the length claim more than 24 hours.
            EXPECT_LE(length, 24u * 3600u * 1000u);
            Channel channel;
            ASSERT_EQ(library->playSound(-1, sound, false, &channel), SoundResult::Ok);
            // Ten blocks are mixed, and every float in them must be finite. A single NaN or
            // infinity from the float WAV fails the test.
            for (int i = 0; i < 10; ++i) {
                ASSERT_EQ(library->mixManual(4800, block.data()), SoundResult::Ok);
                for (float v : block)
                    ASSERT_TRUE(std::isfinite(v));
            }
            EXPECT_EQ(library->soundRelease(sound), SoundResult::Ok);
        }
    }
    // Every sound that was created has been released, and refused files must have left nothing
    // open.
    EXPECT_EQ(library->openSoundCount(), 0);
    library->release();
}
