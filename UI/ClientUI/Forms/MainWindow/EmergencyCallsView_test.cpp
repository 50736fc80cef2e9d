#include "EmergencyCallsView.h"

#include "AppNotifications.h"
#include "ClientState.h"
#include "QVUserColorScheme.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "TabList.h"
#include "UserPreferences.h"

#include "IPC_CallControl.h"

#include <QApplication>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TURM_EmergencyNotifyData Call(const char* user, bool success, TCC_Cause cause = TCC_Cause{})
{
    TURM_EmergencyNotifyData call{};
    call.StartTime = 1700000000;
    call.LocationID = DB_ID{1, 77};
    std::strncpy(call.DeviceID, "SEP0011", sizeof(call.DeviceID));
    std::strncpy(call.UserName, user, sizeof(call.UserName) - 1);
    std::strncpy(call.UserExt, "204", sizeof(call.UserExt));
    std::strncpy(call.UserDID, "+4930123204", sizeof(call.UserDID));
    call.CallSuccess = success;
    call.FailureCause = cause;
    return call;
}

int CountColour(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += QColor(image.pixel(x, y)) == colour;
    return count;
}

class TEmergencyCallsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        ApplyColorScheme(0);
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        TClientState::Instance();
    }
    void TearDown() override
    {
        if (FView)
            delete FView.data();
        SetUINotificationOutput(FPreviousOutput);
        SingletonRegistryFinalize();
    }
    class TQuietOutput final : public IUINotificationOutput
    {
    public:
        void DebugPrint(const QString&, int, const QString&) override {}
        void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
    };
    QImage Grab()
    {
        FView->List()->viewport()->update();
        return FView->List()->viewport()->grab().toImage();
    }

    TQuietOutput FOutput;
    IUINotificationOutput* FPreviousOutput = nullptr;
    QPointer<TEmergencyCallsView> FView;
};
} // namespace

TEST_F(TEmergencyCallsViewTest, TheWindowIsFoundByNameAndTheNewestCallGoesOnTop)
{
    ASSERT_TRUE(AddEmergencyCall(Call("Anna Adams", true)));
    FView = GetEmergencyCallsView();
    ASSERT_NE(FView, nullptr);
    EXPECT_EQ(FView->objectName(), QStringLiteral("EmergencyCallsView"));
    EXPECT_EQ(FView->windowTitle(), QStringLiteral("Emergency Calls"));
    EXPECT_TRUE(FView->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(FView->isVisible());
    EXPECT_NE(FView->findChild<QWidget*>(QStringLiteral("BottomPanel")), nullptr);
    EXPECT_NE(FView->findChild<QWidget*>(QStringLiteral("bClose")), nullptr);
    EXPECT_NE(FView->findChild<QWidget*>(QStringLiteral("bHelp")), nullptr);

    ASSERT_TRUE(AddEmergencyCall(Call("Bert Brown", false, CAUSE_USER_UNREACHABLE)));
    EXPECT_EQ(GetEmergencyCallsView(), FView.data());
    ASSERT_EQ(FView->CallCount(), 2);
    EXPECT_STREQ(FView->Call(0).UserName, "Bert Brown");
    EXPECT_STREQ(FView->Call(1).UserName, "Anna Adams");
    ASSERT_EQ(FView->List()->count(), 2);
    EXPECT_EQ(FView->List()->item(0)->text(), QStringLiteral("*"));

    // The item: nine rows of (line * 4) div 3 and a line; the label column
    // wider than its widest label.
    EXPECT_GT(FView->ItemHeight(), 9 * 12);
    EXPECT_GT(FView->LabelColumnWidth(), 40);
    EXPECT_GE(FView->List()->minimumWidth(), 2 * FView->LabelColumnWidth());

    FView->resize(497, 2 * FView->ItemHeight() + 60);
    QApplication::processEvents();
    const QImage image = Grab();
    ASSERT_FALSE(image.isNull());
    // Not blank: the text colour on the row background.
    const QRect top = FView->List()->visualItemRect(FView->List()->item(0));
    const QRect second = FView->List()->visualItemRect(FView->List()->item(1));
    EXPECT_LT(top.top(), second.top());
    EXPECT_GT(CountColour(image, top, EmergencyRowTextColor), 50);
    // The failed call (on top) has its ninth row in the error colour; the
    // successful one none.
    EXPECT_GT(CountColour(image, top, EmergencyTextColor), 10);
    EXPECT_EQ(CountColour(image, second, EmergencyTextColor), 0);
}

TEST_F(TEmergencyCallsViewTest, APreferencesChangeLaysOutAnewAndKeepsTheCalls)
{
    ASSERT_TRUE(AddEmergencyCall(Call("Anna Adams", true)));
    FView = GetEmergencyCallsView();
    ASSERT_NE(FView, nullptr);
    const int before = FView->ItemHeight();
    TGeneralAppearancePreferences& appearance = TClientState::Instance().UserPreferences().GeneralAppearance();
    appearance.UseWindowsFont = false;
    appearance.FontName = QStringLiteral("DejaVu Sans");
    appearance.FontSize = 20;
    UI_Notification(KM_USER_PREFERENCES_CHANGED);
    EXPECT_GT(FView->ItemHeight(), before);
    EXPECT_EQ(FView->CallCount(), 1);
    EXPECT_EQ(FView->List()->item(0)->sizeHint().height(), FView->ItemHeight());

    // Closing frees the window; the next call makes a new, empty one.
    FView->bCloseClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FView.isNull());
    ASSERT_TRUE(AddEmergencyCall(Call("Carl", true)));
    FView = GetEmergencyCallsView();
    EXPECT_EQ(FView->CallCount(), 1);
}
