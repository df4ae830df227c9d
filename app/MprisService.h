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
// The bus thread also connects and claims the name, without waiting for an answer it
// could wait for forever: start-up never waits for the bus. Created, started and
// deleted by the owner of the media controls on the main thread; the destructor stops
// and joins the bus thread before anything it reads goes.

#include "app/MediaState.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_message;

class MprisService {
public:
    static constexpr size_t maxQueued = 64; // a frame's worth of calls from the keenest client

    std::string identity;       // the name the desktop shows for the player
    std::string busName;        // the name claimed on the bus; written by the bus thread under
                                // stateLock, "" until waitUntilSettled says it was had

    explicit MprisService(const std::string& identity);
    ~MprisService(); // stops and joins the bus thread, then leaves the bus
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Starts the bus thread, which connects to the session bus (or the bus at `address`
    // when given), claims org.mpris.MediaPlayer2.<name> (with ".instance<pid>" appended
    // when another program holds it) and serves it. Without a bus, or when the name
    // cannot be had, the thread writes one log entry and ends: the program goes on
    // without it. False only when the thread cannot start.
    bool start(const std::string& name, const std::string& address = "");
    // Waits until the name was had (true) or will not be (false); for tests.
    bool waitUntilSettled(std::chrono::milliseconds timeout);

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
    void nameAnswered(sd_bus_message* reply); // the bus's answer to the request for a name

private:
    enum class Offer : int { Pending, Offered, Failed };

    void run(std::string name, std::string address); // the bus thread
    bool connect(const std::string& address);       // and asks for wantedName
    int requestName(const std::string& name);
    void settle(Offer result); // the first outcome only
    void serve();         // the bus thread's loop
    void announceChanges(); // PropertiesChanged and Seeked for what publish changed
    void wake();

    // What publish changed since the bus thread last announced.
    enum Change : unsigned { StatusChanged = 1, VolumeChanged = 2, TrackChanged = 4, Sought = 8 };

    sd_bus* bus = nullptr;            // the bus thread's alone once started
    int wakeFd = -1;                  // eventfd: publish and the destructor wake the bus thread
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::string wantedName;           // bus thread: org.mpris.MediaPlayer2.<name>
    std::string requestedName;        // bus thread: the name last asked for
    std::atomic<Offer> offer{Offer::Pending}; // written under stateLock, read by the loop without it
    std::condition_variable settled;  // with stateLock: offer left Pending
    std::mutex stateLock;             // guards state, changes and commands
    MediaSnapshot state;
    unsigned changes = 0;             // Change bits
    std::vector<MediaCommand> commands; // keeps its storage: at most maxQueued
    bool dropping = false;            // a flood is being dropped; logged once per flood
};
