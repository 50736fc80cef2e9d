// The sounds grid's data source: its cells, colours, repeat texts, the
// interval list and the file dialog.

#include "UserSoundsMediator.h"

#include "QtTestApplication.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

namespace
{
class UserSoundsMediatorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        ASSERT_TRUE(Folder.isValid());
        Mediator.OnChange = [this]() { ++Changes; };
    }
    void* Row(int kind) { return Mediator.GetRow(nullptr, kind); }
    QVariant Cell(int tag, int kind)
    {
        QVariant value;
        Mediator.GetCellValue(nullptr, tag, Row(kind), vpDisplay, value);
        return value;
    }
    QColor TextColour(int tag, int kind)
    {
        QColor colour(Qt::blue);
        Mediator.GetCellFontColor(nullptr, tag, Row(kind), 0, colour);
        return colour;
    }
    QString ExistingWave()
    {
        const QString path = Folder.filePath(QStringLiteral("ring.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        return path;
    }

    QTemporaryDir Folder;
    TUserSoundsMediator Mediator;
    int Changes = 0;
};
} // namespace

TEST_F(UserSoundsMediatorTest, CellsShowTheSoundsInKindOrder)
{
    EXPECT_EQ(Mediator.GetRowCount(nullptr), 8);
    TUserSound& external = Mediator.Sounds().GetItem(uskIncomingCall);
    external.Active = true;
    external.RepeatSeconds = 120;
    TUserSound& chat = Mediator.Sounds().GetItem(uskChat);
    chat.FileName = QStringLiteral("/sounds/chat.wav");
    chat.RepeatSeconds = 3;
    TUserSound& failure = Mediator.Sounds().GetItem(uskFailure);
    failure.Active = true;
    failure.FileName = QStringLiteral("/sounds/fail.wav");

    EXPECT_EQ(Cell(uscActive, uskIncomingCall), QVariant(true));
    EXPECT_EQ(Cell(uscActive, uskChat), QVariant(false));
    EXPECT_EQ(Cell(uscEvent, uskIM).toString(), QStringLiteral("On receipt of IM"));
    EXPECT_EQ(Cell(uscEvent, uskIncomingIntCall).toString(), QStringLiteral("On incoming internal call"));
    EXPECT_EQ(Cell(uscEvent, uskVoiceMail).toString(), QStringLiteral("For voice mail"));
    // The default beep is named only while the sound is on.
    EXPECT_EQ(Cell(uscFileName, uskIncomingCall).toString(), QStringLiteral("Windows default beep"));
    EXPECT_EQ(Cell(uscFileName, uskIM).toString(), QString());
    EXPECT_EQ(Cell(uscFileName, uskChat).toString(), QStringLiteral("/sounds/chat.wav"));
    EXPECT_EQ(Cell(uscFileName, uskFailure).toString(), QStringLiteral("/sounds/fail.wav"));
    // The interval only while on.
    EXPECT_EQ(Cell(uscRepeat, uskIncomingCall).toString(), QStringLiteral("2 minutes"));
    EXPECT_EQ(Cell(uscRepeat, uskFailure).toString(), QStringLiteral("No"));
    EXPECT_EQ(Cell(uscRepeat, uskChat).toString(), QString());
}

TEST_F(UserSoundsMediatorTest, EditingChangesTheSoundAndReportsOnlyChanges)
{
    void* row = Row(uskIM);
    Mediator.SetCellValue(nullptr, uscActive, row, true);
    Mediator.SetCellValue(nullptr, uscActive, row, true);
    EXPECT_EQ(Changes, 1);
    Mediator.SetCellValue(nullptr, uscRepeat, row, QStringLiteral("2 minutes"));
    EXPECT_EQ(Mediator.Sounds().GetItem(uskIM).RepeatSeconds, 120);
    Mediator.SetCellValue(nullptr, uscRepeat, row, QStringLiteral("120"));
    EXPECT_EQ(Changes, 2);
    Mediator.SetCellValue(nullptr, uscFileName, row, QStringLiteral("/a.wav"));
    EXPECT_EQ(Mediator.Sounds().GetItem(uskIM).FileName, QStringLiteral("/a.wav"));
    Mediator.SetCellValue(nullptr, uscEvent, row, QStringLiteral("ignored"));
    EXPECT_EQ(Changes, 3);
    TEditType type = etDefaultEdit;
    Mediator.GetEditType(nullptr, uscEvent, row, type);
    EXPECT_EQ(type, etNone);
    // "Default" gives the beep back.
    Mediator.SetDefaultFile(row);
    EXPECT_TRUE(Mediator.Sounds().GetItem(uskIM).FileName.isEmpty());
    EXPECT_EQ(Changes, 4);
    Mediator.SetDefaultFile(row);
    EXPECT_EQ(Changes, 4);
}

TEST_F(UserSoundsMediatorTest, RepeatTextsGiveSeconds)
{
    const struct
    {
        const char* Text;
        int Previous;
        int Seconds;
    } cases[] = {
        {"2 minutes", 7, 120}, {"No", 7, 0},          {"no", 7, 0},         {"  ", 7, 0},
        {"2minutes", 7, 2},    {"30 seconds", 7, 30}, {"10 Minutes", 7, 600}, {"1 minute", 7, 60},
        {" 45 ", 7, 45},       {"007", 4, 4},         {"08", 3, 3},         {"seconds", 9, 9},
        {"99999999999", 5, 5}, {"5 hours", 0, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUserSoundsMediator::ParseRepeatText(QString::fromLatin1(c.Text), c.Previous), c.Seconds)
            << c.Text;
}

TEST_F(UserSoundsMediatorTest, InactiveSoundsAreGreyAndMissingFilesRed)
{
    const QColor disabled = QPalette().color(QPalette::Disabled, QPalette::Text);
    const QColor unchanged(Qt::blue);
    TUserSounds& sounds = Mediator.Sounds();
    sounds.GetItem(uskIM).FileName = ExistingWave(); // off
    sounds.GetItem(uskChat).Active = true;           // the default beep
    sounds.GetItem(uskFailure).Active = true;
    sounds.GetItem(uskFailure).FileName = Folder.filePath(QStringLiteral("gone.wav"));
    sounds.GetItem(uskVoiceMail).Active = true;
    sounds.GetItem(uskVoiceMail).FileName = QLatin1Char('"') + ExistingWave() + QLatin1Char('"');
    const struct
    {
        int Kind;
        int Tag;
        QColor Colour;
    } cases[] = {
        {uskIM, uscEvent, disabled},         {uskIM, uscFileName, disabled},
        {uskChat, uscEvent, unchanged},      {uskChat, uscFileName, disabled},
        {uskFailure, uscFileName, Qt::red},  {uskFailure, uscRepeat, unchanged},
        {uskVoiceMail, uscFileName, unchanged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextColour(c.Tag, c.Kind), c.Colour) << c.Kind << "/" << c.Tag;
}

TEST_F(UserSoundsMediatorTest, TheRepeatListOffersTheIntervals)
{
    QComboBox combo;
    QWidget* control = &combo;
    Mediator.PrepareEditor(nullptr, uscRepeat, Row(0), etComboBox, control);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    EXPECT_EQ(items, (QStringList{"No", "1 second", "3 seconds", "5 seconds", "10 seconds", "15 seconds",
                                  "30 seconds", "1 minute", "5 minutes", "10 minutes"}));
    EXPECT_EQ(combo.maxVisibleItems(), 16);
    // Each choice reads back as its interval.
    const int seconds[] = {0, 1, 3, 5, 10, 15, 30, 60, 300, 600};
    for (int i = 0; i < combo.count(); ++i)
    {
        EXPECT_EQ(TUserSoundsMediator::ParseRepeatText(items[i], -1), seconds[i]) << items[i].toStdString();
        EXPECT_EQ(TUserSoundsMediator::RepeatText(seconds[i]), items[i]);
    }
    Mediator.PrepareEditor(nullptr, uscRepeat, Row(0), etComboBox, control);
    EXPECT_EQ(combo.count(), 10);
}

TEST_F(UserSoundsMediatorTest, TheFileDialogStartsAtTheFileAndItsChoiceBecomesTheSound)
{
    const QString current = ExistingWave();
    Mediator.Sounds().GetItem(uskChat).FileName = current;
    const QString chosen = Folder.filePath(QStringLiteral("other.wav"));
    QFile(chosen).open(QIODevice::WriteOnly);
    int runs = 0;
    Mediator.RunFileDialog = [&](QFileDialog& dialog) {
        ++runs;
        EXPECT_EQ(Mediator.OpenDialog(), &dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Browse for sound"));
        EXPECT_EQ(dialog.nameFilters(), (QStringList{"Sounds (*.wav)", "All files (*.*)"}));
        EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("wav"));
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(Folder.path()).canonicalPath());
        dialog.selectFile(chosen);
        return runs == 1 ? int(QDialog::Rejected) : int(QDialog::Accepted);
    };
    Mediator.EditButtonClick(nullptr, uscFileName, Row(uskChat));
    EXPECT_EQ(Mediator.Sounds().GetItem(uskChat).FileName, current);
    EXPECT_EQ(Changes, 0);
    Mediator.EditButtonClick(nullptr, uscFileName, Row(uskChat));
    EXPECT_EQ(QFileInfo(Mediator.Sounds().GetItem(uskChat).FileName).canonicalFilePath(),
              QFileInfo(chosen).canonicalFilePath());
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Mediator.OpenDialog(), nullptr);
    // Other columns have no button action.
    Mediator.EditButtonClick(nullptr, uscRepeat, Row(uskChat));
    EXPECT_EQ(runs, 2);
}

TEST_F(UserSoundsMediatorTest, CloseDialogEndsTheOpenFileDialog)
{
    bool closed = false;
    Mediator.RunFileDialog = [&](QFileDialog& dialog) {
        // Closed from the event loop, as the close notification arrives.
        QTimer::singleShot(0, &dialog, [this]() { Mediator.CloseDialog(); });
        QTimer::singleShot(10000, &dialog, [&dialog]() { static_cast<QDialog&>(dialog).done(QDialog::Accepted); });
        const int result = dialog.exec();
        closed = result == QDialog::Rejected;
        return result;
    };
    Mediator.EditButtonClick(nullptr, uscFileName, Row(uskIM));
    EXPECT_TRUE(closed);
    EXPECT_EQ(Changes, 0);
    Mediator.CloseDialog(); // none open: nothing happens
}
