#include "ActivitySource.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/scrnsaver.h>

namespace
{
// The X server the program's display names: the pointer by query, button
// presses between readings from XInput2 raw events on the root window (so a
// click that is over before the next reading still counts), the screen
// saver from the MIT-SCREEN-SAVER extension. One connection of its own,
// read only on the user-interface thread.
class TX11ActivitySource final : public IActivitySource
{
public:
    explicit TX11ActivitySource(Display* display) : FDisplay(display), FRoot(DefaultRootWindow(display))
    {
        int event = 0;
        int error = 0;
        if (XQueryExtension(FDisplay, "XInputExtension", &FXIOpcode, &event, &error))
        {
            int major = 2;
            int minor = 0;
            if (XIQueryVersion(FDisplay, &major, &minor) == Success)
            {
                unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
                XISetMask(bits, XI_RawButtonPress);
                XIEventMask mask{};
                mask.deviceid = XIAllMasterDevices;
                mask.mask_len = sizeof(bits);
                mask.mask = bits;
                FRawPresses = XISelectEvents(FDisplay, FRoot, &mask, 1) == Success;
            }
        }
        XFlush(FDisplay);
    }
    ~TX11ActivitySource() override { XCloseDisplay(FDisplay); }
    TX11ActivitySource(const TX11ActivitySource&) = delete;
    TX11ActivitySource& operator=(const TX11ActivitySource&) = delete;

    TPointerReading ReadPointer() override
    {
        TPointerReading reading;
        reading.PressedSinceLastReading = DrainPresses();
        Window root = 0;
        Window child = 0;
        int winX = 0;
        int winY = 0;
        unsigned int mask = 0;
        if (XQueryPointer(FDisplay, FRoot, &root, &child, &reading.X, &reading.Y, &winX, &winY, &mask))
        {
            reading.Down[0] = (mask & Button1Mask) != 0;
            reading.Down[1] = (mask & Button2Mask) != 0;
            reading.Down[2] = (mask & Button3Mask) != 0;
        }
        return reading;
    }

    bool QueryScreenSaverRunning(bool& running) override
    {
        running = false;
        int event = 0;
        int error = 0;
        if (!XScreenSaverQueryExtension(FDisplay, &event, &error))
            return false;
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (info == nullptr)
            return false;
        const bool answered = XScreenSaverQueryInfo(FDisplay, FRoot, info) != 0;
        running = answered && info->state == ScreenSaverOn;
        XFree(info);
        return answered;
    }

private:
    // Whether a left, middle or right button went down since the last call.
    bool DrainPresses()
    {
        bool pressed = false;
        while (FRawPresses && XPending(FDisplay) > 0)
        {
            XEvent event;
            XNextEvent(FDisplay, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != FXIOpcode || !XGetEventData(FDisplay, cookie))
                continue;
            if (cookie->evtype == XI_RawButtonPress)
            {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                pressed = pressed || (raw->detail >= 1 && raw->detail <= 3);
            }
            XFreeEventData(FDisplay, cookie);
        }
        return pressed;
    }

    Display* FDisplay;
    Window FRoot;
    int FXIOpcode = -1;
    bool FRawPresses = false;
};
} // namespace

std::unique_ptr<IActivitySource> CreateX11ActivitySource()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    return std::make_unique<TX11ActivitySource>(display);
}
