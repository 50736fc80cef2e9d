#include "CaptureVM.h"

#include "AppNotifications.h"
#include "IPC_VMClient.h"
#include "NotificationCenter.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "VMDropSource.h"
#include "VM_CenterTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
TCaptureVM* OpenRecorder()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TCaptureVM*>(widget); window != nullptr && window->isVisible())
            return window;
    return nullptr;
}

class TCaptureVMTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-window-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(FEnvironment.TempFolder);
        QDir().mkpath(FDir->filePath("storage"));
        FEnvironment.Prefs.SetStorageFileName(FDir->filePath("storage"));
        FEnvironment.Connected = true;
        FEnvironment.Allowed = true;
        FPrevious = SetVMCenterEnvironment(&FEnvironment);
        TVM_Center::Instance().Open();
    }
    void TearDown() override
    {
        while (TCaptureVM* window = OpenRecorder())
            delete window;
        TVM_Center::Instance().Close();
        SingletonRegistryFinalize();
        SetVMCenterEnvironment(FPrevious);
    }
    static void Settle()
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPrevious = nullptr;
};

TEST_F(TCaptureVMTest, RepliesAndForwardsNeedASourceMessage)
{
    EXPECT_FALSE(ShowCaptureVM(cvmReply, {}, {}, GetNullGroupId()));
    EXPECT_FALSE(ShowCaptureVM(cvmForward, {}, {}, GetNullGroupId()));
    EXPECT_EQ(OpenRecorder(), nullptr);
    ASSERT_TRUE(ComposeVoiceMessageTo({}, GetNullGroupId()));
    TCaptureVM* window = OpenRecorder();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Send voice message");
    EXPECT_EQ(window->minimumHeight(), window->maximumHeight());
    EXPECT_GE(window->minimumWidth(), 250);
    EXPECT_TRUE(window->CaptureVMInterface()->SbCancel()->isHidden());

    // Not blank.
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    bool varied = false;
    for (int y = 0; y < shot.height() && !varied; ++y)
        for (int x = 0; x < shot.width() && !varied; ++x)
            varied = shot.pixel(x, y) != shot.pixel(0, 0);
    EXPECT_TRUE(varied);

    // Escape closes.
    QPointer<TCaptureVM> watched = window;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &escape);
    Settle();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(TCaptureVMTest, DroppedVoiceMessagesOpenAForwardAndTheCentreClosingClosesIt)
{
    QMimeData other;
    other.setText("x");
    EXPECT_FALSE(ForwardDroppedVoiceMessages({}, &other, GetNullGroupId()));
    TVMDropSource drag;
    drag.SetMessages({{4, 9}, {5, 9}});
    ASSERT_TRUE(ForwardDroppedVoiceMessages({{QVE_GROUP, Int64ToId(3)}}, &drag, GetNullGroupId()));
    TCaptureVM* window = OpenRecorder();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Introductory remark recording");
    const TVMMessageComposer& composer = window->CaptureVMInterface()->Composer();
    EXPECT_EQ(composer.Mode, cvmForward);
    ASSERT_EQ(composer.SourceMessages.size(), 2);
    EXPECT_EQ(composer.SourceMessages[1].Lo, 5u);

    QPointer<TCaptureVM> watched = window;
    UI_Notification(KM_VM_CLOSING);
    Settle();
    EXPECT_TRUE(watched.isNull());
}
} // namespace
