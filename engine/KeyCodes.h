#pragma once
// The keys the program answers, by their SDL 1.2 key numbers: the indexes of
// Application::keys. Written out here, so that the program names a key without SDL's
// headers; Application.cpp checks them against SDL's own.

namespace Key {
enum : int {
    Return = 13,
    Escape = 27,
    Space = 32,
    Up = 273,
    Down = 274,
    Right = 275,
    Left = 276,
    F1 = 282,
    F4 = 285,
    RightShift = 303,
    LeftShift = 304,
    LeftAlt = 308,
    Count = 324, // room for every SDL 1.2 key number
};
}
