// demogen OUTDIR [FONTDIR]: makes the demo compilation "The Velmora Volume 2" in
// OUTDIR: catalogue, texts, pictures, font, modules and WAV renders. Tracks for the
// compressed formats are left as WAV renders in OUTDIR/.render with a list of jobs,
// encode.list ("format input output" per line), that tools/make-demo.sh hands to the
// encoders. FONTDIR holds the DejaVu fonts (default: Debian's folder).

#include "Canvas.h"
#include "Compilation.h"
#include "GlyphStrip.h"
#include "SongWriter.h"
#include "Pictures.h"
#include "Synth.h"
#include "TextPainter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace demo;

namespace {

bool failed = false;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::cerr << "demogen: could not write " << what << "\n";
        failed = true;
    }
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    check(static_cast<bool>(out), path);
}

bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: demogen OUTDIR [FONTDIR]\n";
        return 2;
    }
    const std::string out = argv[1];
    const std::string fonts = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu";
    const std::string music = out + "/compilations/" + compilationPath;
    const std::string render = out + "/.render";
    std::error_code error;
    for (const PartSpec& part : demoParts())
        fs::create_directories(music + "/" + part.path, error);
    fs::create_directories(out + "/data/buttons", error);
    fs::create_directories(render, error);

    TextPainter bold(fonts + "/DejaVuSans-Bold.ttf");
    TextPainter plain(fonts + "/DejaVuSansCondensed.ttf");
    if (!bold.ok() || !plain.ok()) {
        std::cerr << "demogen: the DejaVu fonts are missing from " << fonts << "\n";
        return 1;
    }

    // Music, and the catalogue with the true length of every track.
    std::vector<int> durations;
    std::ostringstream jobs;
    for (const TrackSpec& t : demoTracks()) {
        Song song = composeSong(t.plan);
        std::string dir = music + "/" + demoParts()[t.part - 1].path + "/";
        std::string file = dir + t.stem + "." + suffixOf(t.format);
        writeText(dir + t.stem + ".txt", t.info);
        if (t.format == Format::Mod || t.format == Format::Xm) {
            check(t.format == Format::Mod ? writeMod(song, file) : writeXm(song, file), file);
            durations.push_back(static_cast<int>(song.seconds() + 0.5));
            continue;
        }
        // The plain formats stay small: WAV at 22.05 kHz mono, the rest at 44.1 kHz stereo.
        Render sound = renderSong(song, t.format == Format::Wav ? 22050 : 44100);
        durations.push_back(sound.seconds());
        if (t.format == Format::Wav) {
            check(writeWav(sound, file, true), file);
        } else {
            std::string wav = render + "/" + t.stem + ".wav";
            check(writeWav(sound, wav, false), wav);
            jobs << suffixOf(t.format) << " " << wav << " " << file << "\n";
        }
    }
    writeText(render + "/encode.list", jobs.str());
    writeText(out + "/velmora2.xml", catalogueXml(durations));
    writeText(out + "/about.txt", aboutText());
    writeText(out + "/names.txt", namesText());
    writeText(out + "/default.txt", defaultScrollText());

    // Pictures.
    const std::string data = out + "/data/";
    const Canvas background = makeBackground();
    const Canvas underlay = makeUnderlay();
    check(writePng(background, data + "bg.png"), "bg.png");
    check(writePng(underlay, data + "underlay.png"), "underlay.png");
    Canvas beneath = background;
    beneath.draw(underlay, 0, 0);
    check(writePng(makeOverlay(bold, plain, beneath), data + "overlay.png"), "overlay.png");
    const char* const suffixes[3] = {".png", "-hover.png", "-pressed.png"};
    const ButtonFace faces[3] = {ButtonFace::Normal, ButtonFace::Hover, ButtonFace::Pressed};
    for (const ButtonSpec& spec : buttonSpecs)
        for (int f = 0; f < 3; ++f) {
            std::string path = data + "buttons/" + spec.stem + suffixes[f];
            check(writePng(makeButton(spec, faces[f], bold), path), path);
        }
    check(writePng(makeGlyphStrip(), data + "bracketfont.png"), "bracketfont.png");
    check(writeTga(makeParticle(), data + "particle_t.tga"), "particle_t.tga");
    check(writePng(makeLogo(bold), data + "logo.png"), "logo.png");
    check(writePng(makeTitlePicture(bold), data + "velmora2.png"), "velmora2.png");

    // The proportional font of the program, a free font, with its licence.
    check(copyFile(fonts + "/DejaVuSansCondensed-Bold.ttf", data + "HEMIHEAD.ttf"), "HEMIHEAD.ttf");
    bool licence = false;
    for (const char* doc : {"/usr/share/doc/fonts-dejavu-extra/copyright", "/usr/share/doc/fonts-dejavu-core/copyright"})
        if (!licence && copyFile(doc, data + "HEMIHEAD-LICENSE.txt"))
            licence = true;
    check(licence, "HEMIHEAD-LICENSE.txt");
    return failed ? 1 : 0;
}
