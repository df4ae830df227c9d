#pragma once
// Where the mixer's sound goes. Each output is one file with one start function, picked
// by its OutputType; starting one fills in an Output, whose hooks the library calls
// afterwards:
//   SilentOutput.cpp  NoSound: a thread of its own runs the mixer at real-time pace and
//                     drops what it mixed. The model for the others: it has nothing but
//                     the mixing and the pacing.
//   DeviceOutput.cpp  Device: SDL 1.2's audio device pulls the mix through its callback
//                     and plays it as 16-bit stereo.
//   ManualOutput.cpp  Manual: nothing mixes until the mix hook is called.
// What every output keeps to: it mixes only inside a Mixer::Pass, at most mixBlockFrames
// at a time, at the format's rate, so a channel's position is the frames it was mixed
// for; once stop has returned no pass runs, and none starts again.
//
// Threads: start and stop run on the thread that owns the library; the passes run on
// the output's own thread (SDL's or the silent output's) or, for the manual output, on
// the thread that calls mix.

#include "audio/SoundLibrary.h"

class Mixer;

struct OutputFormat {
    int rate = 48000;              // Hz, stereo
    unsigned bufferFrames = 1024;  // frames a pass of the device or the silent output mixes: 21 ms at 48 kHz
};

struct Output {
    OutputType type = OutputType::NoSound; // which start function filled this in
    void* state = nullptr;                 // the running output's own; made by start, freed by stop
    // Ends the output: returns once no pass runs any more, and frees state. Set by every
    // start function; null while nothing runs.
    void (*stop)(Output& output) = nullptr;
    // Mixes frames into stereo (2 * frames floats; may be null) on the caller's thread
    // and returns a SoundResult code. Only the manual output has it: the others mix on
    // their own.
    int (*mix)(Output& output, int frames, float* stereo) = nullptr;
};

// Start functions: each starts driving mixer at format, and answers false (leaving
// output as it was) when it cannot.
bool startSilentOutput(Output& output, Mixer& mixer, const OutputFormat& format);
bool startManualOutput(Output& output, Mixer& mixer, const OutputFormat& format);
bool startDeviceOutput(Output& output, Mixer& mixer, const OutputFormat& format);
// Stops whatever runs; harmless when nothing does.
inline void stopOutput(Output& output) {
    if (output.stop)
        output.stop(output);
    output.stop = nullptr;
    output.mix = nullptr;
}

// The device's drivers, which the start-up sequence asks about before it opens it.
// countDeviceDrivers brings SDL's audio up when nobody has (and says so in *broughtUp);
// it answers 1 when SDL found a driver, else 0. quitDeviceAudio takes it down again
// after a count that brought it up.
int countDeviceDrivers(bool* broughtUp);
void deviceDriverName(char* name, int nameLength); // "SDL audio (<SDL's driver>)"
void quitDeviceAudio(bool* broughtUp);
