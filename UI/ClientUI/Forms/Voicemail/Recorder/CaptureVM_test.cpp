#include "CaptureVM.h"

#include "AppNotifications.h"
#include "IPC_VMClient.h"
#include "NotificationCenter.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "VMDropSource.h"
#include "testing/VM_CenterTestSupport.h"
#include "VM_Transfer.h"
#include "qvplatform/win_registry.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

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

// The recorder's placement store: a hive key of its own.
class TPlacementTransport final : public IVMFileTransport
{
public:
    TPlacementTransport()
        : Storage(HKEY_CURRENT_USER, QStringLiteral("Software\\QVCaptureVMTest\\%1\\")
                                         .arg(QUuid::createUuid().toString(QUuid::Id128)))
    {
    }
    bool RecvWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool SendWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool ConvertWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool ConvertWavToMLaw(const QString&, const QString&, TVMTransferCallback, void*, QString&) override
    {
        return false;
    }
    bool GetDurationMs(const QString&, int32_t&, QString&) override { return false; }
    bool GetVMFilePath(const TClientId&, int, uint32_t&, QString&) override { return false; }
    TClientId OwnUserId() override { return Int64ToId(101); }
    TAbstractStorage* UserStorage() override { return &Storage; }
    int64_t NowMs() override { return 0; }

    TRegistryStorage Storage;
};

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

TEST_F(TCaptureVMTest, TheForwardRecorderOpensWithItsWholeCaptionUntilTheUserSizesIt)
{
    TPlacementTransport transport;
    IVMFileTransport* previous = SetVMFileTransport(&transport);
    const QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QVOR User: alice"));
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The caption the desktop shows, with the program's name.
    const int captionWidth = QFontMetrics(bold).horizontalAdvance(
        QString::fromUtf8("Introductory remark recording \xE2\x80\x94 QVOR User: alice"));

    ASSERT_TRUE(ShowCaptureVM(cvmForward, {}, {{4, 9}}, GetNullGroupId()));
    TCaptureVM* window = OpenRecorder();
    ASSERT_NE(window, nullptr);
    EXPECT_GT(window->width(), captionWidth);
    // The user's narrower width is stored and kept at the next opening.
    window->resize(300, window->height());
    window->close();
    Settle();
    ASSERT_TRUE(ShowCaptureVM(cvmForward, {}, {{4, 9}}, GetNullGroupId()));
    window = OpenRecorder();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->width(), 300);
    delete window;
    QGuiApplication::setApplicationDisplayName(program);
    SetVMFileTransport(previous);
}
} // namespace
