// The program's entry point: reads the command line, hands the lifecycle hooks to the
// application object and runs it. The process ends inside run.
#include "app/CommandLine.h"
#include "app/Lifecycle.h"
#include "app/LayerLoaders.h"
#include "engine/Application.h"
#include "engine/Platform.h"

int main(int argc, char** argv) {
    LaunchOptions options = parseCommandLine(joinArguments(argc, argv), platformDisplaySize);
    useVsync = options.useVsync;
    playIntro = options.playIntro;
    startPaused = options.startPaused;
    application.frameRate = options.frameRate;

    registerHooks();
    prefetchPlayerPictures(); // decoded while the window and GL start
    application.create("The Velmora Volume 2", options.width, options.height, 32, options.fullscreen);
    application.run();
}
