/*
 * Keeps the key as a property of the widget itself, so it needs no separate table and goes away
 * with the window.
 */
#include "WindowKey.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace
{
constexpr const char* KeyProperty = "QVWindowKey";
}

void SetWindowKey(QWidget* window, const QString& key)
{
    if (window != nullptr)
        window->setProperty(KeyProperty, key);
}

QString WindowKey(const QWidget* window)
{
    // A window that was never given a key yields an invalid QVariant, which converts to an empty
    // string.
    return window == nullptr ? QString() : window->property(KeyProperty).toString();
}

QString ActiveWindowKey()
{
    return WindowKey(QApplication::activeWindow());
}
