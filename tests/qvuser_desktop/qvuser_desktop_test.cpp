// A German desktop (LANG=de_DE.UTF-8) scaled by 2 (QT_SCALE_FACTOR=2).
// With fresh settings the program's dictionary opens in German, and a
// stored English choice wins over the desktop; a window placement stored
// at scale 1 on a larger screen opens inside this one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QSettings>

#include "DictionaryHolder.h"
#include "Tools.h"
#include "LoginDlg.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"
#include "testing/SecretStoreFake.h"

TEST(QVUserFirstLanguage, AGermanDesktopWithFreshSettingsGetsGermanCaptionsAndAStoredChoiceWins)
{
    EnsureTestApplication();
    TFakeSecretStore secrets;
    TFakeSecretStoreScope secretScope{secrets};
    const QString folder = QString::fromUtf8(QVUSER_DICTIONARY_DIR);
    OpenLogonHistory()->remove(QStringLiteral("Language/Language"));
    ASSERT_FALSE(HasStoredLanguage());
    {
        TDictionaryHolder holder(folder);
        ASSERT_EQ(holder.Dictionary().LanguageCode(holder.Dictionary().CurrentLanguage()), QStringLiteral("de"));
        TLoginDlg dialog;
        EXPECT_EQ(dialog.windowTitle(), QCoreApplication::translate("TLoginDlg", "QVOR User Login"));
        EXPECT_EQ(dialog.bCancel->text(), QStringLiteral("Abbrechen"));
    }

    WriteLanguageIndex(0);
    {
        TDictionaryHolder holder(folder);
        EXPECT_EQ(holder.Dictionary().LanguageCode(holder.Dictionary().CurrentLanguage()), QStringLiteral("en"));
        TLoginDlg dialog;
        EXPECT_EQ(dialog.bCancel->text(), QStringLiteral("Cancel"));
    }
}

TEST(QVUserScaledDesktop, APlacementStoredAtScaleOneOpensInsideTheScreen)
{
    EnsureTestApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_DOUBLE_EQ(screen->devicePixelRatio(), 2.0);
    const QRect area = screen->availableGeometry();
    QWidget form;
    form.resize(300, 200);
    // Stored on a 1920 x 1080 screen at scale 1: near its right edge and
    // larger than this screen in device-independent units.
    RestoreFormPlacement(QStringLiteral("%1,%2,%3,%4")
                             .arg(area.width() + 200)
                             .arg(area.height() - 50)
                             .arg(area.width() + 400)
                             .arg(area.height() + 300),
                         &form);
    form.show();
    // The platform may add a frame once the window exists: its client part
    // starts inside the screen and is no larger than it.
    EXPECT_TRUE(area.contains(form.geometry().topLeft()));
    EXPECT_LE(form.width(), area.width());
    EXPECT_LE(form.height(), area.height());
    // Placed again, now with its frame known: wholly inside.
    RestoreFormPlacement(QStringLiteral("%1,%2,%3,%4")
                             .arg(area.width() + 200)
                             .arg(area.height() - 50)
                             .arg(area.width() + 400)
                             .arg(area.height() + 300),
                         &form);
    EXPECT_TRUE(area.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y() << " "
                                               << form.width() << "x" << form.height() << " in "
                                               << area.width() << "x" << area.height();
}
