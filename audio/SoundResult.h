#pragma once
// Result codes of the sound library layer (SoundLibrary). Every call answers one of
// these; 0 is success. The numbers are this program's own, except that 57 keeps the
// meaning the start-up sequence relies on: the output buffer could not be created,
// which makes the sound system retry in stereo.

namespace SoundResult {
enum : int {
    Ok = 0,
    FileNotFound = 1,       // missing, unreadable, or not a regular file
    FileEmpty = 2,
    UnknownFormat = 3,      // neither a sampled format nor a tracker module
    FileCorrupt = 4,        // recognised, but its sound data cannot be decoded
    InvalidHandle = 5,      // a sound or channel that does not exist (any more)
    InvalidParameter = 6,
    NotInitialised = 7,     // the call needs init() first
    AlreadyInitialised = 8, // a start-up setting changed after init()
    NoFreeChannel = 9,
    ResamplerFailed = 10,
    ThreadFailed = 11,
    NoSuchDriver = 12,
    WrongOutput = 13,       // e.g. manual mixing on an output that mixes by itself
    OutputBufferFailed = 57,
};
}

// The message for a result code; "Unknown error." for a code outside the table.
const char* soundResultText(int result);
