/*
 * Callbacks behind the two MPRIS interfaces, the root object and the player, gathered into sd-bus
 * vtables. Property getters read the MprisService passed as userdata: status and volume from its
 * shown snapshot, position from position(), metadata from a copied track. Method calls and the
 * Volume setter never touch the player: each turns its request into a MediaCommand, queues it on
 * the service for the main thread, and replies at once. Raising a window and opening a URI are
 * refused with a not-supported error.
 */
#include "app/MprisInterfaces.h"

#include "app/MprisService.h"

namespace {

// Casts a callback's userdata back to the service whose state the getters read and whose queue the
// methods fill.
MprisService* serviceOf(void* userdata) { return static_cast<MprisService*>(userdata); }

// --- properties ---

int getTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // A "b" value is appended as an int, 1 for true.
    return sd_bus_message_append(reply, "b", 1);
}

int getFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

int getOne(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // Rate, MinimumRate and MaximumRate all read this, so the rate is pinned to 1.0 and none of
    // them is writable.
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
    // Indexed by the enum's value, so this order must stay Stopped, Playing, Paused as
    // PlaybackState declares it.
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
    // Read through position() instead of the snapshot field; the table gives Position no change
    // flag, so clients ask for it when they need it.
    return sd_bus_message_append(reply, "x", static_cast<int64_t>(serviceOf(userdata)->position()));
}

// One "{sv}" entry of the metadata map.
int appendEntry(sd_bus_message* reply, const char* key, char type, const void* value) {
    // The variant's signature is the one type letter plus a terminator, e.g. 'x' gives "x".
    const char contents[2] = {type, 0};
    // Opens the entry, writes the key, opens a variant of the given type, writes the value, then
    // closes the variant and the entry in that order; each step runs only while all before it
    // succeeded, and the first negative result is returned.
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
    // xesam:artist is a string array, so the one artist goes in a one-string, null-terminated
    // list.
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
    // A local copy, so the reply is built from one consistent track while the main thread may
    // publish another.
    serviceOf(userdata)->copyTrack(track);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // With no current entry the map is closed empty, and clients see no metadata; a failed open
    // returns its error instead.
    if (r < 0 || track.entry < 0)
        return r < 0 ? r : sd_bus_message_close_container(reply);
    r = appendEntry(reply, "mpris:trackid", 'o', track.trackId.c_str());
    // The length is left out while it is 0.
    if (r >= 0 && track.lengthUs > 0)
        r = appendEntry(reply, "mpris:length", 'x', &track.lengthUs);
    if (r >= 0)
        r = appendEntry(reply, "xesam:title", 's', track.title.c_str());
    if (r >= 0)
        r = appendStringListEntry(reply, "xesam:artist", track.artist);
    if (r >= 0)
        r = appendEntry(reply, "xesam:album", 's', track.album.c_str());
    // The art entry is left out when the disk has no picture.
    if (r >= 0 && !track.artUrl.empty())
        r = appendEntry(reply, "mpris:artUrl", 's', track.artUrl.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

int setVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata,
              sd_bus_error* error) {
    double requested = 0.0;
    // A value that is not a double fails the read, and its negative result goes back to sd-bus.
    int r = sd_bus_message_read(value, "d", &requested);
    if (r < 0)
        return r;
    MediaCommand command;
    command.kind = MediaCommand::SetVolume;
    // Only NaN is refused; any other value is clamped and snapped before it is queued, e.g. 1.7
    // becomes 1.0.
    if (!volumeOnStep(requested, command.volume))
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "The volume is not a number.");
    // The main thread applies the volume on a later frame; returning 1 reports success at once.
    serviceOf(userdata)->queue(command);
    return 1;
}

// --- methods ---

int reply(sd_bus_message* call) { return sd_bus_reply_method_return(call, nullptr); }

int queueAndReply(sd_bus_message* call, void* userdata, MediaCommand::Kind kind) {
    MediaCommand command;
    command.kind = kind;
    // Every method without arguments goes through here: queue the command, then send an empty
    // method return without waiting for it to be carried out.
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
    // A signed offset in microseconds; the main thread turns it into milliseconds when it applies
    // it, e.g. -5000000 becomes -5000.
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
    // When knownEntry accepts trackId it fills command.entry and lengthUs. With lengthUs
    // 180000000, a position of 200000000 is dropped; a length of 0 lets any non-negative position
    // through.
    if (serviceOf(userdata)->knownEntry(trackId, command.entry, lengthUs) && position >= 0 &&
        (lengthUs <= 0 || position <= lengthUs))
        serviceOf(userdata)->queue(command);
    // The call is answered with success even when the position was dropped.
    return reply(call);
}

int callRaise(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "The music disk cannot raise its window.");
}

// Short names for the vtable flags: open lets unprivileged callers use a member, fixed marks a
// property constant, changing makes it emit a change signal.
constexpr uint64_t open = SD_BUS_VTABLE_UNPRIVILEGED;
constexpr uint64_t fixed = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr uint64_t changing = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

} // namespace

int mprisNameReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // The answer to the bus name request is judged by the service.
    serviceOf(userdata)->nameAnswered(reply);
    return 0;
}

int callOpenUri(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "The music disk plays its own compilation only.");
}

// The root interface: Quit queues an exit, Raise is refused, and every property is constant.
const sd_bus_vtable mprisRootTable[] = {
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

// The player interface: PlaybackStatus, Metadata and Volume emit change signals, Volume is the one
// writable property, and every capability reads true.
const sd_bus_vtable mprisPlayerTable[] = {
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
