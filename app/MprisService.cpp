#include "app/MprisService.h"

#include "engine/HtmlLog.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr int messagesPerTurn = 16; // calls handled before changes are announced again in a flood

MprisService* serviceOf(void* userdata) { return static_cast<MprisService*>(userdata); }

std::string errorText(int r) { return std::strerror(r < 0 ? -r : r); }

// --- properties ---

int getTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int getFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

int getOne(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

int getNoStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append_strv(reply, nullptr);
}

int getIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "s", serviceOf(userdata)->identity.c_str());
}

int getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
    static const char* const names[] = {"Stopped", "Playing", "Paused"};
    const PlaybackState status = serviceOf(userdata)->shown().status;
    return sd_bus_message_append(reply, "s", names[static_cast<int>(status)]);
}

int getVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
    return sd_bus_message_append(reply, "d", serviceOf(userdata)->shown().volume);
}

int getPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
    return sd_bus_message_append(reply, "x", static_cast<int64_t>(serviceOf(userdata)->position()));
}

// One "{sv}" entry of the metadata map.
int appendEntry(sd_bus_message* reply, const char* key, char type, const void* value) {
    const char contents[2] = {type, 0};
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0)
        r = sd_bus_message_append_basic(reply, 's', key);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'v', contents);
    if (r >= 0)
        r = sd_bus_message_append_basic(reply, type, value);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

int appendStringListEntry(sd_bus_message* reply, const char* key, const std::string& value) {
    char* list[] = {const_cast<char*>(value.c_str()), nullptr};
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0)
        r = sd_bus_message_append_basic(reply, 's', key);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'v', "as");
    if (r >= 0)
        r = sd_bus_message_append_strv(reply, list);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

int getMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
    MediaTrack track;
    serviceOf(userdata)->copyTrack(track);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0 || track.entry < 0)
        return r < 0 ? r : sd_bus_message_close_container(reply);
    r = appendEntry(reply, "mpris:trackid", 'o', track.trackId.c_str());
    if (r >= 0 && track.lengthUs > 0)
        r = appendEntry(reply, "mpris:length", 'x', &track.lengthUs);
    if (r >= 0)
        r = appendEntry(reply, "xesam:title", 's', track.title.c_str());
    if (r >= 0)
        r = appendStringListEntry(reply, "xesam:artist", track.artist);
    if (r >= 0)
        r = appendEntry(reply, "xesam:album", 's', track.album.c_str());
    if (r >= 0 && !track.artUrl.empty())
        r = appendEntry(reply, "mpris:artUrl", 's', track.artUrl.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

int setVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
              sd_bus_error* error) {
    double requested = 0.0;
    int r = sd_bus_message_read(value, "d", &requested);
    if (r < 0)
        return r;
    MediaCommand command;
    command.kind = MediaCommand::SetVolume;
    if (!volumeOnStep(requested, command.volume))
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "The volume is not a number.");
    serviceOf(userdata)->queue(command);
    return 1;
}

// --- methods ---

int reply(sd_bus_message* call) { return sd_bus_reply_method_return(call, nullptr); }

int queueAndReply(sd_bus_message* call, void* userdata, MediaCommand::Kind kind) {
    MediaCommand command;
    command.kind = kind;
    serviceOf(userdata)->queue(command);
    return reply(call);
}

int callPlay(sd_bus_message* m, void* u, sd_bus_error*) { return queueAndReply(m, u, MediaCommand::Play); }
int callPause(sd_bus_message* m, void* u, sd_bus_error*) { return queueAndReply(m, u, MediaCommand::Pause); }
int callPlayPause(sd_bus_message* m, void* u, sd_bus_error*) { return queueAndReply(m, u, MediaCommand::PlayPause); }
int callStop(sd_bus_message* m, void* u, sd_bus_error*) { return queueAndReply(m, u, MediaCommand::Stop); }
int callNext(sd_bus_message* m, void* u, sd_bus_error*) { return queueAndReply(m, u, MediaCommand::Next); }
int callPrevious(sd_bus_message* m, void* u, sd_bus_error*) { return queueAndReply(m, u, MediaCommand::Previous); }
int callQuit(sd_bus_message* m, void* u, sd_bus_error*) { return queueAndReply(m, u, MediaCommand::Quit); }

int callSeek(sd_bus_message* call, void* userdata, sd_bus_error*) {
    int64_t offset = 0;
    int r = sd_bus_message_read(call, "x", &offset);
    if (r < 0)
        return r;
    MediaCommand command;
    command.kind = MediaCommand::SeekBy;
    command.microseconds = offset;
    serviceOf(userdata)->queue(command);
    return reply(call);
}

int callSetPosition(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const char* trackId = nullptr;
    int64_t position = 0;
    int r = sd_bus_message_read(call, "ox", &trackId, &position);
    if (r < 0)
        return r;
    // A position for a track that is not the current one, before its start or past its
    // end, is ignored, as media players do.
    MediaCommand command;
    command.kind = MediaCommand::SetPosition;
    command.microseconds = position;
    int64_t lengthUs = 0;
    if (serviceOf(userdata)->knownEntry(trackId, command.entry, lengthUs) && position >= 0 &&
        (lengthUs <= 0 || position <= lengthUs))
        serviceOf(userdata)->queue(command);
    return reply(call);
}

int callRaise(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "The music disk cannot raise its window.");
}

int onNameReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    serviceOf(userdata)->nameAnswered(reply);
    return 0;
}

int callOpenUri(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "The music disk plays its own compilation only.");
}

constexpr uint64_t open = SD_BUS_VTABLE_UNPRIVILEGED;
constexpr uint64_t fixed = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t changing = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable rootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", callRaise, open),
    SD_BUS_METHOD("Quit", "", "", callQuit, open),
    SD_BUS_PROPERTY("CanQuit", "b", getTrue, 0, fixed),
    SD_BUS_PROPERTY("CanRaise", "b", getFalse, 0, fixed),
    SD_BUS_PROPERTY("HasTrackList", "b", getFalse, 0, fixed),
    SD_BUS_PROPERTY("Identity", "s", getIdentity, 0, fixed),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getNoStrings, 0, fixed),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getNoStrings, 0, fixed),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable playerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", callNext, open),
    SD_BUS_METHOD("Previous", "", "", callPrevious, open),
    SD_BUS_METHOD("Pause", "", "", callPause, open),
    SD_BUS_METHOD("PlayPause", "", "", callPlayPause, open),
    SD_BUS_METHOD("Stop", "", "", callStop, open),
    SD_BUS_METHOD("Play", "", "", callPlay, open),
    SD_BUS_METHOD("Seek", "x", "", callSeek, open),
    SD_BUS_METHOD("SetPosition", "ox", "", callSetPosition, open),
    SD_BUS_METHOD("OpenUri", "s", "", callOpenUri, open),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getStatus, 0, changing),
    SD_BUS_PROPERTY("Rate", "d", getOne, 0, fixed),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getMetadata, 0, changing),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", getVolume, setVolume, 0, changing | open),
    SD_BUS_PROPERTY("Position", "x", getPosition, 0, 0), // read when asked; Seeked tells of jumps
    SD_BUS_PROPERTY("MinimumRate", "d", getOne, 0, fixed),
    SD_BUS_PROPERTY("MaximumRate", "d", getOne, 0, fixed),
    SD_BUS_PROPERTY("CanGoNext", "b", getTrue, 0, fixed),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getTrue, 0, fixed),
    SD_BUS_PROPERTY("CanPlay", "b", getTrue, 0, fixed),
    SD_BUS_PROPERTY("CanPause", "b", getTrue, 0, fixed),
    SD_BUS_PROPERTY("CanSeek", "b", getTrue, 0, fixed),
    SD_BUS_PROPERTY("CanControl", "b", getTrue, 0, fixed),
    SD_BUS_VTABLE_END,
};

} // namespace

MprisService::MprisService(const std::string& identity) : identity(identity) { commands.reserve(maxQueued); }

MprisService::~MprisService() {
    if (thread.joinable()) {
        stopping = true;
        wake();
        thread.join();
    }
    // Not flushed: a bus that no longer reads must not hold up the end of the program; a
    // reply still queued now is lost, as it would be had the window been closed.
    if (bus)
        sd_bus_close_unref(bus);
    if (wakeFd >= 0)
        close(wakeFd);
}

bool MprisService::start(const std::string& name, const std::string& address) {
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        logEntry("Media controls: cannot start (" + errorText(errno) + ").", LogLevel::Error);
        return false;
    }
    thread = std::thread(&MprisService::run, this, std::string(rootInterface) + "." + name, address);
    return true;
}

bool MprisService::waitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(stateLock);
    settled.wait_for(guard, timeout, [this] { return offer != Offer::Pending; });
    return offer == Offer::Offered;
}

void MprisService::settle(Offer result) {
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (offer == Offer::Pending)
            offer = result;
    }
    settled.notify_all();
}

bool MprisService::connect(const std::string& address) {
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_user(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0)
            r = sd_bus_set_address(bus, address.c_str());
        if (r >= 0)
            r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0)
            r = sd_bus_start(bus);
    }
    if (r < 0) {
        // A machine without a desktop has none: nothing is wrong with the disk.
        logEntry("Media controls: no session bus (" + errorText(r) +
                     "); the desktop's media keys and panel will not reach the player.",
                 LogLevel::Message);
        return false;
    }
    r = sd_bus_add_object_vtable(bus, nullptr, objectPath, rootInterface, rootTable, this);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, objectPath, playerInterface, playerTable, this);
    if (r >= 0)
        r = requestName(wantedName);
    if (r < 0) {
        logEntry("Media controls: cannot offer '" + wantedName + "' on the session bus (" + errorText(r) + ").",
                 LogLevel::Error);
        return false;
    }
    return true;
}

int MprisService::requestName(const std::string& name) {
    requestedName = name;
    // Asked without waiting: a bus that does not answer never holds up the thread, which
    // must stay free to end when the program does.
    return sd_bus_request_name_async(bus, nullptr, requestedName.c_str(), 0, onNameReply, this);
}

void MprisService::nameAnswered(sd_bus_message* reply) {
    constexpr uint32_t primaryOwner = 1, exists = 3, alreadyOwner = 4; // RequestName's answers
    uint32_t answer = 0;
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (!error && sd_bus_message_read(reply, "u", &answer) >= 0) {
        if (answer == primaryOwner || answer == alreadyOwner) {
            {
                std::lock_guard<std::mutex> guard(stateLock);
                busName = requestedName;
            }
            logEntry("Media controls: offered on the session bus as '" + requestedName + "'.",
                     LogLevel::Message);
            settle(Offer::Offered);
            return;
        }
        // Another copy of the program has the name: this one takes a name of its own.
        if (answer == exists && requestedName == wantedName &&
            requestName(wantedName + ".instance" + std::to_string(getpid())) >= 0)
            return;
    }
    logEntry("Media controls: cannot offer '" + requestedName + "' on the session bus (" +
                 (error && error->message ? std::string(error->message) : "it is taken") + ").",
             LogLevel::Error);
    settle(Offer::Failed);
}

void MprisService::run(std::string name, std::string address) {
    wantedName = name;
    if (connect(address))
        serve();
    settle(Offer::Failed); // changes nothing when the name was had: the first outcome stays
}

void MprisService::publish(const MediaSnapshot& now) {
    unsigned changed = 0;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        state.positionUs = now.positionUs;
        if (now.status != state.status) {
            state.status = now.status;
            changed |= StatusChanged;
        }
        if (now.volume != state.volume) {
            state.volume = now.volume;
            changed |= VolumeChanged;
        }
        if (now.seeks != state.seeks) {
            state.seeks = now.seeks;
            changed |= Sought;
        }
        if (now.track != state.track) {
            state.track = now.track;
            changed |= TrackChanged;
        }
        changes |= changed;
    }
    if (changed)
        wake();
}

void MprisService::takeCommands(std::vector<MediaCommand>& into) {
    into.clear();
    std::lock_guard<std::mutex> guard(stateLock);
    into.swap(commands); // both keep their storage: no allocation per frame
    dropping = false;
}

void MprisService::queue(const MediaCommand& command) {
    bool logDrop = false;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (commands.size() < maxQueued) {
            commands.push_back(command);
            return;
        }
        logDrop = !dropping;
        dropping = true;
    }
    if (logDrop)
        logEntry("Media controls: more than " + std::to_string(maxQueued) +
                     " calls within one frame; the rest of them are ignored.",
                 LogLevel::Error);
}

MediaSnapshot MprisService::shown() {
    std::lock_guard<std::mutex> guard(stateLock);
    return state;
}

void MprisService::copyTrack(MediaTrack& into) {
    std::lock_guard<std::mutex> guard(stateLock);
    into = state.track;
}

int64_t MprisService::position() {
    std::lock_guard<std::mutex> guard(stateLock);
    return state.positionUs;
}

bool MprisService::knownEntry(const std::string& trackId, int& entry, int64_t& lengthUs) {
    std::lock_guard<std::mutex> guard(stateLock);
    if (state.track.entry < 0 || trackId != state.track.trackId)
        return false;
    entry = state.track.entry;
    lengthUs = state.track.lengthUs;
    return true;
}

void MprisService::wake() {
    const uint64_t one = 1;
    if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
        // Only a counter about to overflow refuses: the bus thread is awake already.
    }
}

void MprisService::announceChanges() {
    unsigned changed = 0;
    int64_t positionUs = 0;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        changed = changes;
        changes = 0;
        positionUs = state.positionUs;
    }
    if (!changed)
        return;
    // The values themselves are read through the getters, under the lock again.
    const char* names[4] = {};
    int n = 0;
    if (changed & StatusChanged)
        names[n++] = "PlaybackStatus";
    if (changed & VolumeChanged)
        names[n++] = "Volume";
    if (changed & TrackChanged)
        names[n++] = "Metadata";
    int r = 0;
    if (n > 0)
        r = sd_bus_emit_properties_changed_strv(bus, objectPath, playerInterface, const_cast<char**>(names));
    if (r >= 0 && (changed & Sought))
        r = sd_bus_emit_signal(bus, objectPath, playerInterface, "Seeked", "x", positionUs);
    if (r < 0)
        logEntry("Media controls: a change could not be announced (" + errorText(r) + ").", LogLevel::Error);
}

void MprisService::serve() {
    while (!stopping && offer != Offer::Failed) {
        int r = 0;
        for (int i = 0; i < messagesPerTurn; ++i) {
            r = sd_bus_process(bus, nullptr);
            if (r <= 0)
                break;
        }
        if (r < 0) {
            logEntry("Media controls: the session bus went away (" + errorText(r) + "); they stop.", LogLevel::Error);
            return;
        }
        announceChanges();
        if (r > 0)
            continue; // more calls are waiting
        pollfd fds[2] = {};
        fds[0].fd = sd_bus_get_fd(bus);
        fds[0].events = static_cast<short>(sd_bus_get_events(bus));
        fds[1].fd = wakeFd;
        fds[1].events = POLLIN;
        uint64_t until = 0;
        int timeoutMs = -1;
        if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
            timespec now = {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
            // At most a minute: the bus's own time-outs are far shorter.
            timeoutMs = until <= nowUs ? 0 : static_cast<int>(std::min<uint64_t>((until - nowUs + 999) / 1000, 60000));
        }
        if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            logEntry("Media controls: waiting for the bus failed (" + errorText(errno) + "); they stop.",
                     LogLevel::Error);
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wakeFd, &count, sizeof count) < 0) {
                // Nothing to drain: another wake-up was read already.
            }
        }
    }
}
