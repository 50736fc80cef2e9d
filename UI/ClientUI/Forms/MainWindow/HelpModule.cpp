#include "HelpModule.h"

#include "Tools.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QShortcut>
#include <QUrl>
#include <QWhatsThis>
#include <QWidget>

bool ShowHelpFile()
{
    const QString helpFile = GetHelpFileName();
    return QFileInfo::exists(helpFile) && QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile));
}

TdmHelp::TdmHelp(QWidget* mainWindow) : QObject(mainWindow)
{
    setObjectName(QStringLiteral("dmHelp"));
    if (mainWindow == nullptr)
        return;
    // Off while binding, on again whether or not the item was found.
    FActive = false;
    BindWhatsThis(mainWindow);
    FActive = true;
    FContextHelp = new QShortcut(QKeySequence(Qt::Key_F1), mainWindow);
    FContextHelp->setContext(Qt::WindowShortcut);
    connect(FContextHelp, &QShortcut::activated, this, [] { ShowHelpFile(); });
}

bool TdmHelp::BindWhatsThis(QWidget* mainWindow)
{
    FWhatsThisItem = mainWindow->findChild<QAction*>(QStringLiteral("miWhatsIt"));
    if (FWhatsThisItem == nullptr)
        return false;
    FWhatsThisItem->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    connect(FWhatsThisItem, &QAction::triggered, this, [this] {
        if (FActive)
            QWhatsThis::enterWhatsThisMode();
    });
    return true;
}
