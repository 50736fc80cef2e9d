#pragma once

// The symbols the build-time art is made of: each a small vector drawing
// that says what a picture means (a handset, a pause sign, a speech
// balloon ...), never a letter. A symbol is drawn into a 24 by 24 design
// box; the caller scales the painter to the picture's size (and to twice
// that for the high-resolution form). Pure QPainter work: the same pixels
// on every machine.

#include <QColor>

class QPainter;

enum class TSymbol
{
    None,
    Handset,        // a call, answer
    HandsetDown,    // hang up, disconnect
    HandsetMissed,  // a call nobody took
    Pause,          // hold
    Play,           // retrieve, play
    Transfer,       // handset with an arrow onwards
    Park,           // handset laid on a shelf
    Conference,     // three people
    Person,         // head and shoulders
    Camera,         // video
    Balloon,        // chat
    Balloons,       // conversation (instant messages)
    Envelope,       // e-mail
    Voicemail,      // the tape sign of voice mail
    Book,           // address book
    Clock,          // history, waiting
    Check,          // available, active
    Minus,          // busy, do not disturb
    Cross,          // remove
    Exclamation,    // alert, urgent
    Lock,           // private, encrypted
    Note,           // notes
    Gear,           // setup
    Speaker,        // volume
    Cutlery,        // at lunch
    BackArrow,      // be right back
    Ring,           // appearing offline
    Hourglass,      // wrap-up
    Headset,        // agent active
    Question,       // unknown
    Keypad,         // dialling keys
    Key,            // function key
    KeyLamp,        // function key with its lamp lit
    Bell,           // ringing allowed
    BellOff,        // do not disturb
    Microphone,     // microphone open
    MicrophoneOff,  // muted
    ArrowOut,       // outgoing
    ArrowIn,        // incoming
    ArrowMissed,    // missed
    Device,         // a desk phone
    Rule,           // a branching arrow: call-handling rule
    Callback,       // circular arrow round a handset
    Unplugged,      // a broken link: connection lost
    Logo            // the program's mark
};

// Draws the symbol in the 24 by 24 box at the painter's origin in ink.
void PaintSymbol(QPainter& painter, TSymbol symbol, const QColor& ink);
