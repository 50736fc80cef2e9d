#pragma once

// TdmHelp: the program's help, made after the main window. It binds the
// main menu's "What's this?" item (miWhatsIt, Shift+F1) to Qt's what's-this
// mode, and F1 in the main window to the help file, which opens in the
// desktop's viewer (a viewer knows no help contexts, so every context
// shows the file). User-interface thread only.

#include <QObject>

class QAction;
class QShortcut;
class QWidget;

// Opens the help file in the desktop's viewer; false when there is no such
// file or no viewer took it.
bool ShowHelpFile();

class TdmHelp final : public QObject
{
public:
    // mainWindow: the program's main window, or null when there is none
    // (then nothing is bound). A child of the main window when there is one.
    explicit TdmHelp(QWidget* mainWindow);

    // The what's-this item is bound and what's-this help is on.
    bool Active() const { return FActive; }
    QAction* WhatsThisItem() const { return FWhatsThisItem; }

private:
    // The item of that name in the window; false when it has none.
    bool BindWhatsThis(QWidget* mainWindow);

    bool FActive = false;
    QAction* FWhatsThisItem = nullptr;
    QShortcut* FContextHelp = nullptr;
};
