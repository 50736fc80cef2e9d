// The client program run in this process, offscreen, bound to the
// stand-in PBX's desk phone 1001, names the parties the address book
// knows: calls ringing from a colleague's extension, from his SIP address
// as a softphone sends it (with host and port) and from a speed-dial
// number show the book's name in the session row and the incoming-call
// popup, which tells that the phone on hook answers when lifted. The dial and transfer dialogs open with the keyboard in their
// address box: digits and a SIP address typed there identify the colleague.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <string>

#include "AddressBook.h"
#include "AddressBookTools.h"
#include "BoundState.h"
#include "HyperStaticText.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "SessionBase.h"
#include "SessionList.h"
#include "SessionListFrame.h"
#include "UserRoleGroupList.h"

namespace
{
TSessionList* Sessions()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Sessions() : nullptr;
}

// The display name of the session with the number, empty when none.
QString SessionName(const QString& number)
{
    return OnProgramThread([number] {
               TSessionList* list = Sessions();
               for (int i = 0; list != nullptr && i < list->GetCount(); ++i)
                   if (list->GetItem(i)->GetNumber() == number)
                       return list->GetItem(i)->GetDisplayName();
               return QString();
           })
        .value_or(QString());
}

bool PopupShown(const QString& text)
{
    return OnProgramThread([text] {
               for (QWidget* widget : QApplication::topLevelWidgets())
                   if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
                       if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text() == text)
                           return true;
               return false;
           })
        .value_or(false);
}

// Program thread only: a visible top-level window by its name.
QWidget* Window(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

bool InDirectory(int id)
{
    return OnProgramThread([id] {
               TAddressBookLockGuard lock;
               return EntryOfEntity(ClientIdToEntity(IdOfDbId(DB_ID{1, id}))) != nullptr;
           })
        .value_or(false);
}

// The modal dialogs run their own loop on the program's thread: an action
// that opens one is triggered after the queued call returned.
bool TriggerLater(const char* action)
{
    return OnProgramThread([action] {
               QAction* act = MainForm()->Action(QString::fromLatin1(action));
               if (!act->isEnabled())
                   return false;
               QTimer::singleShot(0, act, &QAction::trigger);
               return true;
           })
        .value_or(false);
}

// Where the dialog's keys go: its address box (or the box's edit).
bool KeysGoToTheAddressBox(const char* dialog)
{
    return OnProgramThread([dialog] {
               QWidget* form = Window(dialog);
               auto* box = form != nullptr ? form->findChild<QComboBox*>(QStringLiteral("cbAddress")) : nullptr;
               QWidget* focused = form != nullptr ? form->focusWidget() : nullptr;
               return box != nullptr && focused != nullptr && (focused == box || focused == box->lineEdit());
           })
        .value_or(false);
}

// Types the text as key presses into the dialog's focused control, after
// emptying the address box, as a user who selected its text would.
bool TypeIntoDialog(const char* dialog, const QString& text)
{
    return OnProgramThread([dialog, text] {
               QWidget* form = Window(dialog);
               QWidget* focused = form != nullptr ? form->focusWidget() : nullptr;
               if (focused == nullptr)
                   return false;
               form->findChild<QComboBox*>(QStringLiteral("cbAddress"))->lineEdit()->clear();
               for (const QChar c : text)
               {
                   QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                   QApplication::sendEvent(focused, &press);
                   QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
                   QApplication::sendEvent(focused, &release);
               }
               return form->findChild<QComboBox*>(QStringLiteral("cbAddress"))->currentText() == text;
           })
        .value_or(false);
}

QString PartyLabel(const char* dialog)
{
    return OnProgramThread([dialog] {
               QWidget* form = Window(dialog);
               return form != nullptr ? form->findChild<THyperStaticText*>(QStringLiteral("LabelUserName"))->text()
                                      : QString();
           })
        .value_or(QString());
}

bool CloseDialog(const char* dialog)
{
    return OnProgramThread([dialog] {
               QWidget* form = Window(dialog);
               if (form == nullptr)
                   return false;
               QTimer::singleShot(0, form, [form] { static_cast<QDialog*>(form)->reject(); });
               return true;
           })
        .value_or(false);
}

// In the open dialog: the keys reach the address box, and a number and a
// SIP address typed there name the colleague; an unknown number nobody.
void TypeInDialog(const char* dialog)
{
    ASSERT_TRUE(Eventually([dialog] { return Window(dialog) != nullptr; })) << "no " << dialog;
    EXPECT_TRUE(KeysGoToTheAddressBox(dialog)) << dialog << ": the keyboard is elsewhere";
    const struct
    {
        const char* typed;
        const char* party;
    } cases[] = {{"202", "Bob Baker"}, {"sip:bob@pbx.test", "Bob Baker"}, {"299", "..."}, {"bob@pbx.test", "Bob Baker"}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(TypeIntoDialog(dialog, QString::fromLatin1(c.typed))) << dialog << ": " << c.typed;
        EXPECT_TRUE(Eventually([&] { return PartyLabel(dialog) == QLatin1String(c.party); }))
            << dialog << ": " << c.typed << " shows " << PartyLabel(dialog).toStdString();
    }
    ASSERT_TRUE(CloseDialog(dialog));
    ASSERT_TRUE(Eventually([dialog] { return OnProgramThread([dialog] { return Window(dialog) == nullptr; }).value_or(false); }));
}

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([] { return InDirectory(102); })) << "the directory was not refreshed";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "-> Bind_Ok") >= 1; })) << "1001 was not bound";

    // Calls ring from the colleague's extension, from his SIP address with
    // the host and port a softphone sends, and from the reception's number.
    const struct
    {
        const char* from;
        const char* shown;
    } calls[] = {{"202", "Bob Baker (202)"},
                 {"202@127.0.0.1:26060", "Bob Baker (202@127.0.0.1:26060)"},
                 {"sip:bob@pbx.test:5060", "Bob Baker (sip:bob@pbx.test:5060)"},
                 {"100", "Reception (100)"},
                 {"299", "299"}};
    for (const auto& call : calls)
    {
        ASSERT_EQ(pbx.command(std::string("phone 1001 ring ") + call.from), "ok");
        const QString from = QString::fromLatin1(call.from);
        EXPECT_TRUE(Eventually([&] { return SessionName(from) == QLatin1String(call.shown); }))
            << call.from << " shows " << SessionName(from).toStdString();
        // The phone is on hook: the popup offers no Answer and says why.
        EXPECT_TRUE(Eventually([&] {
            return PopupShown(QStringLiteral("Incoming call from ") + QLatin1String(call.shown) +
                              QStringLiteral("\r\n\r\nLift the handset to answer."));
        })) << "no popup naming " << call.shown;
    }

    // The dial dialog of the voice-call action.
    ASSERT_TRUE(TriggerLater("actVoiceCall")) << "voice calls are not enabled";
    TypeInDialog("DialDialog");

    // The transfer dialog of a connected call.
    ASSERT_EQ(pbx.command("phone 1001 forget-calls"), "ok");
    ASSERT_EQ(pbx.command("phone 1001 in-progress 202 5"), "ok");
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   TSessionList* list = Sessions();
                   for (int i = 0; list != nullptr && i < list->GetCount(); ++i)
                       if (list->GetItem(i)->GetStateText() == QStringLiteral("Connected"))
                       {
                           TUserMainForm* form = MainForm();
                           form->UserSessionsFrame()->Refresh();
                           form->UserSessionsFrame()->SelectSession(list->GetItem(i));
                           form->UpdateActions();
                           return form->Action(QStringLiteral("actTransferCall"))->isEnabled();
                       }
                   return false;
               })
            .value_or(false);
    })) << "no call to transfer";
    ASSERT_TRUE(TriggerLater("actTransferCall")) << "transfer is not enabled";
    TypeInDialog("TransferToDialog");
}
} // namespace

TEST(QVUserPartyNames, CallsAndTheDialogsNameThePartiesOfTheBooks)
{
    TTestStandIn standIn(QV_PARTY_NAMES_FIXTURE);
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=1001"});
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
