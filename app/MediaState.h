#pragma once
// What the desktop's media controls see of the player and what they ask of it: the
// snapshot the main thread publishes once per frame, and the commands the bus side
// queues for the main thread. Plain values, copied between the two threads under the
// media service's lock (app/MprisService.h).

#include <cstdint>
#include <string>

enum class PlaybackState : int { Stopped, Playing, Paused };

// The playing track as the media controls show it; entry -1 means none (empty metadata).
struct MediaTrack {
    int entry = -1;          // play-list index
    std::string trackId;     // object path naming the entry ("/musicdisk/track/N")
    std::string title;       // UTF-8, as the catalogue has it
    std::string artist;
    std::string album;       // the compilation's title
    std::string artUrl;      // file:// URL of the compilation's picture, "" when there is none
    int64_t lengthUs = 0;    // microseconds; 0 while unknown

    bool operator==(const MediaTrack& o) const {
        return entry == o.entry && lengthUs == o.lengthUs && trackId == o.trackId && title == o.title &&
               artist == o.artist && album == o.album && artUrl == o.artUrl;
    }
    bool operator!=(const MediaTrack& o) const { return !(*this == o); }
};

struct MediaSnapshot {
    PlaybackState status = PlaybackState::Stopped;
    double volume = 1.0;     // 0..1, the player's volume
    int64_t positionUs = 0;  // microseconds into the current track; 0 when none
    uint64_t seeks = 0;      // seeks made so far; a new count announces the position as sought
    MediaTrack track;
};

// A request from another program, checked on the bus side against the snapshot it was
// made against; the main thread checks it again against the player as it is now.
struct MediaCommand {
    enum Kind : int { Play, Pause, PlayPause, Stop, Next, Previous, SeekBy, SetPosition, SetVolume, Quit };
    Kind kind = Play;
    int64_t microseconds = 0; // SeekBy: offset; SetPosition: position in the track
    int entry = -1;           // SetPosition: the play-list entry the position belongs to
    double volume = 0.0;      // SetVolume: 0..1, already on one of the player's steps
};

// The object path naming a play-list entry, and the one naming none.
std::string mediaTrackId(int entry);
constexpr const char* noTrackId = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// A volume another program asked for, on one of the player's 0.05 steps: below 0 is 0,
// above 1 is 1. False for a value that is not a number.
bool volumeOnStep(double requested, double& volume);

// A file name as a file:// URL: every byte but the unreserved ones and '/' is
// percent-encoded. The name must be absolute.
std::string fileUrl(const std::string& absolutePath);
