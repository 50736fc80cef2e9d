/*
 * Runs the real transfer code against a fake library, a fake clock and a temporary folder, and
 * checks the files, the progress window and the context stacks it leaves behind. The fixture
 * installs the fake transport, the test environment and the program's window maker, and each test
 * then calls the transfer functions directly. Every fake transfer goes through Run, which calls
 * the context back, moves the clock and looks at whatever progress window is showing. File
 * contents are text that records each step, so "WAV(PBX:201/m1.wav)" proves a download followed by
 * a conversion. Time passes only in those steps, so a test picks StepMs to fall short of the
 * window's delay or go past it.
 */
#include "VM_Transfer.h"

#include "testing/VM_CenterTestSupport.h"

#include "IPC_VMClient.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserRoleGroupList.h"
#include "VMSendReceiveProgressView.h"
#include "VM_Message.h"
#include "VM_Stream.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// A file that can't be opened reads as "<missing>", which keeps it apart from an existing empty
// file in a failed comparison.
QByteArray ReadWholeFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteWholeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden windows are in Qt's list of top-level widgets too, hence the visibility check. Null means
// that no progress window is on screen.
TVMSendReceiveProgressView* ShownProgressView()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<TVMSendReceiveProgressView*>(window);
            view != nullptr && view->isVisible())
            return view;
    return nullptr;
}

// The library as the transfers see it: each transfer and conversion calls
// back stage 0, then 1 at 25, 50, 75 and 100 percent, then 2, stopping
// (and failing) as soon as a callback says so; every call advances the
// clock by StepMs.
class TFakeFileTransport final : public IVMFileTransport
{
public:
    bool RecvWav(const QString& remote, const QString& local, TVMTransferCallback callback,
                 void* context, QString& error) override
    {
        Log << "RecvWav " + remote;
        // The local file is written only if no callback stopped the run, so a cancelled download
        // leaves nothing under the local name.
        return Run(callback, context, error) && WriteWholeFile(local, "PBX:" + remote.toUtf8());
    }
    bool SendWav(const QString& local, const QString& remote, TVMTransferCallback callback,
                 void* context, QString& error) override
    {
        Log << "SendWav " + remote;
        // Read at the time of the call, because the converted file is temporary and is gone once
        // the upload has returned.
        Sent = ReadWholeFile(local);
        return Run(callback, context, error);
    }
    bool ConvertWav(const QString& source, const QString& destination, TVMTransferCallback callback,
                    void* context, QString& error) override
    {
        Log << "ConvertWav";
        return Run(callback, context, error) &&
               WriteWholeFile(destination, "WAV(" + ReadWholeFile(source) + ")");
    }
    bool ConvertWavToMLaw(const QString& source, const QString& destination,
                          TVMTransferCallback callback, void* context, QString& error) override
    {
        Log << "ConvertWavToMLaw";
        return Run(callback, context, error) &&
               WriteWholeFile(destination, "MLAW(" + ReadWholeFile(source) + ")");
    }
    bool GetDurationMs(const QString&, int32_t& milliseconds, QString&) override
    {
        milliseconds = DurationMs;
        return true;
    }
    bool GetVMFilePath(const TClientId& box, int clientType, uint32_t& pathType,
                       QString& path) override
    {
        Log << QStringLiteral("GetVMFilePath %1 %2").arg(IdToInt64(box)).arg(clientType);
        pathType = 1;
        path = QStringLiteral("201/new.wav");
        // The type and path are filled in even when the answer is false, so only the return value
        // tells the caller that the PBX gave no path.
        return PathAnswered;
    }
    TClientId OwnUserId() override { return Int64ToId(101); }
    TAbstractStorage* UserStorage() override { return nullptr; }
    int64_t NowMs() override { return Now; }

    bool Run(TVMTransferCallback callback, void* context, QString& error)
    {
        // An uninterrupted run takes five steps: the start and four percentages. With StepMs at
        // 200 that is 1000 ms of fake time.
        bool resume = Step(callback, 0, 0, context);
        for (int percent = 25; resume && percent <= 100; percent += 25)
            resume = Step(callback, 1, percent, context);
        // The finish is called directly and not through Step: it moves no clock, isn't counted
        // with the window, and its answer is ignored. It also comes after a stop, then with value
        // 0.
        callback(2, resume ? 1 : 0, context);
        if (!resume)
            error = QStringLiteral("stopped by the callback");
        return resume;
    }
    bool Step(TVMTransferCallback callback, int stage, int value, void* context)
    {
        // The clock moves before the callback, so the callback already sees the new time when it
        // decides whether the window is due.
        Now += StepMs;
        const bool resume = callback(stage, value, context);
        // Looked up after the callback, since the callback is what may create or move the window.
        // The answer in resume is settled by then, so a Cancel clicked in OnWindow can stop the
        // run at the next callback at the earliest.
        if (TVMSendReceiveProgressView* view = ShownProgressView())
        {
            BarMaximum = view->ProgressBar()->maximum();
            BarHighest = std::max(BarHighest, view->ProgressBar()->value());
            ++CallbacksWithWindow;
            if (OnWindow)
                OnWindow(*view);
        }
        return resume;
    }

    QStringList Log;
    QByteArray Sent;
    int32_t DurationMs = 0;
    bool PathAnswered = true;
    int64_t Now = 1000000;
    int64_t StepMs = 1;
    // Bar range last seen, and below it the highest position reached in any step. Both stay 0
    // while no window shows.
    int BarMaximum = 0;
    int BarHighest = 0;
    int CallbacksWithWindow = 0;
    std::function<void(TVMSendReceiveProgressView&)> OnWindow;
};

class TVMTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        // The context stacks are a singleton, so the registry must be up before a test starts a
        // transfer or batch.
        SingletonRegistryInitialize();
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-transfer-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        // QTemporaryDir makes only its own folder; the temp folder inside it has to be created
        // before a transfer puts files there.
        QDir().mkpath(FEnvironment.TempFolder);
        FPreviousEnvironment = SetVMCenterEnvironment(&FEnvironment);
        FPreviousTransport = SetVMFileTransport(&Transport);
        // The program's window, as the program installs it.
        FPreviousProgressView = SetVMTransferProgressViewMaker(&ShowVMSendReceiveProgressView);
    }
    void TearDown() override
    {
        // The singletons go first, while the test's transport, window maker and environment are
        // still installed. The previous ones then return in reverse order of installation, before
        // the members they replaced are destroyed.
        SingletonRegistryFinalize();
        SetVMTransferProgressViewMaker(FPreviousProgressView);
        SetVMFileTransport(FPreviousTransport);
        SetVMCenterEnvironment(FPreviousEnvironment);
    }
    QString Local(const QString& name) const { return FDir->filePath(name); }
    QStringList TemporaryFiles() const
    {
        return QDir(FEnvironment.TempFolder).entryList(QDir::Files);
    }

    TFakeFileTransport Transport;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPreviousEnvironment = nullptr;
    IVMFileTransport* FPreviousTransport = nullptr;
    TVMTransferProgressViewMaker FPreviousProgressView = nullptr;
};

// Covers the kinds in turn: 1 is one download straight to the target, 0 adds a conversion, and 2
// takes the converted bytes into a stream. The log proves that the fax never reached ConvertWav.
TEST_F(TVMTransferTest, AFaxIsStoredAsItCameAndAVoiceMessageIsConvertedWithNoTemporaryFileLeft)
{
    ReceiveMessageFile(1, QStringLiteral("201/fax.tiff"), Local("fax.tiff"));
    EXPECT_EQ(ReadWholeFile(Local("fax.tiff")), "PBX:201/fax.tiff");
    ReceiveMessageFile(0, QStringLiteral("201/m1.wav"), Local("m1.wav"));
    EXPECT_EQ(ReadWholeFile(Local("m1.wav")), "WAV(PBX:201/m1.wav)");
    EXPECT_EQ(Transport.Log,
              QStringList({"RecvWav 201/fax.tiff", "RecvWav 201/m1.wav", "ConvertWav"}));
    EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(",").toStdString();

    TVMMemoryStream stream;
    ReceiveMessageToStream(2, QStringLiteral("201/m2.wav"), stream);
    EXPECT_EQ(stream.Size(), QByteArray("WAV(PBX:201/m2.wav)").size());
    EXPECT_TRUE(TemporaryFiles().isEmpty());
}

TEST_F(TVMTransferTest, ATransferWithinHalfASecondShowsNoWindow)
{
    Transport.StepMs = 10; // 5 callbacks of each stage: well under 500 ms
    ReceiveMessageFile(0, QStringLiteral("201/m1.wav"), Local("m1.wav"));
    // The download and the conversion take five steps each, 100 ms in all, against the 500 ms
    // after which a window is due.
    EXPECT_EQ(Transport.CallbacksWithWindow, 0);
    // A transfer outside a batch works with a context of its own and leaves none on the stack.
    EXPECT_EQ(TContextStacks::Instance().Top(tdReceive), nullptr);
}

TEST_F(TVMTransferTest, ABatchOfThreeSharesOneWindowWhoseBarReaches330)
{
    // Steps end at 200, 400 and 600 ms, so the window is first due at the third one, halfway
    // through the first download.
    Transport.StepMs = 200;
    {
        TTransferBatch batch(tdReceive, 3);
        for (int i = 1; i <= 3; ++i)
        {
            ReceiveMessageFile(0, QStringLiteral("201/m%1.wav").arg(i),
                               Local(QStringLiteral("m%1.wav").arg(i)));
            // Moves the shared context on to the next file; without it the bar would not count the
            // finished ones.
            NextTransferItem(tdReceive);
        }
        ASSERT_NE(ShownProgressView(), nullptr);
        EXPECT_EQ(ShownProgressView()->windowTitle(), QStringLiteral("Downloading..."));
    }
    // Three files of 110 units make 330. The last step of the third file reaches it: 220 for two
    // finished files, 100 for the transfer and 100 / 10 = 10 for the conversion.
    EXPECT_EQ(Transport.BarMaximum, 330);
    EXPECT_EQ(Transport.BarHighest, 330);
    // Carries out deletions that Qt has only queued, so that the check below doesn't find a window
    // that is already on its way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ShownProgressView(), nullptr) << "the batch's end closes its window";
    EXPECT_EQ(TContextStacks::Instance().Top(tdReceive), nullptr);
}

TEST_F(TVMTransferTest, WithoutAnInstalledWindowALongBatchShowsNoneAndCompletes)
{
    // TearDown puts the earlier maker back, so the null doesn't reach other tests. Two files take
    // 20 steps of 200 ms, far beyond the delay, so only the missing maker can keep the window
    // away.
    SetVMTransferProgressViewMaker(nullptr);
    Transport.StepMs = 200;
    {
        TTransferBatch batch(tdReceive, 2);
        for (int i = 1; i <= 2; ++i)
        {
            ReceiveMessageFile(0, QStringLiteral("201/m%1.wav").arg(i),
                               Local(QStringLiteral("m%1.wav").arg(i)));
            NextTransferItem(tdReceive);
        }
        EXPECT_EQ(ShownProgressView(), nullptr);
    }
    EXPECT_EQ(Transport.CallbacksWithWindow, 0);
    EXPECT_EQ(ReadWholeFile(Local("m2.wav")), "WAV(PBX:201/m2.wav)");
    EXPECT_EQ(TContextStacks::Instance().Top(tdReceive), nullptr);
}

TEST_F(TVMTransferTest, CancelDuringTheSecondFileStopsTheWholeBatchAtOnce)
{
    Transport.StepMs = 200;
    // Declared outside the try block because the lambda reads it during each step to know which
    // file is running.
    int file = 0;
    Transport.OnWindow = [&](TVMSendReceiveProgressView& view)
    {
        // The window is already up from the first file, so the click comes in the first step of
        // the second. The CancelRequested check keeps later steps from clicking again.
        if (file == 2 && !view.CancelRequested())
        {
            view.CancelButton()->click();
            EXPECT_EQ(view.CancelButton()->text(), QStringLiteral("Cancelling..."));
        }
    };
    int received = 0;
    try
    {
        TTransferBatch batch(tdReceive, 3);
        for (file = 1; file <= 3; ++file)
        {
            ReceiveMessageFile(0, QStringLiteral("201/m%1.wav").arg(file),
                               Local(QStringLiteral("m%1.wav").arg(file)));
            ++received;
            NextTransferItem(tdReceive);
        }
        ADD_FAILURE() << "no cancel";
    }
    catch (const EVMOperationCancelled&)
    {
    }
    // Only the first file counts. The second stops at the callback after the click, before its
    // data is written or converted, and the exception leaves the loop before the third begins.
    EXPECT_EQ(received, 1);
    EXPECT_EQ(Transport.Log,
              QStringList({"RecvWav 201/m1.wav", "ConvertWav", "RecvWav 201/m2.wav"}));
    EXPECT_FALSE(QFile::exists(Local("m2.wav")));
    EXPECT_TRUE(TemporaryFiles().isEmpty());
    // The batch object ended its batch while the exception unwound, so the stack is empty although
    // the loop was left early.
    EXPECT_EQ(TContextStacks::Instance().Top(tdReceive), nullptr);
}

TEST_F(TVMTransferTest, UploadsAskForAPathOfTheRightBoxAndReportWholeSeconds)
{
    const QString recording = Local("rec.wav");
    ASSERT_TRUE(WriteWholeFile(recording, "PCM"));
    Transport.DurationMs = 2900;
    TMessagePathAndSize own;
    // The null group stands for the user's own box: the path is asked for id 101 with VMCT_Client,
    // while the group below asks with its own id and VMCT_VoiceService.
    UploadVoiceMessage(GetNullGroupId(), recording, own);
    // 2900 ms is cut to 2 seconds, not rounded to 3.
    EXPECT_EQ(own.Duration, 2);
    // The size is that of the converted file, the 9 bytes of "MLAW(PCM)", not the 3 bytes of the
    // recording.
    EXPECT_EQ(own.Size, static_cast<uint32_t>(QByteArray("MLAW(PCM)").size()));
    EXPECT_EQ(own.PathType, 1u);
    EXPECT_EQ(own.Path, QStringLiteral("201/new.wav"));
    EXPECT_EQ(Transport.Sent, "MLAW(PCM)");

    TMessagePathAndSize group;
    UploadVoiceMessage(Int64ToId(12345), recording, group);
    EXPECT_EQ(Transport.Log.filter("GetVMFilePath"),
              QStringList({QStringLiteral("GetVMFilePath 101 %1").arg(VMCT_Client),
                           QStringLiteral("GetVMFilePath 12345 %1").arg(VMCT_VoiceService)}));
    EXPECT_TRUE(TemporaryFiles().isEmpty());

    Transport.PathAnswered = false;
    TMessagePathAndSize refused;
    // A leftover value, to show that a failed upload doesn't hand back the caller's old record.
    refused.Size = 7;
    EXPECT_THROW(UploadVoiceMessage(GetNullGroupId(), recording, refused), EVMBox);
    EXPECT_EQ(refused.Size, 0u) << "the record is emptied first";
}

TEST(VMTransferCallbacks, StagesMapToTheContextAndAnUnknownStageOrNoContextStops)
{
    EXPECT_FALSE(VMTransferCallback(0, 0, nullptr));
    EXPECT_FALSE(VMConversionCallback(1, 50, nullptr));
    // Address 1 is no object, so using it would crash. The finish stage has to take its answer
    // from the value alone: 1 gives true, 0 false.
    EXPECT_TRUE(VMTransferCallback(2, 1, reinterpret_cast<void*>(1)));
    EXPECT_FALSE(VMTransferCallback(2, 0, reinterpret_cast<void*>(1)));
}
} // namespace
