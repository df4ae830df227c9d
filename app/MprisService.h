#pragma once
// The music disk on the desktop's session bus as an MPRIS 2 media player
// (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2),
// so that media keys, playerctl and the desktop's "now playing" panel show and steer it.
//
// Threads: the bus has a thread of its own, which answers every call at once from the
// last published snapshot and never waits for the main thread. The main thread hands it
// a snapshot once per frame (publish) and takes the queued commands (takeCommands);
// stateLock guards both and is held for a copy only. A change other than the position
// wakes the bus thread through an event descriptor, and it sends PropertiesChanged (and
// Seeked after a seek). Calls come from other programs: every argument is checked, the
// queue holds at most maxQueued commands and drops the rest of a flood.
//
// Created, started and deleted by the owner of the media controls on the main thread;
// the destructor stops and joins the bus thread before anything it reads goes.

#include "app/MediaState.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

class MprisService {
public:
    static constexpr size_t maxQueued = 64; // a frame's worth of calls from the keenest client

    std::string identity;       // the name the desktop shows for the player
    std::string busName;        // the name claimed on the bus, "" until started

    explicit MprisService(const std::string& identity);
    ~MprisService(); // stops and joins the bus thread, then leaves the bus
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Connects to the session bus (or the bus at `address` when given), claims
    // org.mpris.MediaPlayer2.<name> (with ".instance<pid>" appended when another
    // program holds it) and starts the bus thread. False, with one log entry, when
    // there is no bus or the name cannot be had: the program goes on without it.
    bool start(const std::string& name, const std::string& address = "");
    bool running() const { return thread.joinable(); }

    // Main thread, once per frame: what the player shows now. Cheap when nothing but the
    // position changed (no wake-up, no allocation).
    void publish(const MediaSnapshot& now);
    // Main thread: moves the queued commands into `into` (cleared first), oldest first.
    void takeCommands(std::vector<MediaCommand>& into);

    // Bus thread, from the call handlers.
    void queue(const MediaCommand& command);
    MediaSnapshot shown();           // a copy of the last published snapshot
    void copyTrack(MediaTrack& into); // the metadata only
    int64_t position();
    bool knownEntry(const std::string& trackId, int& entry, int64_t& lengthUs);

private:
    void serve();         // the bus thread's loop
    void announceChanges(); // PropertiesChanged and Seeked for what publish changed
    void wake();

    // What publish changed since the bus thread last announced.
    enum Change : unsigned { StatusChanged = 1, VolumeChanged = 2, TrackChanged = 4, Sought = 8 };

    sd_bus* bus = nullptr;            // the bus thread's alone once started
    int wakeFd = -1;                  // eventfd: publish and the destructor wake the bus thread
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex stateLock;             // guards state, changes and commands
    MediaSnapshot state;
    unsigned changes = 0;             // Change bits
    std::vector<MediaCommand> commands; // keeps its storage: at most maxQueued
    bool dropping = false;            // a flood is being dropped; logged once per flood
};
