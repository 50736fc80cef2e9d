#include "GenericTrayHandler.h"

#include "AppNotifications.h"
#include "testing/FakeTrayIconBackend.h"
#include "QtTestApplication.h"

#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
QIcon SolidIcon(QRgb colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return QIcon(QPixmap::fromImage(image));
}

QRgb IconColour(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().pixel(8, 8);
}

class TrayHandler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        menu = std::make_unique<QMenu>();
    }

    std::unique_ptr<TGenericTrayHandler> Make(QMenu* popup)
    {
        return std::make_unique<TGenericTrayHandler>(KM_ICONTRAY, popup, SolidIcon(0xff0000ff),
                                                     std::make_unique<TFakeTrayIconBackend>(tray));
    }

    TFakeTrayIconBackend::TRecord tray;
    std::unique_ptr<QMenu> menu;
};

TEST_F(TrayHandler, CreationAddsTheIconWithAnEmptyTip)
{
    auto handler = Make(menu.get());
    EXPECT_TRUE(handler->Shown());
    EXPECT_EQ(handler->CallbackMessage(), KM_ICONTRAY);
    EXPECT_EQ(tray.Calls, QStringList{"add"});
    EXPECT_TRUE(tray.Visible);
    EXPECT_EQ(IconColour(tray.Icon), 0xff0000ffu);
    EXPECT_TRUE(tray.Tip.isEmpty());
    handler.reset();
    EXPECT_EQ(tray.Calls.last(), "remove");
    EXPECT_FALSE(tray.Visible);
}

TEST_F(TrayHandler, SameTipTwiceSendsOneUpdate)
{
    auto handler = Make(menu.get());
    handler->SetTip("QVOR User: alice Available");
    handler->SetTip("QVOR User: alice Available");
    EXPECT_EQ(tray.TipChanges, 1);
    EXPECT_EQ(tray.Tip, "QVOR User: alice Available");
    handler->SetTip("QVOR User: alice Busy");
    EXPECT_EQ(tray.TipChanges, 2);
}

TEST_F(TrayHandler, LongTipIsCutTo63Characters)
{
    auto handler = Make(menu.get());
    const QString text(80, QChar('x'));
    handler->SetTip(text);
    EXPECT_EQ(tray.Tip, QString(63, QChar('x')));
    // The comparison is with the text given, not the cut one.
    handler->SetTip(text);
    EXPECT_EQ(tray.TipChanges, 1);
}

TEST(CutTrayTip, NeverSplitsASurrogatePair)
{
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    const QString text = QString(62, QChar('a')) + clef + "tail";
    EXPECT_EQ(CutTrayTip(text), QString(62, QChar('a')));
    EXPECT_EQ(CutTrayTip("short"), "short");
    EXPECT_EQ(CutTrayTip(QString(63, QChar('b'))).size(), 63);
}

TEST_F(TrayHandler, IconChangesReachTheTrayOnlyWhileShown)
{
    auto handler = Make(menu.get());
    handler->SetIcon(SolidIcon(0xff00ff00));
    EXPECT_EQ(IconColour(tray.Icon), 0xff00ff00u);
    handler->RemoveIcon();
    EXPECT_FALSE(handler->Shown());
    handler->SetIcon(SolidIcon(0xffff0000));
    handler->SetTip("late");
    handler->AddIcon();
    EXPECT_EQ(tray.Calls, (QStringList{"add", "icon", "remove"}));
    handler.reset(); // not shown: nothing removed again
    EXPECT_EQ(tray.Calls.size(), 3);
}

TEST_F(TrayHandler, TrayRestartBringsTheIconBackUnasked)
{
    auto handler = Make(menu.get());
    handler->SetIcon(SolidIcon(0xff00ff00));
    handler->SetTip("QVOR User: alice Available");
    tray.Visible = false; // the tray went away with the icon
    tray.RestartTray();
    EXPECT_TRUE(tray.Visible);
    EXPECT_EQ(tray.Adds, 2);
    EXPECT_EQ(IconColour(tray.Icon), 0xff00ff00u);
    EXPECT_EQ(tray.Tip, "QVOR User: alice Available");
    // The last tip was forgotten: the same text is sent again.
    handler->SetTip("QVOR User: alice Available");
    EXPECT_EQ(tray.TipChanges, 2);
}

TEST_F(TrayHandler, RemovedIconStaysAwayAfterTrayRestart)
{
    auto handler = Make(menu.get());
    handler->RemoveIcon();
    tray.RestartTray();
    EXPECT_FALSE(tray.Visible);
    EXPECT_EQ(tray.Adds, 1);
}

struct TSeen
{
    UINT Message;
    QPoint Cursor;
    UINT IconId;
};

TEST_F(TrayHandler, MouseMessagesReachTheOwnerAndRightClickOpensTheMenu)
{
    auto handler = Make(menu.get());
    std::vector<TSeen> seen;
    handler->OnMouseMessage = [&](TGenericTrayHandler* sender, const QPoint& cursor, UINT message, UINT id,
                                  LRESULT&) {
        EXPECT_EQ(sender, handler.get());
        seen.push_back({message, cursor, id});
    };
    tray.Click(WM_LBUTTONDOWN);
    tray.Click(WM_LBUTTONDBLCLK);
    EXPECT_EQ(tray.PoppedMenu, nullptr);
    tray.Click(WM_RBUTTONUP);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Message, WM_LBUTTONDOWN);
    EXPECT_EQ(seen[1].Message, WM_LBUTTONDBLCLK);
    EXPECT_EQ(seen[2].Message, WM_RBUTTONUP);
    EXPECT_EQ(seen[2].Cursor, tray.Cursor);
    EXPECT_EQ(seen[2].IconId, 0u);
    EXPECT_EQ(tray.PoppedMenu, menu.get());
    EXPECT_EQ(tray.PopupPosition, tray.Cursor);
}

TEST_F(TrayHandler, NonZeroResultKeepsTheMenuClosed)
{
    auto handler = Make(menu.get());
    int calls = 0;
    handler->OnMouseMessage = [&](TGenericTrayHandler*, const QPoint&, UINT, UINT, LRESULT& result) {
        ++calls;
        result = 1;
    };
    tray.Click(WM_RBUTTONUP);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tray.PoppedMenu, nullptr);
}

TEST_F(TrayHandler, WithoutAMenuARightClickOnlyRaisesTheEvent)
{
    auto handler = Make(nullptr);
    int calls = 0;
    handler->OnMouseMessage = [&](TGenericTrayHandler*, const QPoint&, UINT, UINT, LRESULT&) { ++calls; };
    tray.Click(WM_RBUTTONUP);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(tray.Calls.contains("popup"));
}

TEST_F(TrayHandler, ContextRequestOpensTheMenuWithoutAMouseEvent)
{
    auto handler = Make(menu.get());
    int calls = 0;
    handler->OnMouseMessage = [&](TGenericTrayHandler*, const QPoint&, UINT, UINT, LRESULT&) { ++calls; };
    tray.Click(WM_CONTEXTMENU);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tray.PoppedMenu, menu.get());
}

TEST_F(TrayHandler, MenuThatWentIsNotPoppedUp)
{
    auto handler = Make(menu.get());
    menu.reset();
    tray.Click(WM_RBUTTONUP);
    EXPECT_FALSE(tray.Calls.contains("popup"));
}

TEST_F(TrayHandler, BringWindowToFrontRestoresAMinimisedWindow)
{
    QWidget window;
    window.show();
    window.setWindowState(Qt::WindowMinimized);
    TGenericTrayHandler::BringWindowToFront(&window, true);
    EXPECT_FALSE(window.isMinimized());
    window.setWindowState(Qt::WindowMinimized);
    TGenericTrayHandler::BringWindowToFront(&window, false);
    EXPECT_TRUE(window.isMinimized());
    TGenericTrayHandler::BringWindowToFront(nullptr, true);
}

TEST(QtTrayIconBackend, AddsAndRemovesWithoutATray)
{
    EnsureTestApplication();
    TGenericTrayHandler handler(KM_ICONTRAY, nullptr, SolidIcon(0xff0000ff), CreateQtTrayIconBackend());
    handler.SetTip("QVOR User: alice Available");
    handler.SetIcon(SolidIcon(0xff00ff00));
    handler.RemoveIcon();
    EXPECT_FALSE(handler.Shown());
}
} // namespace
