// The pictures of the running client program, as a user sees them: the
// program runs in this process, offscreen, at the scale the build gave this
// executable (QT_SCALE_FACTOR), logged on to the stand-in PBX. A script on a
// second thread looks through queued calls: the main window logged on, every
// tool-bar picture, the tray icon in each presence state, the connection-lost
// page. Every picture is kept as a PNG in the build tree.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "QVUserGraphicRes.h"
#include "QVUserProgram.h"
#include "QVUserProgramThread.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserMainTrayIcon.h"

namespace
{
namespace fs = std::filesystem;

const std::string Scale = "@" + std::to_string(QV_PICTURE_SCALE) + "x";

int Page()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               return form != nullptr && form->isVisible() ? form->CurrentPage() : -1;
           })
        .value_or(-1);
}

// A picture is blank when one colour covers nearly all of it.
bool NotBlank(const QImage& image)
{
    if (image.isNull())
        return false;
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (const auto& entry : counts)
        most = std::max(most, entry.second);
    return counts.size() >= 3 && most < image.width() * image.height() * 98 / 100;
}

QString ArtifactPath(const std::string& name)
{
    fs::create_directories(QV_TEST_ARTIFACTS);
    const std::string path = std::string(QV_TEST_ARTIFACTS) + "/" + name;
    std::cout << "picture: " << path << std::endl;
    return QString::fromStdString(path);
}

// Pixmaps side by side on white, at their own pixel size.
QImage Strip(const std::vector<QPixmap>& pixmaps)
{
    int width = 4, height = 0;
    for (const QPixmap& pixmap : pixmaps)
    {
        width += pixmap.width() + 4;
        height = std::max(height, pixmap.height());
    }
    QImage strip(width, height + 8, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    int x = 4;
    for (const QPixmap& pixmap : pixmaps)
    {
        painter.drawImage(x, 4, pixmap.toImage());
        x += pixmap.width() + 4;
    }
    return strip;
}

struct TToolbarLook
{
    int Buttons = 0;
    int WithPicture = 0;
    int NotBlank = 0;
    int DisabledDiffers = 0;
    int Distinct = 0;
    int CrispPixels = 0; // pictures rendered with scale x 20 pixels a side
    bool WindowSaved = false;
    bool WindowNotBlank = false;
    double WindowRatio = 0;
};

TToolbarLook LookAtLoggedOnWindow()
{
    return OnProgramThread([] {
               TToolbarLook look;
               TUserMainForm* form = MainForm();
               auto* toolbar = form ? form->findChild<QToolBar*>(QStringLiteral("ToolBar")) : nullptr;
               if (toolbar == nullptr)
                   return look;
               std::vector<QPixmap> normal, disabled;
               std::vector<QImage> seen;
               const qreal ratio = toolbar->devicePixelRatioF();
               for (QAction* action : toolbar->actions())
               {
                   ++look.Buttons;
                   const QIcon icon = action->icon();
                   if (icon.isNull())
                       continue;
                   ++look.WithPicture;
                   const QPixmap on = icon.pixmap(toolbar->iconSize(), ratio, QIcon::Normal);
                   const QPixmap off = icon.pixmap(toolbar->iconSize(), ratio, QIcon::Disabled);
                   const QImage image = on.toImage().convertToFormat(QImage::Format_ARGB32);
                   if (NotBlank(image))
                       ++look.NotBlank;
                   if (image != off.toImage().convertToFormat(QImage::Format_ARGB32))
                       ++look.DisabledDiffers;
                   if (std::find(seen.begin(), seen.end(), image) == seen.end())
                       ++look.Distinct;
                   seen.push_back(image);
                   if (on.width() == toolbar->iconSize().width() * QV_PICTURE_SCALE)
                       ++look.CrispPixels;
                   normal.push_back(on);
                   disabled.push_back(off);
               }
               std::vector<QPixmap> both = normal;
               both.insert(both.end(), disabled.begin(), disabled.end());
               Strip(both).save(ArtifactPath("ToolBar" + Scale + ".png"), "PNG");
               const QPixmap grabbed = form->grab();
               look.WindowRatio = grabbed.devicePixelRatio();
               const QImage window = grabbed.toImage();
               look.WindowNotBlank = NotBlank(window);
               look.WindowSaved = window.save(ArtifactPath("UserMainForm-LoggedIn" + Scale + ".png"), "PNG");
               return look;
           })
        .value_or(TToolbarLook{});
}

struct TTrayLook
{
    int States = 0;
    int NotBlank = 0;
    int Distinct = 0;
    int Crisp = 0;
    bool ChoiceFollowsState = false;
};

// The tray's picture for each presence (connected), then for the lost
// connection, new voice mail and missed calls: what UpdateTrayIcon hands
// the tray, drawn at the 16 points of a tray icon.
TTrayLook LookAtTrayIcons()
{
    return OnProgramThread([] {
               TTrayLook look;
               TUserMainForm* form = MainForm();
               if (form == nullptr)
                   return look;
               const QSize size(16, 16);
               std::vector<QPixmap> pixmaps;
               std::vector<QImage> seen;
               const auto add = [&](const QIcon& icon) {
                   ++look.States;
                   const QPixmap pixmap = icon.pixmap(size);
                   const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
                   look.NotBlank += NotBlank(image) ? 1 : 0;
                   look.Distinct += std::find(seen.begin(), seen.end(), image) == seen.end() ? 1 : 0;
                   // Drawn for the screen: as many pixels a point as it has.
                   look.Crisp += pixmap.devicePixelRatio() == QV_PICTURE_SCALE ? 1 : 0;
                   seen.push_back(image);
                   pixmaps.push_back(pixmap);
               };
               TTrayIconState state;
               state.Connected = true;
               state.LoginName = QStringLiteral("alice");
               bool follows = true;
               for (int presence = 0; presence <= 10; ++presence)
               {
                   state.Presence = presence;
                   follows = follows && form->TrayIcon().UpdateTrayIcon(state) == TTrayIconKind::Presence;
                   QIcon icon;
                   GetPresenceIcon(presence, icon);
                   add(icon);
               }
               state.Connected = false;
               follows = follows && form->TrayIcon().UpdateTrayIcon(state) == TTrayIconKind::ConnectionLost;
               QIcon lost, voicemail, missed;
               AssignConnectionLostIcon(lost);
               AssignVoicemailTrayIcon(voicemail);
               AssignMissedCallsTrayIcon(missed);
               add(lost);
               add(voicemail);
               add(missed);
               look.ChoiceFollowsState = follows;
               Strip(pixmaps).save(ArtifactPath("TrayIcons" + Scale + ".png"), "PNG");
               // Back to what the program shows.
               form->UpdateTrayIcon();
               return look;
           })
        .value_or(TTrayLook{});
}

bool GrabConnectionLostPage()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               if (form == nullptr)
                   return false;
               const QImage image = form->grab().toImage();
               return image.save(ArtifactPath("UserMainForm-ConnectionLost" + Scale + ".png"), "PNG") &&
                      NotBlank(image);
           })
        .value_or(false);
}

void RunScript(Stand_In_Pbx& pbx)
{
    const TExitProgramAtEnd exitAtEnd;

    ASSERT_TRUE(Eventually([] { return Page() == pgLoggedIn; }, 60)) << "no main window on its logged-in page";

    const TToolbarLook toolbar = LookAtLoggedOnWindow();
    EXPECT_EQ(toolbar.Buttons, 11);
    EXPECT_EQ(toolbar.WithPicture, toolbar.Buttons);
    EXPECT_EQ(toolbar.NotBlank, toolbar.Buttons) << "a tool-bar picture is blank";
    EXPECT_EQ(toolbar.Distinct, toolbar.Buttons) << "two tool-bar meanings share one picture";
    EXPECT_EQ(toolbar.DisabledDiffers, toolbar.Buttons) << "a disabled picture looks enabled";
    EXPECT_EQ(toolbar.CrispPixels, toolbar.Buttons) << "tool-bar pictures not drawn for the screen's pixels";
    EXPECT_TRUE(toolbar.WindowSaved);
    EXPECT_TRUE(toolbar.WindowNotBlank);
    EXPECT_DOUBLE_EQ(toolbar.WindowRatio, QV_PICTURE_SCALE);

    const TTrayLook tray = LookAtTrayIcons();
    EXPECT_EQ(tray.States, 14);
    EXPECT_EQ(tray.NotBlank, tray.States) << "a tray picture is blank";
    EXPECT_EQ(tray.Distinct, tray.States) << "two tray states share one picture";
    EXPECT_EQ(tray.Crisp, tray.States) << "tray pictures not drawn for the screen's pixels";
    EXPECT_TRUE(tray.ChoiceFollowsState);

    ASSERT_EQ(pbx.command("down AT_CLIENT_GATE").rfind("down ", 0), 0u);
    ASSERT_TRUE(Eventually([] { return Page() == pgRestoreConnection; })) << "no connection-lost page";
    EXPECT_TRUE(GrabConnectionLostPage()) << "the connection-lost page is blank";
    ASSERT_EQ(pbx.command("up AT_CLIENT_GATE"), "ok");
    EXPECT_TRUE(Eventually([] { return Page() == pgLoggedIn; })) << "the window did not come back";
}
} // namespace

TEST(QVUserPictures, QV_PICTURE_CASE)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, std::string(std::getenv("QV_TEST_TMP")) + "/journal"});
    setenv("QV_APP_PORT_0", std::to_string(pbx.port(AT_SC)).c_str(), 1);
    setenv("QV_APP_PORT_17", std::to_string(pbx.port(AT_FILE_MANAGER)).c_str(), 1);
    setenv("QV_APP_PORT_20", std::to_string(pbx.port(AT_CLIENT_GATE)).c_str(), 1);

    std::vector<std::string> words = {"QVUser", "u=127.0.0.1", "n=alice", "p=wonderland"};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    QApplication application(argc, argv.data());
    ASSERT_DOUBLE_EQ(application.devicePixelRatio(), QV_PICTURE_SCALE);

    std::thread script([&] { RunScript(pbx); });
    const int exitCode = RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    script.join();
    EXPECT_EQ(exitCode, 0);
}
