/*
 * Shows a modal folder picker, or passes the call to an installed runner instead. Two
 * function-local statics hold the shared state: the runner, and a guarded pointer to the dialog,
 * which lives on the stack of BrowseForFolder. CloseFolderBrowser rejects the dialog through that
 * pointer.
 */
#include "BrowseForFolder.h"

#include <QFileDialog>
#include <QPointer>

namespace
{
TFolderBrowserRunner& InstalledFolderBrowserRunner()
{
    static TFolderBrowserRunner runner;
    return runner;
}

QPointer<QFileDialog>& OpenFolderBrowser()
{
    static QPointer<QFileDialog> dialog;
    return dialog;
}
} // namespace

bool BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder, QString& folder)
{
    if (InstalledFolderBrowserRunner())
        return InstalledFolderBrowserRunner()(title, startFolder, folder);
    QFileDialog dialog(owner, title, startFolder);
    dialog.setObjectName(QStringLiteral("FolderBrowser"));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog: a desktop portal's would be out of reach of
    // CloseFolderBrowser.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    OpenFolderBrowser() = &dialog;
    // exec runs an event loop of its own, which is how CloseFolderBrowser gets its turn while this
    // call waits.
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    OpenFolderBrowser() = nullptr;
    if (chosen)
        folder = dialog.selectedFiles().constFirst();
    return chosen;
}

void CloseFolderBrowser()
{
    if (QFileDialog* dialog = OpenFolderBrowser())
        dialog->reject();
}

TFolderBrowserRunner SetFolderBrowserRunner(TFolderBrowserRunner runner)
{
    // A moved-from std::function has an unspecified state, so the assignment below has to follow.
    TFolderBrowserRunner previous = std::move(InstalledFolderBrowserRunner());
    InstalledFolderBrowserRunner() = std::move(runner);
    return previous;
}
