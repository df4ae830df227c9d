#pragma once
// The music disk's model of playback: owns the catalogue records and the play list with
// its play order (catalogue order or a shuffled cycle from entry 0), keeps the selected
// and the current entry, and drives the sound system it is given. Turns the transport
// commands, the arrow and Return keys and the start-up request into track requests,
// advances when a track has played to its end, and hands each new track's text to the
// scroller. The track list (app/TrackList.h) shows it.
//
// Pause and seek act on the current track only. A paused track keeps its place and never
// counts as ended; next, previous, play on another entry and stop work as while it plays,
// and every new track starts unpaused. A seek at or past the track's end ends it, and the
// next entry follows as after a natural end; a seek while the paused track is held moves
// it and leaves it paused. The buttons, the keys and the desktop's media controls all go
// through these calls.
//
// Threads: every operation runs on the main thread. The sound system's `playing`,
// `loading` and `started` flags are written by its loader threads; the player only
// reads them.

#include "app/Catalogue.h"
#include "render/DataFiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Scroller;
class SoundSystem;

struct PlayEntry {
    Track* track = nullptr; // never null in the play list; not owned
    int next = -1;          // following entry in the play order; -1 until the order is built
    int prev = -1;          // preceding entry in the play order
};

// Transport command codes, as the buttons send them to Player::command.
namespace PlayerCommand {
enum : int { Play = 1, Pause = 2, Next = 3, Previous = 4, Stop = 5, Shuffle = 6, VolumeUp = 7, VolumeDown = 8 };
}

class Player {
public:
    static constexpr float volumeStep = 0.05f; // 20 presses from silence to full volume

    std::vector<std::unique_ptr<Compilation>> compilations;
    std::vector<PlayEntry> playList; // one entry per track, catalogue order
    int selected = 0;             // highlighted entry (keyboard cursor)
    int current = -1;             // entry playing or loading; -1 = none
    bool shuffle = false;
    std::string infoBase = DataFile::compilations;  // folder prefix of information files
    std::string musicBase = DataFile::compilations; // folder prefix of music files
    // Every file the catalogue names must lie inside this folder once resolved ("." is
    // the working folder): one that leads outside is logged as an error for its track
    // and never read.
    std::string diskFolder = ".";
    SoundSystem* sound = nullptr; // not owned: started before the player and deleted after it
    Scroller* scroller = nullptr; // receives each new track's text; not owned, may be null
    int listRevision = 0;         // bumped whenever the play list gets new entries

    Player(SoundSystem* sound, Scroller* scroller);
    ~Player(); // the records and the play list; the sound system stays with its owner
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Reads the catalogue; on success replaces the play list with one entry per track of
    // every loaded compilation and rebuilds the play order. On failure logs one error,
    // keeps nothing it read and leaves the play list as it was.
    bool loadCatalogue(const std::string& fileName);
    void rebuildPlayOrder(); // catalogue order, or a new shuffled cycle starting at entry 0
    void command(int code);  // PlayerCommand codes; any other code does nothing
    void playSelected(bool announce); // announce: the text replaces the scroller's queue
    void next();             // nothing while a track loads
    void previous();
    void select(int index);  // ignored outside the play list
    void startAt(int index); // start-up request; -1 does nothing
    // Up, Down, Left, Right, Return, Space, in that order; with a Shift held, Right and
    // Left seek 10 s forward and back instead of stepping; Space toggles pause.
    void handleKeys(const uint8_t* keys);
    // Holds the current track where it is (also while it loads: it then starts held).
    // Nothing when no entry is current.
    void pause();
    void resume(); // the held track goes on from where it stopped; nothing when not paused
    void togglePause();
    bool isPaused() const; // an entry is current and held
    // Moves the current track to ms from its start; at or past its length the track ends
    // and the next entry follows. False, and nothing happens, when no track plays or a
    // new one is loading.
    bool seekTo(uint64_t ms);
    bool seekBy(int64_t ms); // relative to the position now; before the start means the start
    uint64_t positionMs() const; // in the current track; 0 when none plays
    uint64_t lengthMs() const;   // of the current track; 0 when none plays or not known yet
    uint64_t seekCount() const;  // seeks that moved a track so far
    void update(double dt);  // dt in ms: sound fades, automatic advance, real duration
    void setVolume(float volume);
    float getVolume();
    PlayEntry currentEntry() const; // a copy; no track and -1 links when nothing is current

    std::string musicPath(const PlayEntry& entry) const;

private:
    void request(int index, bool announce); // current = index, load it, tell the scroller
    void checkTrack(Track& track); // a new track: cuts over-long names, logs files outside the disk folder
    void step(bool forward);
};
