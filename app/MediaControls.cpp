#include "app/MediaControls.h"

#include "app/MprisService.h"
#include "app/Player.h"
#include "app/PlayerScreen.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "engine/Platform.h"
#include "render/DataFiles.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* busNameSuffix = "musicdisk"; // org.mpris.MediaPlayer2.musicdisk

// The length of the current entry in microseconds: the sound system's own once the
// track plays, the catalogue's (whole seconds) while it loads.
int64_t currentLengthUs(const Player& player) {
    const PlayEntry entry = player.currentEntry();
    if (!entry.track)
        return 0;
    const uint64_t ms = player.lengthMs();
    if (ms > 0)
        return int64_t(ms) * 1000;
    return int64_t(entry.track->duration) * 1000000;
}

} // namespace

MediaControls::~MediaControls() {
    delete service; // joins the bus thread
    service = nullptr;
}

void MediaControls::start(const std::string& identity, const std::string& address) {
    // Art is offered only for a picture inside the disk folder, by its absolute name.
    if (platformOpenInside(".", DataFile::title, nullptr) == InsidePath::File) {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        if (!error)
            artUrl = fileUrl((folder / DataFile::title).string());
    }
    taken.reserve(MprisService::maxQueued);
    service = new MprisService(identity);
    if (!service->start(busNameSuffix, address)) {
        delete service;
        service = nullptr;
    }
}

void describeTrack(const Player& player, const std::string& artUrl, MediaTrack& track) {
    const int entry = player.current;
    if (entry < 0 || entry >= static_cast<int>(player.playList.size())) {
        track = MediaTrack();
        return;
    }
    const Track& t = *player.playList[entry].track;
    track.entry = entry;
    track.trackId = mediaTrackId(entry);
    track.title = t.title;
    track.artist = t.artist;
    track.album = t.part && t.part->compilation ? t.part->compilation->title : std::string();
    track.artUrl = artUrl;
    track.lengthUs = currentLengthUs(player);
}

void MediaControls::publish(const Player& player) {
    if (!service)
        return;
    MediaSnapshot& s = snapshot;
    // The texts are rebuilt only when another entry becomes current: an idle frame
    // allocates nothing.
    if (player.current != s.track.entry)
        describeTrack(player, artUrl, s.track);
    else if (s.track.entry >= 0)
        s.track.lengthUs = currentLengthUs(player);
    SoundSystem& sound = *player.sound;
    const bool active = player.current != -1 && (sound.playing || sound.loading);
    s.status = player.isPaused() ? PlaybackState::Paused : active ? PlaybackState::Playing : PlaybackState::Stopped;
    s.volume = sound.getVolume();
    s.positionUs = active ? int64_t(player.positionMs()) * 1000 : 0;
    s.seeks = player.seekCount();
    service->publish(s);
}

const std::vector<MediaCommand>& MediaControls::takeCommands() {
    if (service)
        service->takeCommands(taken);
    else
        taken.clear();
    return taken;
}

void MediaControls::apply(const MediaCommand& command, PlayerScreen& screen) {
    Player* player = screen.player;
    if (!player)
        return;
    const bool underWay = player->current != -1 && (player->sound->playing || player->sound->loading);
    switch (command.kind) {
    case MediaCommand::PlayPause:
        if (underWay && !player->isPaused()) {
            player->pause();
            break;
        }
        [[fallthrough]];
    case MediaCommand::Play:
        // A held track goes on where it stopped and one under way goes on; otherwise the
        // selected entry starts, as the play button starts it.
        if (player->isPaused())
            player->resume();
        else if (!underWay)
            player->command(PlayerCommand::Play);
        break;
    case MediaCommand::Pause: player->pause(); break;
    case MediaCommand::Stop: player->command(PlayerCommand::Stop); break;
    case MediaCommand::Next: player->command(PlayerCommand::Next); break;
    case MediaCommand::Previous: player->command(PlayerCommand::Previous); break;
    case MediaCommand::SeekBy: player->seekBy(command.microseconds / 1000); break;
    case MediaCommand::SetPosition:
        // The position was checked against the entry current when it was asked for; that
        // entry may have ended since.
        if (command.entry == player->current && command.microseconds >= 0)
            player->seekTo(static_cast<uint64_t>(command.microseconds / 1000));
        break;
    case MediaCommand::SetVolume: screen.setVolume(static_cast<float>(command.volume)); break;
    case MediaCommand::Quit: screen.startExit(); break;
    }
}
