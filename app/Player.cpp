#include "app/Player.h"

#include "app/Scroller.h"
#include "app/XmlLookup.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "engine/KeyCodes.h"
#include "render/TextEncoding.h"

#include <cstdlib>
#include <ctime>

Player::Player(SoundSystem* sound, Scroller* scroller) : sound(sound), scroller(scroller) {}

Player::~Player() {
    // A loader still opening a file holds its own copy of the path: the records can go.
    playList.clear();
    compilations.clear();
}

bool Player::loadCatalogue(const std::string& fileName) {
    std::unique_ptr<Compilation> compilation;
    try {
        compilation = readCompilation(fileName);
    } catch (const XmlError& error) {
        logEntry("Error: " + std::string(error.what()), LogLevel::Error);
        return false;
    }
    for (const auto& part : compilation->parts)
        for (const auto& track : part->tracks)
            checkTrack(*track);
    compilations.push_back(std::move(compilation));

    playList.clear();
    ++listRevision;
    for (const auto& each : compilations)
        for (const auto& part : each->parts)
            for (const auto& track : part->tracks) {
                composeScrollText(*track, infoBase, diskFolder);
                PlayEntry entry;
                entry.track = track.get();
                playList.push_back(entry);
            }
    rebuildPlayOrder();
    return true;
}

void Player::rebuildPlayOrder() {
    const int n = static_cast<int>(playList.size());
    if (n == 0)
        return;
    if (!shuffle) {
        for (int i = 0; i < n; ++i) {
            playList[i].next = i + 1 < n ? i + 1 : 0;
            playList[i].prev = i > 0 ? i - 1 : n - 1;
        }
        return;
    }
    // One cycle from entry 0 through every other entry in a random order.
    std::vector<int> pool;
    pool.reserve(n - 1);
    for (int i = 1; i < n; ++i)
        pool.push_back(i);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    int c = 0;
    while (!pool.empty()) {
        const size_t at = static_cast<size_t>(std::rand()) % pool.size();
        const int p = pool[at];
        playList[c].next = p;
        playList[p].prev = c;
        pool.erase(pool.begin() + static_cast<long>(at));
        c = p;
    }
    playList[c].next = 0;
    playList[0].prev = c;
}

void Player::command(int code) {
    switch (code) {
    case PlayerCommand::Play:
        // The play button shows while paused: on the held entry it resumes it.
        if (isPaused() && selected == current)
            resume();
        else
            playSelected(false);
        break;
    case PlayerCommand::Pause: pause(); break;
    case PlayerCommand::Next: next(); break;
    case PlayerCommand::Previous: previous(); break;
    case PlayerCommand::Stop:
        current = -1;
        sound->stop();
        break;
    case PlayerCommand::Shuffle:
        shuffle = !shuffle;
        rebuildPlayOrder();
        break;
    case PlayerCommand::VolumeUp: {
        float v = getVolume() + volumeStep;
        if (v > 1.0f)
            v = 1.0f;
        setVolume(v);
        break;
    }
    case PlayerCommand::VolumeDown: {
        float v = getVolume() - volumeStep;
        if (v < 0.0f)
            v = 0.0f;
        setVolume(v);
        break;
    }
    default: break;
    }
}

void Player::checkTrack(Track& track) {
    for (std::string* name : {&track.artist, &track.title}) {
        const size_t length = countCharacters(*name);
        if (length > longestTrackName) {
            *name = cutToCharacters(*name, longestTrackName);
            logEntry("Track " + rowLabel(track) + ": a name of " + std::to_string(length) +
                         " characters is cut to its first " + std::to_string(longestTrackName) + ".",
                     LogLevel::Error);
        }
    }
    // The disk folder comes from whoever packed the compilation: a file the catalogue
    // names outside it is never read. An information file there is left out of the
    // scroll text; a music file there is refused by the sound system, so the track is
    // skipped as any track whose file does not open.
    if (locateTrackFile(track, infoBase, track.infofile, diskFolder) == InsidePath::Outside)
        logEntry("Track " + rowLabel(track) + ": its information file '" + infoBase + trackDirectory(track) +
                     track.infofile + "' lies outside the disk folder and is not read.",
                 LogLevel::Error);
    if (locateTrackFile(track, musicBase, track.filename, diskFolder) == InsidePath::Outside)
        logEntry("Track " + rowLabel(track) + ": its music file '" + musicBase + trackDirectory(track) +
                     track.filename + "' lies outside the disk folder; the track is skipped.",
                 LogLevel::Error);
}

std::string Player::musicPath(const PlayEntry& entry) const {
    return musicBase + trackDirectory(*entry.track) + entry.track->filename;
}

void Player::request(int index, bool announce) {
    current = index;
    const Track& track = *playList[index].track;
    sound->playFileAsync(musicPath(playList[index]));
    if (!scroller)
        return;
    if (announce)
        scroller->setText(scroller->getPendingText() + " " + track.scrollText, true, true);
    else
        scroller->setText(track.scrollText, false, false);
}

void Player::playSelected(bool announce) {
    if (playList.empty() || selected == current)
        return;
    request(selected, announce);
}

void Player::step(bool forward) {
    if (sound->loading || playList.empty())
        return;
    const int n = static_cast<int>(playList.size());
    int base = sound->playing ? current : selected;
    if (base < 0 || base >= n)
        base = selected;
    const int index = forward ? playList[base].next : playList[base].prev;
    if (index < 0 || index >= n)
        return; // the order has not been built
    selected = index;
    request(index, false);
}

void Player::next() { step(true); }

void Player::previous() { step(false); }

void Player::select(int index) {
    if (index >= 0 && index < static_cast<int>(playList.size()))
        selected = index;
}

void Player::startAt(int index) {
    if (index == -1)
        return;
    select(index);
    playSelected(true);
}

void Player::handleKeys(const uint8_t* keys) {
    constexpr int64_t seekStepMs = 10000; // Shift + Right / Left
    if (playList.empty())
        return;
    const int n = static_cast<int>(playList.size());
    const bool shift = keys[Key::LeftShift] || keys[Key::RightShift];
    if (keys[Key::Up])
        selected = selected > 0 ? selected - 1 : n - 1;
    if (keys[Key::Down])
        selected = selected + 1 < n ? selected + 1 : 0;
    if (keys[Key::Left]) {
        if (shift)
            seekBy(-seekStepMs);
        else
            previous();
    }
    if (keys[Key::Right]) {
        if (shift)
            seekBy(seekStepMs);
        else
            next();
    }
    if (keys[Key::Return])
        playSelected(false);
    if (keys[Key::Space])
        togglePause();
}

void Player::pause() {
    if (current != -1 && !sound->isPaused())
        sound->pause();
}

void Player::resume() {
    if (isPaused())
        sound->resume();
}

void Player::togglePause() {
    if (isPaused())
        resume();
    else
        pause();
}

bool Player::isPaused() const { return current != -1 && sound->isPaused(); }

bool Player::seekTo(uint64_t ms) {
    // While a new track loads, the current deck still holds the old one.
    if (current == -1 || sound->loading)
        return false;
    return sound->seekTo(ms > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ms));
}

bool Player::seekBy(int64_t ms) {
    const int64_t now = static_cast<int64_t>(positionMs());
    // Saturating: a huge offset lands past the end or at the start, never wraps.
    int64_t target;
    if (ms > 0 && now > INT64_MAX - ms)
        target = INT64_MAX;
    else
        target = now + ms;
    return seekTo(target < 0 ? 0 : static_cast<uint64_t>(target));
}

uint64_t Player::positionMs() const { return current == -1 ? 0 : sound->getPositionMs(); }

uint64_t Player::lengthMs() const { return current == -1 ? 0 : sound->getLengthMs(); }

uint64_t Player::seekCount() const { return sound->seekCount(); }

void Player::update(double dt) {
    sound->update(dt);
    // A track that played to its end: the loader had started it, and its channel is over.
    if (current != -1 && !sound->playing && !sound->loading && sound->started)
        next();
    // Only the track the sound system is actually playing reports its own length; while
    // the next one loads, the length is still the previous track's.
    if (current != -1 && sound->playing && !sound->loading) {
        const unsigned length = sound->getLengthMs();
        if (length > 0)
            playList[current].track->duration = length / 1000;
    }
}

void Player::setVolume(float volume) { sound->setVolume(volume); }

float Player::getVolume() { return sound->getVolume(); }

PlayEntry Player::currentEntry() const {
    if (current < 0 || current >= static_cast<int>(playList.size()))
        return PlayEntry();
    return playList[current];
}

