/*
 * Runs the MPRIS player on a thread of its own. start makes the wake-up eventfd and launches run,
 * which connects, registers both tables with this object as userdata, asks for the name without
 * waiting, and then loops in serve. The main thread writes the snapshot through publish and drains
 * commands through takeCommands. The call handlers read that snapshot and queue commands through
 * the accessors below, each under stateLock for a copy only. The name request ends in
 * nameAnswered, which settles offer once; a Failed offer or stopping ends the loop, and the
 * destructor joins the thread before it closes the bus and the eventfd.
 */
#include "app/MprisService.h"

#include "app/MprisInterfaces.h"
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

// Bounds the inner loop in serve so that announceChanges still runs between batches: with 40 calls
// waiting, changes go out after 16, after 32 and after the last 8.
constexpr int messagesPerTurn = 16; // calls handled before changes are announced again in a flood

// sd-bus returns negated errno values while errno itself is positive, so -2 and 2 give the same
// text.
std::string errorText(int r) { return std::strerror(r < 0 ? -r : r); }

} // namespace

// Reserving maxQueued lets the first commands be queued without growing the vector.
MprisService::MprisService(const std::string& identity) : identity(identity) { commands.reserve(maxQueued); }

MprisService::~MprisService() {
    // The thread is joinable only after start created it; stopping is set before wake, so the loop
    // sees it at its top check once poll returns.
    if (thread.joinable()) {
        stopping = true;
        wake();
        thread.join();
    }
    // Not flushed: a bus that no longer reads must not hold up the end of the program; a
    // reply still queued now is lost, as it would be had the window been closed.
    if (bus)
        sd_bus_close_unref(bus);
    // wakeFd is -1 when start was never called or eventfd failed; it is closed only after the
    // join, so the thread never polls a closed descriptor.
    if (wakeFd >= 0)
        close(wakeFd);
}

bool MprisService::start(const std::string& name, const std::string& address) {
    // Non-blocking so that wake's write and serve's read never stall: a read with the counter at
    // zero fails instead of waiting.
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        logEntry("Media controls: cannot start (" + errorText(errno) + ").", LogLevel::Error);
        return false;
    }
    // The full name is built here, e.g. "music" gives org.mpris.MediaPlayer2.music; std::thread
    // stores its own copies of both strings.
    thread = std::thread(&MprisService::run, this, std::string(mprisRootInterface) + "." + name, address);
    return true;
}

bool MprisService::waitUntilSettled(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(stateLock);
    // The predicate covers a settle that came before the wait and spurious wake-ups; a time-out
    // while still Pending gives false.
    settled.wait_for(guard, timeout, [this] { return offer != Offer::Pending; });
    return offer == Offer::Offered;
}

void MprisService::settle(Offer result) {
    {
        std::lock_guard<std::mutex> guard(stateLock);
        // Only the first outcome sticks: run's closing settle(Failed) after a successful claim
        // leaves Offered in place.
        if (offer == Offer::Pending)
            offer = result;
    }
    settled.notify_all();
}

// An empty address means the user's session bus; otherwise a new bus is pointed at the address and
// started as a client, each step only when the one before succeeded. On failure the bus stays in
// `bus` and the destructor closes it.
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
    // Both tables get this object as userdata, which is how the handlers reach the snapshot and
    // the queue.
    r = sd_bus_add_object_vtable(bus, nullptr, mprisPath, mprisRootInterface, mprisRootTable, this);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, mprisPath, mprisPlayerInterface, mprisPlayerTable, this);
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
    // Kept so that nameAnswered can tell whether an answer belongs to the first request or to the
    // fallback.
    requestedName = name;
    // Asked without waiting: a bus that does not answer never holds up the thread, which
    // must stay free to end when the program does.
    return sd_bus_request_name_async(bus, nullptr, requestedName.c_str(), 0, mprisNameReply, this);
}

// A second copy with pid 4321 first gets "exists" for the wanted name, then asks for that name
// plus ".instance4321". An error, any other answer, or "exists" again for that second name ends in
// Failed. busName is written under the lock because other threads read it.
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
    // Set before connect, which asks for it.
    wantedName = name;
    if (connect(address))
        serve();
    settle(Offer::Failed); // changes nothing when the name was had: the first outcome stays
}

// The position is copied every frame without setting a bit, so a frame where only it moved neither
// wakes the thread nor is announced. changes gathers bits with |= so those of several frames stay
// until announceChanges takes them.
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
        // seeks is compared only for inequality: any new count means a seek, announced as Seeked.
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
    // Cleared first, so the swap leaves commands empty with into's old storage. Resetting dropping
    // lets the next flood be logged again.
    into.clear();
    std::lock_guard<std::mutex> guard(stateLock);
    into.swap(commands); // both keep their storage: no allocation per frame
    dropping = false;
}

// The 65th command within one frame is dropped and logged; later drops stay silent until
// takeCommands clears dropping.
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
    // An entry of -1 or another trackId gives false and leaves entry and lengthUs as they were.
    if (state.track.entry < 0 || trackId != state.track.trackId)
        return false;
    entry = state.track.entry;
    lengthUs = state.track.lengthUs;
    return true;
}

void MprisService::wake() {
    const uint64_t one = 1;
    // eventfd adds to its counter, so several wakes before a read bring a single poll wake-up.
    if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
        // Only a counter about to overflow refuses: the bus thread is awake already.
    }
}

void MprisService::announceChanges() {
    unsigned changed = 0;
    int64_t positionUs = 0;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        // Taking and clearing the bits in one locked step means a racing publish is either
        // announced now or left for the next turn.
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
        r = sd_bus_emit_properties_changed_strv(bus, mprisPath, mprisPlayerInterface, const_cast<char**>(names));
    // Seeked carries the position taken together with the bits, and it is sent only when the
    // properties signal went out.
    if (r >= 0 && (changed & Sought))
        r = sd_bus_emit_signal(bus, mprisPath, mprisPlayerInterface, "Seeked", "x", positionUs);
    if (r < 0)
        logEntry("Media controls: a change could not be announced (" + errorText(r) + ").", LogLevel::Error);
}

void MprisService::serve() {
    // offer is atomic and read without the lock; a Failed answer, handled inside sd_bus_process,
    // ends the loop on the next turn.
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
        // A positive r after 16 messages means work is still waiting, so poll is skipped.
        if (r > 0)
            continue; // more calls are waiting
        pollfd fds[2] = {};
        fds[0].fd = sd_bus_get_fd(bus);
        fds[0].events = static_cast<short>(sd_bus_get_events(bus));
        fds[1].fd = wakeFd;
        fds[1].events = POLLIN;
        uint64_t until = 0;
        int timeoutMs = -1;
        // The time-out is an absolute monotonic time in microseconds, UINT64_MAX for none;
        // rounding up means 1500 us ahead gives 2 ms, not 1.
        if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
            timespec now = {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
            // At most a minute: the bus's own time-outs are far shorter.
            timeoutMs = until <= nowUs ? 0 : static_cast<int>(std::min<uint64_t>((until - nowUs + 999) / 1000, 60000));
        }
        // EINTR counts as an ordinary wake-up, and the loop goes round.
        if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            logEntry("Media controls: waiting for the bus failed (" + errorText(errno) + "); they stop.",
                     LogLevel::Error);
            return;
        }
        // Draining sets the counter back to zero, so the next poll blocks again.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wakeFd, &count, sizeof count) < 0) {
                // Nothing to drain: another wake-up was read already.
            }
        }
    }
}
