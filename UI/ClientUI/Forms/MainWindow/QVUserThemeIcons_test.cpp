#include "QVUserThemeIcons.h"

#include "QVUserGraphicNames.h"
#include "QVUserGraphicRes.h"
#include "QtTestApplication.h"

#include <QImage>
#include <QPixmap>
#include <QSet>

#include <gtest/gtest.h>

#include <iterator>

namespace
{
// The desktop's theme is replaced for one test and put back afterwards.
class ThemeIcons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        FTheme = QIcon::themeName();
        InstallIconThemeFallback();
    }
    void TearDown() override { QIcon::setThemeName(FTheme); }

private:
    QString FTheme;
};

bool Drawn(const QIcon& icon, int side)
{
    const QImage image = icon.pixmap(QSize(side, side)).toImage();
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

TEST_F(ThemeIcons, EveryNameResolvesWithTheFallbackThemeAlone)
{
    // A desktop theme that does not exist: only the fallback can answer.
    QIcon::setThemeName(QStringLiteral("qv-no-such-desktop-theme"));
    int named = 0;
    for (const TThemedPicture& row : ThemedPictures())
    {
        if (row.IconName == nullptr)
            continue;
        ++named;
        const QIcon icon = ThemeIcon(row.IconName);
        EXPECT_FALSE(icon.isNull()) << row.Meaning << ": " << row.IconName;
        for (int side : {16, 22, 32})
            EXPECT_TRUE(Drawn(icon, side)) << row.Meaning << " at " << side;
    }
    EXPECT_GT(named, 40);
}

TEST_F(ThemeIcons, ADesktopThemeWithoutTheNamesStillFindsThem)
{
    // hicolor is installed everywhere and holds none of these names.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    InstallIconThemeFallback();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("hicolor")); // the desktop's choice stays
    EXPECT_EQ(QIcon::fallbackThemeName(), QString::fromLatin1(FALLBACK_ICON_THEME));
    for (const TThemedPicture& row : ThemedPictures())
    {
        if (row.IconName == nullptr)
            continue;
        EXPECT_FALSE(ThemeIcon(row.IconName).isNull()) << row.IconName;
    }
}

TEST_F(ThemeIcons, NoThemeAtAllMeansTheFallback)
{
    QIcon::setThemeName(QString());
    InstallIconThemeFallback();
    EXPECT_EQ(QIcon::themeName(), QString::fromLatin1(FALLBACK_ICON_THEME));
    EXPECT_FALSE(ThemeIcon("call-start").isNull());
    EXPECT_TRUE(ThemeIcon("qv-no-such-icon").isNull());
    EXPECT_TRUE(ThemeIcon(nullptr).isNull());
}

TEST_F(ThemeIcons, InstallingTwiceAddsNoSearchPathTwice)
{
    const QStringList once = QIcon::themeSearchPaths();
    InstallIconThemeFallback();
    EXPECT_EQ(QIcon::themeSearchPaths(), once);
    EXPECT_TRUE(once.contains(QStringLiteral("/usr/share/icons")));
}

TEST(ThemeIconTable, EveryMeaningOnceAndNoTwoToolbarMeaningsShareAName)
{
    QSet<QString> rows, toolbarNames, presenceNames;
    for (const TThemedPicture& row : ThemedPictures())
    {
        const QString key = row.Group == TPictureGroup::MenuItem
                                ? QString::fromLatin1(row.Action)
                                : QString::number(static_cast<int>(row.Group)) + u'/' + QString::number(row.Index);
        EXPECT_FALSE(rows.contains(key)) << row.Meaning;
        rows.insert(key);
        QSet<QString>* names = row.Group == TPictureGroup::Toolbar    ? &toolbarNames
                               : row.Group == TPictureGroup::Presence ? &presenceNames
                                                                      : nullptr;
        if (names != nullptr && row.IconName != nullptr)
        {
            EXPECT_FALSE(names->contains(QString::fromLatin1(row.IconName))) << row.Meaning;
            names->insert(QString::fromLatin1(row.IconName));
        }
    }
    // Every tool-bar picture, presence (and the unknown one), tray state and
    // message-box kind has its row.
    for (int index = 0; index < static_cast<int>(std::size(QVUserGraphicNames::ToolbarPatterns)); ++index)
        EXPECT_NE(FindThemedPicture(TPictureGroup::Toolbar, index), nullptr) << index;
    for (int index = 0; index <= QVUserGraphicNames::PresenceCount; ++index)
        EXPECT_NE(FindThemedPicture(TPictureGroup::Presence, index), nullptr) << index;
    for (int index : {TRAY_PICTURE_CONNECTION_LOST, TRAY_PICTURE_VOICEMAIL, TRAY_PICTURE_MISSED_CALLS})
        EXPECT_NE(FindThemedPicture(TPictureGroup::Tray, index), nullptr) << index;
    for (int index = 0; index < 4; ++index)
        EXPECT_NE(FindThemedPicture(TPictureGroup::MessageBox, index), nullptr) << index;
    EXPECT_NE(FindThemedMenuItem(QStringLiteral("actFileExit")), nullptr);
    EXPECT_EQ(FindThemedMenuItem(QStringLiteral("actNoSuchAction")), nullptr);
}

// The buffer, loaded with the fallback theme alone: each tool-bar picture
// is the one icon in its two modes, and the meanings the table draws itself
// still have their drawn icon.
TEST_F(ThemeIcons, ToolbarPicturesAreOneIconInItsTwoModes)
{
    QIcon::setThemeName(QStringLiteral("qv-no-such-desktop-theme"));
    InitQVUserGraphicRes();
    const int commands = static_cast<int>(std::size(QVUserGraphicNames::ToolbarPatterns));
    for (int command = 0; command < commands; ++command)
    {
        const QIcon* icon = GetToolbarIcon(command);
        ASSERT_NE(icon, nullptr) << command;
        EXPECT_FALSE(icon->isNull()) << command;
        const TThemedPicture* row = FindThemedPicture(TPictureGroup::Toolbar, command);
        if (row->IconName != nullptr)
        {
            EXPECT_EQ(icon->name(), QString::fromLatin1(row->IconName)) << row->Meaning;
        }
        const QImage enabled = *GetToolbarImage(command, true);
        const QImage disabled = *GetToolbarImage(command, false);
        EXPECT_EQ(enabled.size(), QSize(20, 20)) << row->Meaning;
        EXPECT_EQ(enabled, icon->pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32))
            << row->Meaning;
        EXPECT_EQ(disabled,
                  icon->pixmap(QSize(20, 20), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32))
            << row->Meaning;
        EXPECT_NE(enabled, disabled) << row->Meaning;
    }
    // The tray's states and the desktop presence set follow the table too.
    QIcon tray;
    AssignConnectionLostIcon(tray);
    EXPECT_EQ(tray.name(), QStringLiteral("network-disconnect"));
    AssignVoicemailTrayIcon(tray);
    EXPECT_TRUE(tray.name().isEmpty()); // drawn
    EXPECT_TRUE(Drawn(tray, 16));
    QIcon presence;
    GetPresenceIcon(1, presence);
    EXPECT_EQ(presence.name(), QStringLiteral("user-available"));
    GetPresenceIcon(10, presence); // on the phone: drawn
    EXPECT_TRUE(presence.name().isEmpty());
    EXPECT_TRUE(Drawn(presence, 16));
    FinalizeQVUserGraphicRes();
}
} // namespace
