#pragma once
// The two MPRIS 2 interfaces the music disk offers, as sd-bus tables: every property
// getter, setter and method handler reads the last published snapshot of the
// MprisService given as userdata or queues a command with it. They run on the bus thread
// only. Only MprisService.cpp includes this header.

#include <systemd/sd-bus.h>

constexpr const char* mprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* mprisRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* mprisPlayerInterface = "org.mpris.MediaPlayer2.Player";

extern const sd_bus_vtable mprisRootTable[];   // Raise, Quit and what the player is
extern const sd_bus_vtable mprisPlayerTable[]; // transport, metadata, volume, position

// The bus's answer to the request for the player's name; userdata is the service.
int mprisNameReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
