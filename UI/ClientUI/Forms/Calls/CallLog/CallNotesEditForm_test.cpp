// The notes editor on its own: what OK allows, one editor per call, and a
// lost connection.

#include "CallNotesEditForm.h"

#include "AppNotifications.h"
#include "CallNotesList.h"
#include "NotificationCenter.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace
{
// Gives each test a fresh singleton registry, and with it a notification centre that holds no
// observers from an earlier test.
class TCallNotesEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
    }
    void TearDown() override
    {
        // Editors left open are deleted before the registry goes, because their destructor still
        // needs the notification centre. The loop runs over the list returned at its start, so
        // deleting a window does not disturb it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<TCallNotesEditForm*>(widget) != nullptr)
                delete widget;
        SingletonRegistryFinalize();
    }
    // Finds the editors the way ShowCallNotesEditor does, since that function returns only whether
    // it opened one.
    static std::vector<TCallNotesEditForm*> Editors()
    {
        std::vector<TCallNotesEditForm*> editors;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<TCallNotesEditForm*>(widget))
                editors.push_back(editor);
        return editors;
    }
};

TEST_F(TCallNotesEditorTest, OKTakesOnlyAChangedNoteWithTextAndEachCallHasOneEditor)
{
    TCallNotesList notes;
    EXPECT_FALSE(ShowCallNotesEditor(&notes, QStringLiteral("Notes for the call"), QPoint(10, 10)))
        << "a list of no call";
    EXPECT_FALSE(ShowCallNotesEditor(nullptr, QStringLiteral("Notes for the call"), QPoint(10, 10)));
    notes.Bind(12);
    notes.Add(TCallNoteEntry(QStringLiteral("Bob"), 45000.5, QStringLiteral("<b>not bold</b>"), 12));
    ASSERT_TRUE(ShowCallNotesEditor(&notes, QStringLiteral("Notes for the call"), QPoint(10, 10)));
    ASSERT_EQ(Editors().size(), 1u);
    TCallNotesEditForm* editor = Editors().front();
    // The tags must show up in the plain text: had the note been inserted as markup, they would
    // have been consumed and only "not bold" would remain.
    EXPECT_TRUE(editor->SavedNotesRichEdit->toPlainText().contains(QStringLiteral("<b>not bold</b>")));
    EXPECT_EQ(editor->EditMemo->toPlainText(), QStringLiteral("Enter new notes here"));
    EXPECT_FALSE(editor->bOK->isEnabled()) << "nothing written yet";

    const struct
    {
        const char* Text;
        bool OK;
    } cases[] = {{"", false}, {"   \n\t ", false}, {" note ", true}};
    for (const auto& c : cases)
    {
        // Setting the text from code emits textChanged just as typing does, so each case counts as
        // a change; only blank text then keeps OK disabled.
        editor->EditMemo->setPlainText(QString::fromLatin1(c.Text));
        EXPECT_EQ(editor->bOK->isEnabled(), c.OK) << c.Text;
    }
    editor->EditMemo->setPlainText(QString(300, QLatin1Char('n')));
    EXPECT_EQ(editor->EditMemo->toPlainText().size(), TCallNotesEditForm::NoteLength);

    // The same call again: the open editor, no second one.
    EXPECT_FALSE(ShowCallNotesEditor(&notes, QStringLiteral("Notes for the call"), QPoint(10, 10)));
    EXPECT_EQ(Editors().size(), 1u);
}

TEST_F(TCallNotesEditorTest, ALostConnectionDisablesTheEditorForGood)
{
    TCallNotesList notes;
    notes.Bind(7);
    ASSERT_TRUE(ShowCallNotesEditor(&notes, QStringLiteral("Notes for the call"), QPoint(10, 10)));
    TCallNotesEditForm* editor = Editors().front();
    EXPECT_EQ(editor->SavedNotesRichEdit->toPlainText(), QStringLiteral("No previously saved notes"));
    editor->EditMemo->setPlainText(QStringLiteral("a note"));
    // OK has to be enabled first, or the check after the loss would prove nothing.
    ASSERT_TRUE(editor->bOK->isEnabled());
    // The post reaches the editor before it returns, so the effects can be checked on the next
    // line.
    TSingleton::Create<TNotificationCenter>().Post(KM_CONNECTION_LOST, 0, nullptr);
    EXPECT_FALSE(editor->bOK->isEnabled());
    EXPECT_TRUE(editor->EditMemo->isReadOnly());
    EXPECT_TRUE(editor->ErrorLabel->text().startsWith(QStringLiteral("Connection with server was lost.\r\n\r\n")));
    // Save refuses because the call id is now -1, and it does so before asking for the connection,
    // so none is needed here.
    EXPECT_FALSE(editor->Save());
    // Back again: still disabled, the error stays.
    TSingleton::Create<TNotificationCenter>().Post(KM_CONNECTION_RESTORED, 0, nullptr);
    // Read-only stops the user but not setPlainText, so the change handler does run; it must
    // neither clear the error nor enable OK.
    editor->EditMemo->setPlainText(QStringLiteral("another"));
    EXPECT_FALSE(editor->bOK->isEnabled());
    EXPECT_TRUE(editor->Disabled());
}
} // namespace
