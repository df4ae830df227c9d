#pragma once
// The music disk's own logic as the application object sees it: the six hooks, the
// program-wide objects they create, drive and destroy, the 16:9 drawing area and the
// routing of keys and clicks. Everything here runs on the main thread.

#include "render/Math.h"

class PlayerScreen;
class Intro;
class MediaControls;
class SoundSystem;

extern SoundSystem* soundSystem;   // owned; created and started by appInit, deleted by appShutdown
extern PlayerScreen* playerScreen; // owned; created by appInit, deleted by appShutdown
extern Intro* intro;               // owned; stays null with "-skipintro"
extern MediaControls* mediaControls; // owned; created by appInit, deleted first by appShutdown
extern Point2i drawingArea;        // width, height of the largest 16:9 rectangle in the window
extern Frustum camera;             // the projection the frame hook loads every frame

constexpr float drawingAspect = 1.7777778f; // 16 / 9

// The largest 16:9 area that fits a window of the given size.
Point2i fitDrawingArea(int width, int height);
// Lower-left corner of that area, centred in the window (bars split evenly).
Point2i drawingAreaOrigin(Point2i area, int windowWidth, int windowHeight);

void appInit();
void appFrame();
void appKeyboard();
void appMouse();
void appResize(int width, int height);
// Carries out what other programs asked of the media controls since the last frame, as
// the keys and buttons of the moment would: nothing but Quit reaches the player during
// the intro, and the waiting screen of "-pause" takes only Play as its Space.
void appMediaCommands();
// Deletes the program-wide objects in the one order that lets each go safely: the
// media controls (their bus thread is joined; they read the player), the player screen (its scroller joins its workers; its player and visualiser stop
// reading the sound system), then the sound system (it joins every track loader and
// releases the sound library), then the intro.
void appShutdown();

// Hands the six hooks to `application`.
void registerHooks();
