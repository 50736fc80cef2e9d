#pragma once

// Where the activity monitor reads the pointer and the screen saver from.
// The program installs the X11 source when an X display answers; without
// one, input to the program's own windows stands in (TWindowInputActivity).
// Tests install a fake. User-interface thread only.

#include <memory>

// The pointer as one reading sees it. PressedSinceLastReading is set when a
// button went down since the previous reading, even if it is up again.
struct TPointerReading
{
    int X = 0;
    int Y = 0;
    bool Down[3] = {false, false, false}; // left, middle, right
    bool PressedSinceLastReading = false;
};

class IActivitySource
{
public:
    virtual ~IActivitySource() = default;
    virtual TPointerReading ReadPointer() = 0;
    // False when the question cannot be answered.
    virtual bool QueryScreenSaverRunning(bool& running) = 0;
};

// The installed source (the window-input one until another is installed).
IActivitySource& ActivitySource();
// Installs the source (null: back to the window-input one); returns the
// previous installed one (null for the window-input one). Not owned.
IActivitySource* SetActivitySource(IActivitySource* source);

// The X11 source for the display the program runs on, or null when no X
// display answers.
std::unique_ptr<IActivitySource> CreateX11ActivitySource();

// Input to the program's windows: the last pointer position and buttons
// the application saw, a press since the last reading; never a screen
// saver. Filters the application's events while it exists.
class TWindowInputActivity final : public IActivitySource
{
public:
    TWindowInputActivity();
    ~TWindowInputActivity() override;
    TWindowInputActivity(const TWindowInputActivity&) = delete;
    TWindowInputActivity& operator=(const TWindowInputActivity&) = delete;

    TPointerReading ReadPointer() override;
    bool QueryScreenSaverRunning(bool& running) override;

private:
    class TFilter;
    std::unique_ptr<TFilter> FFilter;
};
