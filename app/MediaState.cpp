/*
 * Small value helpers for the media controls: the object path naming a play-list entry, snapping a
 * requested volume onto the player's steps, and percent-encoding an absolute path into a file URL.
 */
#include "app/MediaState.h"

#include "app/Player.h"

#include <cmath>

std::string mediaTrackId(int entry) { return "/musicdisk/track/" + std::to_string(entry); }

bool volumeOnStep(double requested, double& volume) {
    if (std::isnan(requested))
        return false;
    const double steps = std::round(1.0 / Player::volumeStep); // 20 steps, counted in whole numbers
    const double clamped = requested < 0.0 ? 0.0 : requested > 1.0 ? 1.0 : requested;
    // With 20 steps, 0.63 gives round(12.6) = 13, so 0.65; -2 clamps to 0.
    volume = std::round(clamped * steps) / steps;
    return true;
}

std::string fileUrl(const std::string& absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : absolutePath) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~' || b == '/') {
            url += c;
        } else {
            url += '%';
            // High nibble, then low: a space (0x20) becomes %20.
            url += hex[b >> 4];
            url += hex[b & 15];
        }
    }
    return url;
}
