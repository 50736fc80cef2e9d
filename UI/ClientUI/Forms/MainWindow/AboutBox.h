#pragma once

// The About box: the program's picture, name, version and the maker's web
// address (a click opens it in the desktop's browser). Modal, owned by the
// application, freed when it closes. User-interface thread.

#include "GenericClientWindowBehaviour.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

// The maker's web site the About box shows.
QString GetKovrinWebSiteAddress();

// Opens an address in the desktop's browser (QDesktopServices by default);
// tests install their own. Returns the previous opener (empty: the default).
using TUrlOpener = std::function<bool(const QUrl& url)>;
TUrlOpener SetUrlOpener(TUrlOpener opener);

class TAboutBox final : public QDialog
{
public:
    explicit TAboutBox(QWidget* owner = nullptr);

    // The click on KovrinURL: opens the address with the hourglass shown.
    void KovrinURLClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape answers as the OK button does.
    void reject() override;

private:
    void SetUrlHover(bool hot);

    TGenericClientWindowBehaviour FBehaviour;
    QLabel* FKovrinURL = nullptr;
};

// Creates the About box, shows it modally and frees it.
void ShowAboutBox();
