#pragma once

// Qt's own messages (a platform plug-in's notes, a desktop without a
// system tray) are no faults of the program, and a normal run's terminal
// should not read as if something failed. While an object of this class
// lives, they go through the client library's debug output on the channel
// "qt": debug, info and warning messages at level 2 (the debug log when a
// QVUser.ini asks for it), critical and fatal ones at level 0 (printed by
// default). The debug manager must be running for the whole lifetime:
// construct it after the library's start and destroy it before its end.

#include <QtGlobal>

class TQtMessageRouting final
{
public:
    TQtMessageRouting();
    ~TQtMessageRouting();
    TQtMessageRouting(const TQtMessageRouting&) = delete;
    TQtMessageRouting& operator=(const TQtMessageRouting&) = delete;

    // The debug level of a message type.
    static int Level(QtMsgType type);

private:
    QtMessageHandler FPrevious;
};
