#pragma once

// Qt ends the program with abort() and the advice to reinstall it when no
// display can be opened (no DISPLAY or WAYLAND_DISPLAY, a display that does
// not answer). While a DisplayOpening lives, that end prints one line saying
// that no display could be opened, and how to give one, and the program ends
// with status 1. Qt's other messages meanwhile are held back, so that the line
// stands alone, and are handed on as they came once the display is open.
//
// Lives around the construction of the application object, on the main
// thread; one at a time.
class DisplayOpening {
public:
    DisplayOpening();
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;
};
