// Cost of turning a 1920 x 1080 PNG into a GL texture: decoding the file, and the
// upload alone (padding to 2048 x 2048 and handing it to GL) with and without mipmaps,
// as reupload() does after the GL context is re-created. Runs in a window of its own on
// a private X server (Mesa llvmpipe).
#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "render/Texture.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {
std::string pngPath;
}

static void DecodeAndUploadPng(benchmark::State& state) {
    const bool mipmap = state.range(0) != 0;
    for (auto _ : state) {
        Texture* texture = new Texture(pngPath, mipmap, true);
        glFinish();
        texture->release();
        delete texture;
    }
    state.SetLabel(mipmap ? "load, mipmapped" : "load, plain");
}
BENCHMARK(DecodeAndUploadPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void Reupload(benchmark::State& state) {
    const bool mipmap = state.range(0) != 0;
    Texture texture;
    texture.ownsGlName = true;
    texture.load(pngPath, mipmap);
    for (auto _ : state) {
        texture.reupload();
        glFinish();
    }
    texture.release();
    state.SetLabel(mipmap ? "reupload, mipmapped" : "reupload, plain");
}
BENCHMARK(Reupload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testing_support::XvfbSession xvfb;
    if (!xvfb.start())
        return 1;
    testing_support::TempDir dir;
    pngPath = dir.file("picture.png");
    // A full-screen picture with colour and alpha everywhere, as the layer images have.
    if (testing_support::runCommand("convert -size 1920x1080 gradient:red-blue -alpha set -channel A "
                                    "-evaluate set 80% +channel PNG32:'" + pngPath + "'") != 0) {
        std::fprintf(stderr, "could not make the test picture with ImageMagick\n");
        return 1;
    }
    testing_support::openTestWindow("texture bench");
    benchmark::RunSpecifiedBenchmarks();
    SDL_Quit();
    return 0;
}
