#pragma once

// The key a window is known by to the event sounds: a chat or
// instant-message window carries the address of its party, and a sound
// condition for that address is over once that window is the active one.
// User-interface thread only.

#include <QString>

class QWidget;

void SetWindowKey(QWidget* window, const QString& key);
QString WindowKey(const QWidget* window);
// The key of the application's active window; empty when there is none or
// it carries no key.
QString ActiveWindowKey();
