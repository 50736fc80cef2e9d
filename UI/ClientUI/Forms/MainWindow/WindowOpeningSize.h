#pragma once

// The size a window opens at when no placement of it is stored yet: room
// for its whole caption and for its columns, within the screen's work
// area. A stored placement is the user's and is never widened. GUI thread.

class QWidget;

// The width a title bar needs for the window's whole caption as the desktop
// shows it (the program's name appended, as Qt does), with its icon and
// buttons: an estimate in the application's bold font, since the window
// manager draws the bar.
int CaptionFitWidth(const QWidget& window);

// Widens the window to width (never narrows it), no wider than the work
// area of its screen less a frame.
void WidenWithinScreen(QWidget& window, int width);
