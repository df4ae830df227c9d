// The disk tool run as a group runs it before a release: on the demo compilation, on
// small disks with one planted fault each, on wrong durations, and on bad input of
// every kind. The disks are made of pieces of the demo compilation (its pictures,
// font, texts and a module) and tones the test makes.
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

using namespace testing_support;

namespace {

// Both paths come from the build as MUSICDISK_DEMO_DIR and MUSICDISK_DISKTOOL.
const std::string demo = MUSICDISK_DEMO_DIR;
const std::string tool = MUSICDISK_DISKTOOL;

// Single quotes pass a path holding spaces or shell characters, such as the & in a later title, to
// the shell as one word.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

struct ToolRun {
    int status = -1;                  // -1 when the tool died of a signal
    std::string out;                  // standard output
    std::string err;                  // standard error
    std::vector<std::string> findings; // the "error ..." and "warning ..." lines
    // Left empty when the tool prints nothing.
    std::string summary;              // the last line
};

// Runs the tool; a minute is far more than any of these takes, and a hang ends as status 124.
ToolRun runTool(const std::string& args) {
    TempDir errors;
    ToolRun run;
    // runCommand captures only standard output, so standard error goes to a file in a folder of
    // its own and is read back after the run.
    run.status = runCommand("timeout 60 " + quoted(tool) + " " + args + " 2>" + quoted(errors.file("err")), &run.out);
    run.err = readFile(errors.file("err"));
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind(prefix, 0) == 0 tests whether the line starts with the prefix; the summary is
        // still set on every line, so it ends as the last one.
        if (line.rfind("error ", 0) == 0 || line.rfind("warning ", 0) == 0)
            run.findings.push_back(line);
        run.summary = line;
    }
    return run;
}

// The small disk's tracks, one element a line: track k's element is on line 12 + 9k,
// its title on 13 + 9k, duration 14 + 9k, filename 15 + 9k, infofile 16 + 9k.
struct SmallTrack {
    std::string title, artist, stem, suffix;
    unsigned duration;
};
// Durations in whole seconds: 54 for the module and 3 for each tone. Their sum, 60, is the "1:00
// of music" the summaries expect.
const std::vector<SmallTrack> smallTracks = {
    {"Glass Harbour", "Synth Unit", "01-glass-harbour", "mod", 54},
    {"Night Tone", "Test Sines", "02-night-tone", "wav", 3},
    {"Amber Tone", "Test Sines", "03-amber-tone", "ogg", 3},
};
// The compilation's path "small" and the part's path "one" under compilations/, as the catalogue
// below names them.
const std::string music = "compilations/small/one/";

// lineEnd lets the same catalogue be written with Windows line ends. durations needs at least one
// value per small track, since it is read by track number.
std::string smallCatalogue(const std::vector<unsigned>& durations, const std::string& lineEnd = "\n") {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lineEnd + "<compilation>" + lineEnd +
                    "    <title>Small Disk</title>" + lineEnd + "    <version>1.0</version>" + lineEnd +
                    "    <releasedate>2026-12-10</releasedate>" + lineEnd + "    <path>small</path>" + lineEnd +
                    "    <parts>" + lineEnd + "        <part index=\"1\">" + lineEnd +
                    "            <title>One</title>" + lineEnd + "            <path>one</path>" + lineEnd +
                    "            <tracks>" + lineEnd;
    for (size_t k = 0; k < smallTracks.size(); ++k) {
        const SmallTrack& t = smallTracks[k];
        const std::string in = "                    ";
        x += "                <track index=\"" + std::to_string(k + 1) + "\">" + lineEnd;
        x += in + "<title>" + t.title + "</title>" + lineEnd;
        x += in + "<duration>" + std::to_string(durations[k]) + "</duration>" + lineEnd;
        x += in + "<filename>" + t.stem + "." + t.suffix + "</filename>" + lineEnd;
        x += in + "<infofile>" + t.stem + ".txt</infofile>" + lineEnd;
        x += in + "<artist>" + lineEnd + in + "    <name>" + t.artist + "</name>" + lineEnd + in + "</artist>" + lineEnd;
        x += "                </track>" + lineEnd;
    }
    x += "            </tracks>" + lineEnd + "        </part>" + lineEnd + "    </parts>" + lineEnd + "</compilation>" +
         lineEnd;
    return x;
}

std::vector<unsigned> rightDurations() {
    std::vector<unsigned> d;
    for (const SmallTrack& t : smallTracks)
        d.push_back(t.duration);
    return d;
}

// One small disk, made once; each case copies it.
class DiskToolTest : public testing::Test {
protected:
    // Built once for the whole suite and deleted after it. The cases never change it: each works
    // on its own copy, and one links back to it from outside that copy.
    static TempDir* base;

    static void SetUpTestSuite() {
        base = new TempDir();
        const std::string b = base->path();
        // The demo's data folder brings the pictures and font the checks look at; the three texts
        // and the module are copied one by one below.
        ASSERT_EQ(runCommand("cp -r " + quoted(demo + "/data") + " " + quoted(b + "/data")), 0);
        for (const char* text : {"about.txt", "names.txt", "default.txt"})
            writeFile(b + "/" + text, readFile(demo + "/" + text));
        makeDirs(b + "/" + music);
        writeFile(b + "/" + music + "01-glass-harbour.mod",
                  readFile(demo + "/compilations/velmora2/part1/01-glass-harbour.mod"));
        ASSERT_TRUE(writeSineWav(b + "/" + music + "02-night-tone.wav", 3.0, 22050, 1, 330.0, 0.5));
        ASSERT_TRUE(makeSineFile(b + "/" + music + "03-amber-tone.ogg", AudioKind::OggVorbis, 3.0, 44100, 440.0, 0.5));
        for (const SmallTrack& t : smallTracks)
            writeFile(b + "/" + music + t.stem + ".txt", t.title + " by " + t.artist + ".\n");
        // The catalogue is written last, with the right durations, so the small disk checks clean.
        writeFile(b + "/velmora2.xml", smallCatalogue(rightDurations()));
    }
    static void TearDownTestSuite() {
        delete base;
        base = nullptr;
    }

    // A copy of the small disk in a folder of its own.
    std::string copyOfSmallDisk(const TempDir& dir) {
        // cp -r into a path that does not yet exist creates it as a copy of the base folder, and
        // not as a folder inside it.
        const std::string copy = dir.file("disk");
        EXPECT_EQ(runCommand("cp -r " + quoted(base->path()) + " " + quoted(copy)), 0);
        return copy;
    }
};

TempDir* DiskToolTest::base = nullptr;

// Replaces only the first occurrence. When the text is not found, the ASSERT ends the function
// before the file is written, so the fault is never planted and the test fails.
void replaceIn(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = readFile(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

// Makes file a 32-bit PNG from ImageMagick's input and operations.
void picture(const std::string& file, const std::string& input) {
    std::string output;
    // PNG32: makes ImageMagick write 8-bit RGBA whatever the input. 2>&1 puts its messages into
    // the output, which is shown on failure.
    ASSERT_EQ(runCommand("convert " + input + " PNG32:" + quoted(file) + " 2>&1", &output), 0) << input << output;
}

} // namespace

// The demo compilation must give exactly this summary line, with the track count and total length,
// and nothing on standard error.
TEST(DiskTool, DemoCompilationChecksWithoutProblems) {
    const ToolRun run = runTool("check " + quoted(demo));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.findings.empty()) << run.out;
    EXPECT_EQ(run.summary, "check: no problems in " + demo + " (9 tracks, 10:43 of music)");
    EXPECT_EQ(run.err, "");
}

TEST_F(DiskToolTest, SmallDiskChecksWithoutProblems) {
    const ToolRun run = runTool("check " + quoted(base->path()));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(run.findings.empty()) << run.out;
    EXPECT_NE(run.summary.find("(3 tracks, 1:00 of music)"), std::string::npos) << run.summary;

    // Named by a path relative to where the tool runs, the disk is read just the same.
    const std::string relative = std::filesystem::relative(base->path()).string();
    ASSERT_EQ(relative.rfind("../", 0), 0u) << relative;
    const ToolRun fromElsewhere = runTool("check " + quoted(relative));
    EXPECT_EQ(fromElsewhere.status, 0) << fromElsewhere.out << fromElsewhere.err;
    EXPECT_TRUE(fromElsewhere.findings.empty()) << fromElsewhere.out;
}

// Each case plants one fault in a fresh copy. The tool must report exactly one finding, starting
// with the expected "error FILE[:LINE]" or "warning FILE[:LINE]", and exit with 1 after an error
// or 0 after a warning.
TEST_F(DiskToolTest, EachPlantedFaultIsFoundOnceWithItsFileAndNothingElse) {
    const std::string xml = "velmora2.xml";
    const struct {
        const char* name;
        std::function<void(const std::string&)> plant;
        const char* where; // "error FILE[:LINE]" or "warning FILE[:LINE]"
        const char* what;  // a phrase of the finding
    } cases[] = {
        // The catalogue's syntax and structure.
        {"catalogue missing", [](const std::string& d) { std::remove((d + "/velmora2.xml").c_str()); },
         "error velmora2.xml", "missing: the music disk has nothing to play"},
        {"catalogue not well-formed",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<title>One</title>", "<title>One</titel>"); },
         "error velmora2.xml:9", "not well-formed XML"},
        {"a million bytes of nonsense as catalogue",
         [](const std::string& d) {
             std::string nonsense;
             uint32_t state = 7;
             for (int i = 0; i < 1000000; ++i) {
                 state = state * 1103515245u + 12345u;
                 // Bytes from 1 to 255, so never NUL. The expected phrase is empty, which any
                 // finding's text contains, so only the file and the error count are checked.
                 nonsense += static_cast<char>(1 + (state >> 16) % 255);
             }
             writeFile(d + "/velmora2.xml", nonsense);
         },
         "error velmora2.xml", ""},
        {"element missing",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<filename>02-night-tone.wav</filename>", ""); },
         "error velmora2.xml:21", "<track> has no <filename>"},
        {"comment among the tracks",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "                <track index=\"3\">", "<!-- x -->\n                <track index=\"3\">"); },
         "error velmora2.xml:30", "a comment stands among the tracks"},
        {"comment where a value is expected",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<title>Night Tone", "<title><!-- tbd -->Night Tone"); },
         "error velmora2.xml:22", "a comment stands where the value of <title> is expected"},
        {"index that is no number",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<track index=\"2\">", "<track index=\"two\">"); },
         "error velmora2.xml:21", "is not a number"},
        {"index twice",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<track index=\"3\">", "<track index=\"2\">"); },
         "error velmora2.xml:30", "both show as 102"},
        {"catalogue nested deeper than the music disk reads",
         [&](const std::string& d) {
             std::string deep;
             for (int i = 0; i < 40; ++i)
                 deep += "<x>";
             for (int i = 0; i < 40; ++i)
                 deep += "</x>";
             replaceIn(d + "/" + xml, "<title>Glass Harbour</title>", "<title>Glass Harbour</title>" + deep);
         },
         "error velmora2.xml:13", "Couldn't load velmora2.xml: its elements nest deeper than 32 levels (line 13)"},
        {"catalogue larger than the music disk reads",
         [](const std::string& d) { ASSERT_EQ(truncate((d + "/velmora2.xml").c_str(), 40 << 20), 0); },
         "error velmora2.xml", "is larger than 32 MB"},
        {"catalogue a named pipe",
         [](const std::string& d) {
             std::remove((d + "/velmora2.xml").c_str());
             ASSERT_EQ(mkfifo((d + "/velmora2.xml").c_str(), 0600), 0);
         },
         "error velmora2.xml", "is not a file"},
        {"title longer than the music disk keeps",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<title>Glass Harbour", "<title>" + std::string(201, 'g')); },
         "error velmora2.xml:13", "has 201 characters: the music disk cuts it to its first 200"},
        {"unknown element",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<title>Glass Harbour</title>", "<title>Glass Harbour</title><coment>x</coment>"); },
         "warning velmora2.xml:13", "does not read <coment>"},
        // The music.
        {"music file missing, its name in another case",
         [](const std::string& d) { std::rename((d + "/" + music + "03-amber-tone.ogg").c_str(), (d + "/" + music + "03-Amber-Tone.ogg").c_str()); },
         "error velmora2.xml:33", "there is \"03-Amber-Tone.ogg\", which differs only in upper and lower case"},
        {"part folder missing",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<path>one</path>", "<path>two</path>"); },
         "error velmora2.xml:10", "the part's folder compilations/small/two does not exist"},
        {"music file named with a Windows path",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<filename>02-night-tone.wav", "<filename>sub\\02-night-tone.wav"); },
         "error velmora2.xml:24", "folder names are separated by /, not by \\"},
        {"music file outside the disk",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "02-night-tone.wav", "../../../../outside.wav"); },
         "error velmora2.xml:24", "leads outside the disk folder"},
        {"music file a link that leaves the disk",
         [](const std::string& d) {
             const std::string f = d + "/" + music + "02-night-tone.wav";
             std::remove(f.c_str());
             // The link points at the same file in the shared base disk, so the sound is fine but
             // lies outside the copied disk.
             ASSERT_EQ(symlink((base->path() + "/" + music + "02-night-tone.wav").c_str(), f.c_str()), 0);
         },
         "error velmora2.xml:24", "leads outside the disk folder"},
        {"music file a link loop",
         [](const std::string& d) {
             const std::string f = d + "/" + music + "03-amber-tone.ogg";
             std::remove(f.c_str());
             // A relative target is resolved in the link's own folder, so the link names itself
             // and can never be followed to a file.
             ASSERT_EQ(symlink("03-amber-tone.ogg", f.c_str()), 0);
         },
         "error velmora2.xml:33", "does not exist"},
        {"music file a named pipe",
         [](const std::string& d) {
             const std::string f = d + "/" + music + "03-amber-tone.ogg";
             std::remove(f.c_str());
             ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
         },
         "error velmora2.xml:33", "is not a file"},
        {"compilation folder an absolute path",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<path>small</path>", "<path>/small</path>"); },
         "error velmora2.xml:6", "the compilation's folder compilations//small leads outside the disk folder"},
        {"part folder climbing out",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<path>one</path>", "<path>../../../one</path>"); },
         "error velmora2.xml:10", "leads outside the disk folder: the music disk refuses every track in it (3 tracks)"},
        {"information file outside the disk",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "03-amber-tone.txt", "../../../../secret.txt"); },
         "error velmora2.xml:34", "the information file compilations/small/one/../../../../secret.txt leads outside"},
        {"information file a named pipe",
         [](const std::string& d) {
             const std::string f = d + "/" + music + "03-amber-tone.txt";
             std::remove(f.c_str());
             ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
         },
         "warning velmora2.xml:34", "is not a file"},
        {"music file unplayable",
         [](const std::string& d) { writeFile(d + "/" + music + "03-amber-tone.ogg", "not music\n"); },
         "error compilations/small/one/03-amber-tone.ogg", "the music disk cannot play it"},
        {"music file empty",
         [](const std::string& d) { writeFile(d + "/" + music + "03-amber-tone.ogg", ""); },
         "error compilations/small/one/03-amber-tone.ogg", "the file is empty"},
        {"music file cut short",
         [](const std::string& d) {
             const std::string f = d + "/" + music + "02-night-tone.wav";
             // The tone has 44100 bytes a second, so 60000 bytes minus the header is about 1.36 s,
             // which the message rounds to 0:01.4 of the announced 0:03.0.
             writeFile(f, readFile(f).substr(0, 60000));
         },
         "error compilations/small/one/02-night-tone.wav", "its sound breaks off after 0:01.4 of 0:03.0"},
        {"Ogg stream cut short",
         [](const std::string& d) {
             const std::string f = d + "/" + music + "03-amber-tone.ogg";
             const std::string bytes = readFile(f);
             writeFile(f, bytes.substr(0, bytes.size() / 2));
         },
         "error compilations/small/one/03-amber-tone.ogg", "is cut short"},
        {"duration wrong",
         [&](const std::string& d) { replaceIn(d + "/" + xml, "<duration>54</duration>", "<duration>60</duration>"); },
         "error velmora2.xml:14", "<duration> says 60 s (1:00) but the music plays 0:53.9"},
        // The texts.
        {"information file missing",
         [](const std::string& d) { std::remove((d + "/" + music + "03-amber-tone.txt").c_str()); },
         "warning velmora2.xml:34", "the scroller shows only the artist and title"},
        {"scroller cannot show a letter",
         [](const std::string& d) {
             const std::string f = d + "/" + music + "01-glass-harbour.txt";
             writeFile(f, readFile(f) + "Stra\xC3\x9F" "e\n");
         },
         "error compilations/small/one/01-glass-harbour.txt:2", "the scroller cannot show '\xC3\x9F' (U+00DF, line 2)"},
        {"font lacks a glyph",
         [](const std::string& d) { writeFile(d + "/about.txt", readFile(d + "/about.txt") + "\xE6\xBC\xA2\n"); },
         "error about.txt:12", "has no glyph for '\xE6\xBC\xA2' (U+6F22, line 12)"},
        {"text in UTF-16",
         [](const std::string& d) { writeFile(d + "/names.txt", std::string("\xFF\xFEN\0a\0m\0e\0\n\0", 12)); },
         "error names.txt", "UTF-16"},
        {"about text a named pipe",
         [](const std::string& d) {
             std::remove((d + "/about.txt").c_str());
             ASSERT_EQ(mkfifo((d + "/about.txt").c_str(), 0600), 0);
         },
         "error about.txt", "is not a file"},
        {"about text larger than the music disk reads",
         [](const std::string& d) { ASSERT_EQ(truncate((d + "/about.txt").c_str(), 40 << 20), 0); },
         "error about.txt", "is larger than 32 MB"},
        {"scroller text missing", [](const std::string& d) { std::remove((d + "/default.txt").c_str()); },
         "warning default.txt", "missing"},
        {"font does not load", [](const std::string& d) { writeFile(d + "/data/HEMIHEAD.ttf", "not a font"); },
         "error data/HEMIHEAD.ttf", "does not load as a font"},
        // The pictures.
        {"picture missing", [](const std::string& d) { std::remove((d + "/data/bg.png").c_str()); },
         "error data/bg.png", "missing"},
        {"picture unreadable", [](const std::string& d) { writeFile(d + "/data/underlay.png", "not a picture"); },
         "error data/underlay.png", "cannot be read as a picture"},
        {"picture of another size",
         [](const std::string& d) { picture(d + "/data/bg.png", "-size 1280x720 xc:black"); },
         "error data/bg.png", "is 1280 x 720"},
        {"picture outside the disk",
         [](const std::string& d) {
             std::remove((d + "/data/logo.png").c_str());
             ASSERT_EQ(symlink((demo + "/data/logo.png").c_str(), (d + "/data/logo.png").c_str()), 0);
         },
         "error data/logo.png", "leads outside the disk folder"},
        {"button with no visible pixel",
         [](const std::string& d) { picture(d + "/data/buttons/about.png", "-size 32x32 xc:none"); },
         "error data/buttons/about.png", "has no visible pixel"},
        {"button face of another size",
         [](const std::string& d) { picture(d + "/data/buttons/stop-pressed.png", "-size 100x30 xc:red"); },
         "error data/buttons/stop-pressed.png", "is 100 x 30 but the normal face is 124 x 36"},
        {"title picture not square",
         [](const std::string& d) { picture(d + "/data/velmora2.png", "-size 512x300 xc:red"); },
         "error data/velmora2.png", "is 512 x 300"},
        {"logo too large", [](const std::string& d) { picture(d + "/data/logo.png", "-size 600x100 xc:red"); },
         "error data/logo.png", "is 600 x 100"},
        {"glyph strip too low",
         [](const std::string& d) { picture(d + "/data/bracketfont.png", "-size 856x4 xc:white"); },
         "error data/bracketfont.png", "is 856 x 4"},
        {"overlay lets the list through above its window",
         [](const std::string& d) {
             // Lowers the alpha of one region of the demo's own overlay to 88 %, leaving the rest
             // of the picture as it was.
             picture(d + "/data/overlay.png", quoted(d + "/data/overlay.png") +
                                                  " -region 672x90+185+130 -channel A -evaluate set 88% +channel");
         },
         "warning data/overlay.png", "lets the track list show through above the list's window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string disk = copyOfSmallDisk(dir);
        c.plant(disk);
        const ToolRun run = runTool("check " + quoted(disk));
        // The expected status and summary both follow from whether the expected finding is an
        // error or a warning.
        const bool error = std::string(c.where).rfind("error", 0) == 0;
        EXPECT_EQ(run.status, error ? 1 : 0) << run.out << run.err;
        EXPECT_EQ(run.findings.size(), 1u) << run.out;
        // With no findings there is nothing to index, so the case ends here after the count check
        // has failed.
        if (run.findings.empty())
            continue;
        EXPECT_EQ(run.findings[0].rfind(std::string(c.where) + ": ", 0), 0u) << run.findings[0];
        EXPECT_NE(run.findings[0].find(c.what), std::string::npos) << run.findings[0];
        EXPECT_NE(run.summary.find(error ? "check: 1 error, 0 warnings" : "check: 0 errors, 1 warning"),
                  std::string::npos)
            << run.summary;
    }
}

TEST_F(DiskToolTest, DurationsWriteCorrectsOnlyTheDurationValues) {
    TempDir dir;
    const std::string disk = copyOfSmallDisk(dir);
    // Windows line ends and a Latin-1 title around the values: every byte but the
    // durations' digits must stay.
    std::string wrong = smallCatalogue({99, 3, 12}, "\r\n");
    const size_t title = wrong.find("Small Disk");
    // "Small Disk" is 10 bytes; the Latin-1 title puts a single high byte where UTF-8 would need
    // two.
    wrong.replace(title, 10, "Caf\xE9 Disk");
    writeFile(disk + "/velmora2.xml", wrong);

    ToolRun before = runTool("check " + quoted(disk));
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(before.findings.size(), 2u) << before.out;

    const ToolRun listed = runTool("durations " + quoted(disk));
    // Listing alone reports the differences with status 1. 99 s is shown as 1:39 next to the
    // 0:53.9 the module plays, and track 1 of part 1 is numbered 101.
    EXPECT_EQ(listed.status, 1) << listed.out << listed.err;
    EXPECT_NE(listed.out.find("101         1:39    0:53.9  compilations/small/one/01-glass-harbour.mod  (differs)"),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(readFile(disk + "/velmora2.xml"), wrong) << "durations without --write changed the catalogue";

    const ToolRun written = runTool("durations " + quoted(disk) + " --write");
    EXPECT_EQ(written.status, 0) << written.out << written.err;
    EXPECT_NE(written.out.find("durations: wrote 2 durations to velmora2.xml"), std::string::npos) << written.out;
    std::string expected = wrong;
    // "<duration>99<" is 13 characters. Keeping the closing '<' makes sure only the whole value is
    // matched, and the shorter "<duration>3<" shows the file may change length.
    expected.replace(expected.find("<duration>99<"), 13, "<duration>54<");
    expected.replace(expected.find("<duration>12<"), 13, "<duration>3<");
    // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure prints only the written catalogue.
    EXPECT_TRUE(readFile(disk + "/velmora2.xml") == expected) << readFile(disk + "/velmora2.xml");

    const ToolRun after = runTool("check " + quoted(disk));
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_TRUE(after.findings.empty()) << after.out;
    // Nothing is left to write.
    const ToolRun again = runTool("durations " + quoted(disk) + " --write");
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("wrote 0 durations"), std::string::npos) << again.out;
    EXPECT_TRUE(readFile(disk + "/velmora2.xml") == expected);
}

TEST_F(DiskToolTest, BadInputGetsAClearMessageAndAStatusButNoCrashOrHang) {
    TempDir dir;
    makeDirs(dir.file("empty"));
    writeFile(dir.file("plain-file"), "a file, not a folder");
    makeDirs(dir.file("full"));
    writeFile(dir.file("full/something"), "x");
    // A disk folder whose every file is a link loop: each names itself, or its partner.
    makeDirs(dir.file("loops/data"));
    // Every entry is a link that never reaches a file: velmora2.xml names itself, about.txt and
    // names.txt name each other, and compilations names a path through itself.
    for (const auto& [name, target] : {std::make_pair("loops/velmora2.xml", "velmora2.xml"),
                                       std::make_pair("loops/data/bg.png", "../data/bg.png"),
                                       std::make_pair("loops/about.txt", "names.txt"),
                                       std::make_pair("loops/names.txt", "about.txt"),
                                       std::make_pair("loops/compilations", "compilations/x")})
        ASSERT_EQ(symlink(target, dir.file(name).c_str()), 0);
    const std::string music = dir.file("music");
    makeDirs(music);
    writeFile(music + "/empty.ogg", "");
    // The module and two tones of the shared small disk, used as a source of music that plays.
    const std::string smallMusic = base->path() + "/compilations/small";

    const struct {
        const char* name;
        std::string args;
        int status;
        const char* out; // in standard output
        const char* err; // in standard error
    } cases[] = {
        {"no command", "", 2, "", "usage: disktool new"},
        {"unknown command", "frobnicate", 2, "", "unknown command frobnicate"},
        {"check without a folder", "check", 2, "", "check takes one folder"},
        {"check of a missing folder", "check " + quoted(dir.file("none")), 2, "", "is not a folder"},
        {"check of a file", "check " + quoted(dir.file("plain-file")), 2, "", "is not a folder"},
        {"check of an empty folder", "check " + quoted(dir.file("empty")), 1, "error velmora2.xml: missing", ""},
        {"check of link loops", "check " + quoted(dir.file("loops")), 1, "error velmora2.xml: missing", ""},
        {"durations of an empty folder", "durations " + quoted(dir.file("empty")), 1, "",
         "the catalogue cannot be read"},
        {"durations with an unknown option", "durations " + quoted(dir.file("empty")) + " --now", 2, "",
         "durations takes one folder and --write"},
        {"new without an output folder", "new " + quoted(music), 2, "", "new takes a music folder and an output folder"},
        {"new with an option missing its value", "new " + quoted(music) + " " + quoted(dir.file("o")) + " --title", 2,
         "", "--title needs a value"},
        {"new from an empty folder", "new " + quoted(dir.file("empty")) + " " + quoted(dir.file("out1")), 1, "",
         "no music the music disk plays"},
        {"new from a folder of an empty file", "new " + quoted(music) + " " + quoted(dir.file("out2")), 1, "",
         "no music the music disk plays"},
        {"new into a folder that is not empty", "new " + quoted(smallMusic) + " " + quoted(dir.file("full")), 1, "",
         "is not empty"},
        {"new into a folder that cannot be made",
         "new " + quoted(smallMusic) + " " + quoted(dir.file("plain-file") + "/disk"), 1, "", "cannot be made"},
        {"new into a folder that cannot be written", "new " + quoted(smallMusic) + " /proc/disktool-disk", 1, "",
         "cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.err << " not in: " << run.err;
    }
    // A failed new must not leave behind the output folders it was given.
    for (const char* out : {"out1", "out2"})
        EXPECT_FALSE(fileExists(dir.file(out))) << out << " made for a disk that was not made";
    EXPECT_EQ(runCommand("ls -A " + quoted(dir.file("full")) + " | wc -l | tr -d ' \\n'", nullptr), 0);
    EXPECT_EQ(readFile(dir.file("plain-file")), "a file, not a folder");
    std::string left;
    // The pattern catches any leftover entry whose name starts with .disktool- in the test's
    // folder, so a half-made disk would fail the test.
    runCommand("ls -A " + quoted(dir.path()) + " | grep '^.disktool-' || true", &left);
    EXPECT_EQ(left, "") << "a half-made disk was left behind";
}

// The music folder mixes a Latin-1 folder name, a UTF-8 one, a file name with a newline, two files
// that do not play, and a link to itself. new must make three tracks in two parts from it and skip
// the rest with a message.
TEST_F(DiskToolTest, NewTakesNamesInAnyEncodingAndSkipsWhatDoesNotPlay) {
    TempDir dir;
    const std::string music = dir.file("music");
    makeDirs(music + "/Caf\xE9 Side");     // a folder named in Latin-1
    makeDirs(music + "/\xE2\x98\x85 Stars"); // and one in UTF-8
    // ::music is the small disk's folder at namespace scope, which the local music above hides.
    const std::string tones = base->path() + "/" + ::music;
    writeFile(music + "/Caf\xE9 Side/Ann - Caf\xE9 Nuit.wav", readFile(tones + "02-night-tone.wav"));
    writeFile(music + "/Caf\xE9 Side/two\nlines.ogg", readFile(tones + "03-amber-tone.ogg"));
    writeFile(music + "/\xE2\x98\x85 Stars/01 - Glass.mod", readFile(tones + "01-glass-harbour.mod"));
    writeFile(music + "/\xE2\x98\x85 Stars/cover.png", "not music");
    writeFile(music + "/\xE2\x98\x85 Stars/zero.flac", "");
    // The link is named by its full path and points to itself, so it can never be followed.
    ASSERT_EQ(symlink((music + "/loop").c_str(), (music + "/loop").c_str()), 0);

    const std::string out = dir.file("disk");
    const ToolRun made = runTool("new " + quoted(music) + " " + quoted(out) + " --title 'Caf\xC3\xA9 & Co' --date 2026-12-24");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_NE(made.out.find("3 tracks in 2 parts"), std::string::npos) << made.out;
    EXPECT_NE(made.err.find("skipped loop"), std::string::npos) << made.err;
    // The two files are cover.png and the empty zero.flac; the looping link is named on its own.
    EXPECT_NE(made.err.find("skipped 2 files"), std::string::npos) << made.err;

    const std::string catalogue = readFile(out + "/velmora2.xml");
    // Titles come out in UTF-8, with & escaped as &amp; and the newline as a space. The artist is
    // split off before " - ". The module's title is Glass Harbour, not the file's "Glass". Folder
    // and file names are numbered, in lower case, with hyphens.
    for (const char* text : {"<title>Caf\xC3\xA9 &amp; Co</title>", "<releasedate>2026-12-24</releasedate>",
                             "<title>Caf\xC3\xA9 Side</title>", "<name>Ann</name>", "<title>Caf\xC3\xA9 Nuit</title>",
                             "<title>two lines</title>", "<title>Glass Harbour</title>", "<duration>54</duration>",
                             "<path>01-cafe-side</path>", "<filename>01-cafe-nuit.wav</filename>"})
        EXPECT_NE(catalogue.find(text), std::string::npos) << text << "\n" << catalogue;

    const ToolRun checked = runTool("check " + quoted(out));
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_TRUE(checked.findings.empty()) << checked.out;
    // The made disk must check clean with 54 + 3 + 3 seconds of music, shown as 1:00.
    EXPECT_NE(checked.summary.find("(3 tracks, 1:00 of music)"), std::string::npos) << checked.summary;
}
