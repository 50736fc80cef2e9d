// The folder browser: the real dialog offscreen, picked from and ended by
// the close notification, and the runner tests put in its place.

#include "BrowseForFolder.h"

#include "QtTestApplication.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
class TBrowseForFolderTest : public testing::Test
{
protected:
    void SetUp() override { EnsureTestApplication(); }
    // Without this, a runner left by one test, even one that an assertion ended early, would
    // answer in the next.
    void TearDown() override { SetFolderBrowserRunner({}); }
};

// Runs the action once the browser's dialog is up; false after 10 s.
void WhenBrowserOpen(std::function<void(QFileDialog&)> action)
{
    // BrowseForFolder blocks in exec, so the timer has to be set up before that call; it then
    // fires from the dialog's own event loop.
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Counts only the ticks without a dialog: 1000 ticks of 10 ms make the 10 s, after which
        // the timer goes away and the action is skipped.
        if (dialog == nullptr && ++*tries < 1000)
            return;
        // Deleted later, not at once, because the timer's own timeout is still being handled here.
        timer->deleteLater();
        if (dialog != nullptr)
            action(*dialog);
    });
    timer->start(10);
}

TEST_F(TBrowseForFolderTest, TheDialogStartsAtTheFolderAndGivesThePickedOne)
{
    QTemporaryDir root(QDir(TestTempRoot()).filePath(QStringLiteral("browse-XXXXXX")));
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("History")));
    QString seenTitle;
    QString seenStart;
    WhenBrowserOpen([&](QFileDialog& dialog) {
        seenTitle = dialog.windowTitle();
        seenStart = dialog.directory().absolutePath();
        dialog.selectFile(QDir(root.path()).filePath(QStringLiteral("History")));
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    QString folder = QStringLiteral("unchanged");
    EXPECT_TRUE(BrowseForFolder(nullptr, QStringLiteral("Chat Session History Folder"), root.path(), folder));
    EXPECT_EQ(seenTitle, QStringLiteral("Chat Session History Folder"));
    EXPECT_EQ(seenStart, QDir(root.path()).absolutePath());
    EXPECT_EQ(QDir(folder).absolutePath(), QDir(root.path()).absoluteFilePath(QStringLiteral("History")));
}

TEST_F(TBrowseForFolderTest, TheCloseNotificationEndsItAsCancelled)
{
    WhenBrowserOpen([](QFileDialog&) { CloseFolderBrowser(); });
    QString folder = QStringLiteral("unchanged");
    // The text set beforehand shows that a cancelled browser leaves folder as it was.
    EXPECT_FALSE(BrowseForFolder(nullptr, QStringLiteral("Title"), TestTempRoot(), folder));
    EXPECT_EQ(folder, QStringLiteral("unchanged"));
    // None open: nothing happens.
    CloseFolderBrowser();
}

TEST_F(TBrowseForFolderTest, ARunnerAnswersInsteadOfTheDialog)
{
    SetFolderBrowserRunner([](const QString& title, const QString& start, QString& folder) {
        // Joining title and start proves that both arguments reached the runner.
        folder = title + QLatin1Char('|') + start;
        return true;
    });
    QString folder;
    EXPECT_TRUE(BrowseForFolder(nullptr, QStringLiteral("T"), QStringLiteral("/start"), folder));
    EXPECT_EQ(folder, QStringLiteral("T|/start"));
    SetFolderBrowserRunner({});
    // With the runner cleared the real dialog opens again, so something has to end it or exec
    // would wait on.
    WhenBrowserOpen([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(BrowseForFolder(nullptr, QStringLiteral("T"), QStringLiteral("/"), folder));
}
} // namespace
