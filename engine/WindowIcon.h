#pragma once
// The window icon, built into the program: a 32 x 32 picture in the music disk's own
// look (a red dot-matrix "V" on a dark rounded tile).

struct SDL_Surface;

// A new 32-bit RGBA surface holding the icon; the caller frees it. Null when SDL
// cannot make the surface.
SDL_Surface* createWindowIcon();
