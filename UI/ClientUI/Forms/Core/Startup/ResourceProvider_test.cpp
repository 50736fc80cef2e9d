/*
 * Runs the provider against a fake client library and replaced dialog runners, so no real dialog
 * opens. The text tests look at the memory handed out and at the allocation calls the fake
 * recorded. The dialog tests check the results passed back, including those for two worker threads
 * served by an event loop on the test's own thread.
 */
#include "ResourceProvider.h"

#include "testing/ClientLibraryTestSupport.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
// The scope refers to the fake library, so FLibrary must be declared first; it is then also
// destroyed last.
class TResourceProviderTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureTestApplication(); }
    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
};
} // namespace

TEST_F(TResourceProviderTest, TextsAreCopiedIntoLibraryMemory)
{
    TResourceProvider provider;
    char* text = nullptr;
    provider.text(&text, 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Update");
    std::free(text);
    // Six letters and the terminator.
    EXPECT_EQ(FLibrary.Calls.back(), "UDLL_XRPC_MemAlloc(7)");

    text = provider.GetText(4);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "The version of the QVOR you are running is incompatible with the firmware currently installed "
                       "on the QV system.\r\n\r\nPlease close all open QVOR instances and the update process will "
                       "start automatically.");
    std::free(text);
    EXPECT_EQ(TResourceProvider::UpdateText(5), TResourceProvider::UpdateText(6));
}

TEST_F(TResourceProviderTest, UnknownNumberGivesAnEmptyTextAndNoMemoryGivesNone)
{
    TResourceProvider provider;
    // The nearest numbers on either side of the valid range 1 to 10.
    for (uint32_t number : {0u, 11u})
    {
        char* text = provider.GetText(number);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
        std::free(text);
    }
    FLibrary.FailAlloc = true;
    // Starts as a non-null value that is not dereferenced, so the check proves that the failure
    // writes null instead of leaving the pointer untouched.
    char* text = reinterpret_cast<char*>(1);
    provider.text(&text, 1);
    EXPECT_EQ(text, nullptr);
}

TEST_F(TResourceProviderTest, QuestionAndErrorGiveTheDialogsResults)
{
    TResourceProvider provider;
    TMessageDialogRunner previous =
        SetMessageDialogRunner([](const QString&, TMsgDlgType kind, TMsgDlgButtons buttons) {
            // Each result depends on both the dialog type and its buttons; a wrong combination
            // gives mrNone and fails the expectations below.
            if (kind == mtConfirmation && buttons == (mbYes | mbNo))
                return mrYes;
            return kind == mtError && buttons == mbOK ? mrOk : mrNone;
        });
    EXPECT_EQ(provider.question("Update now?"), mrYes);
    EXPECT_EQ(provider.error_message("Failed"), mrOk);
    SetMessageDialogRunner(std::move(previous));
}

TEST_F(TResourceProviderTest, TwoLibraryThreadsAskingAtOnceAreShownOneAfterTheOther)
{
    TResourceProvider provider;
    std::atomic<int> open{0};
    std::atomic<int> shown{0};
    bool overlapped = false;
    bool onGuiThread = true;
    TMessageDialogRunner previous =
        SetMessageDialogRunner([&](const QString&, TMsgDlgType, TMsgDlgButtons) {
            onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            // The counter is above 1 only if a second dialog starts before the first has returned.
            if (++open > 1)
                overlapped = true;
            // Lets the other request in if the provider did not hold it off.
            QCoreApplication::processEvents();
            --open;
            ++shown;
            return mrNo;
        });
    std::atomic<int> answers{0};
    std::thread first([&]() { answers += provider.Ask(QStringLiteral("one")); });
    std::thread second([&]() { answers += provider.Ask(QStringLiteral("two")); });
    // Both workers block until this thread runs their dialogs, so it has to process events before
    // it can join them.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        // The runner counts a dialog just before returning, so by the time this timer sees 2 the
        // main thread owes neither worker anything and the joins can finish.
        if (shown.load() == 2)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    first.join();
    second.join();
    SetMessageDialogRunner(std::move(previous));
    EXPECT_EQ(shown.load(), 2);
    // The sum shows that each worker received the answer of its dialog.
    EXPECT_EQ(answers.load(), 2 * mrNo);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(onGuiThread);
}
