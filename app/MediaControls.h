#pragma once
// The desktop's media controls as the player screen sees them: once per frame it tells
// the media service (app/MprisService.h) what plays, and carries out what other programs
// asked for since the last frame as the buttons and keys would. Without a session bus
// there is no service and both do nothing.
//
// Main thread only; it owns the service, whose bus thread it stops when deleted.

#include "app/MediaState.h"

#include <string>
#include <vector>

class MprisService;
class Player;
class PlayerScreen;

class MediaControls {
public:
    MprisService* service = nullptr; // owned; null until started, and without a bus
    MediaSnapshot snapshot;          // what was published last; keeps its storage between frames
    std::vector<MediaCommand> taken; // the commands of this frame; keeps its storage
    std::string artUrl;              // the compilation's picture, "" when the disk has none

    MediaControls() = default;
    ~MediaControls(); // the service and its bus thread
    MediaControls(const MediaControls&) = delete;
    MediaControls& operator=(const MediaControls&) = delete;

    // Offers the player on the session bus as org.mpris.MediaPlayer2.musicdisk (the bus
    // at `address` when given, for tests), without waiting for the bus. The
    // compilation's picture, when the disk folder (the working folder) holds one, becomes
    // the art of every track. Without a bus the service says so in the log once and the
    // controls stay idle.
    void start(const std::string& identity, const std::string& address = "");

    // Publishes the player's state: the current entry's metadata, the playback status,
    // the volume and the position.
    void publish(const Player& player);
    // What other programs asked for since the last call, oldest first.
    const std::vector<MediaCommand>& takeCommands();
    // Carries out one command on the shown player screen as its buttons and keys would.
    static void apply(const MediaCommand& command, PlayerScreen& screen);
};

// The current entry of the player as the media controls show it; entry -1 when none.
void describeTrack(const Player& player, const std::string& artUrl, MediaTrack& track);
