/*
 * Turns a SoundResult code into the message that SoundSystem::errorString passes on to the log. A
 * switch covers each named code, and any other value, including negative ones and codes from
 * outside the library, falls through to a generic message, so the result is never null.
 */
#include "audio/SoundResult.h"

const char* soundResultText(int result) {
    switch (result) {
    case SoundResult::Ok: return "No error.";
    case SoundResult::FileNotFound: return "The file does not exist or cannot be read.";
    case SoundResult::FileEmpty: return "The file is empty.";
    case SoundResult::UnknownFormat: return "The file holds no sound in a format this program plays.";
    case SoundResult::FileCorrupt: return "The file's sound data is damaged or cut short.";
    case SoundResult::InvalidHandle: return "The sound or channel does not exist any more.";
    case SoundResult::InvalidParameter: return "A value passed to the sound library is out of range.";
    case SoundResult::NotInitialised: return "The sound library has not been started.";
    case SoundResult::AlreadyInitialised: return "The sound library is already running.";
    case SoundResult::NoFreeChannel: return "Every playback channel is busy.";
    case SoundResult::ResamplerFailed: return "The sample-rate converter could not be set up.";
    case SoundResult::ThreadFailed: return "A decoding thread could not be started.";
    case SoundResult::NoSuchDriver: return "There is no output driver with that number.";
    case SoundResult::WrongOutput: return "The current output does not support this call.";
    case SoundResult::OutputBufferFailed: return "The output device's sound buffer could not be created.";
    // Reached by every number that is not in SoundResult's table.
    default: return "Unknown error.";
    }
}
