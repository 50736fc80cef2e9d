// The client program run in this process, offscreen, with the calls
// subsystem installed as main() installs it, against the stand-in PBX and
// its simulated desk phones. A script on a second thread works the bind
// wizard through queued calls, as a user would, and the stand-in's control
// channel: the main window's bind action opens it; a device id the PBX
// does not know is refused, 1001 is bound by its id; a contact of the
// PBX's list is bound by its contact id; a bind by a call shows the number
// the PBX handed out, phone 1002 calls it and is bound; closing during a
// countdown withdraws its number; each opening starts with the way chosen
// last. Every page and the window afterwards are grabbed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BindWizardForm.h"
#include "CallsServices.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "TabList.h"
#include "UserMain.h"

namespace
{
namespace fs = std::filesystem;

// Program thread only.
template <class T> T* WizardChild(const char* name)
{
    TBindWizardForm* form = FindBindWizard();
    return form != nullptr ? form->findChild<T*>(QLatin1String(name)) : nullptr;
}

// What the wizard shows: its page and the labels' texts.
struct TWizardView
{
    bool Open = false;
    std::string Page;
    std::string Next;
    std::string CurrentlyBound;
    std::string BindByDial;
    std::string Success;
    std::string Error;
    std::string ErrorDescription;
    std::string Checked;
};

std::string Text(const char* label)
{
    auto* widget = WizardChild<QLabel>(label);
    return widget != nullptr ? widget->text().toStdString() : std::string();
}

TWizardView View()
{
    return OnProgramThread([] {
               TWizardView view;
               TBindWizardForm* form = FindBindWizard();
               view.Open = form != nullptr && form->isVisible();
               if (!view.Open)
                   return view;
               view.Page = WizardChild<QStackedWidget>("Notebook")->currentWidget()->objectName().toStdString();
               view.Next = WizardChild<QPushButton>("bNext")->text().toStdString();
               view.CurrentlyBound = Text("CurrentlyBoundLabel");
               view.BindByDial = Text("BindByDialLabel");
               view.Success = Text("SuccessLabel");
               view.Error = Text("BindErrorLabel");
               view.ErrorDescription = Text("BindErrorDescrLabel");
               for (const char* name :
                    {"rbBindByID", "rbBindByContact", "rbBindByCall", "rbBindToSoftPhone", "rbBindToRecent"})
                   if (WizardChild<QRadioButton>(name)->isChecked())
                       view.Checked = name;
               return view;
           })
        .value_or(TWizardView());
}

// A user's click on a button or an option of the wizard.
bool Click(const char* name)
{
    return OnProgramThread([name] {
               auto* button = WizardChild<QAbstractButton>(name);
               if (button == nullptr || !button->isEnabled())
                   return false;
               button->click();
               return true;
           })
        .value_or(false);
}

bool TypeDeviceId(const char* id)
{
    return OnProgramThread([id] {
               auto* edit = WizardChild<QLineEdit>("eDeviceID");
               if (edit == nullptr)
                   return false;
               edit->setText(QString::fromUtf8(id));
               return true;
           })
        .value_or(false);
}

bool OpenWizard()
{
    OnProgramThread([] {
        MainForm()->Action(QStringLiteral("actBind"))->trigger();
        return true;
    });
    return Eventually([] { return View().Open; });
}

QString StatusText()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               auto* label = form ? form->findChild<QLabel*>(QStringLiteral("BoundDeviceStateText")) : nullptr;
               return label ? label->text() : QString();
           })
        .value_or(QString());
}

// Program thread only.
bool Grab(QWidget* widget, const std::string& name)
{
    return GrabNotBlank(widget, QV_TEST_ARTIFACTS, name);
}

bool GrabWizard(const std::string& page)
{
    return OnProgramThread([page] { return Grab(FindBindWizard(), "BindWizardForm-" + page + ".png"); })
        .value_or(false);
}

std::vector<std::string> DeviceBinds(const Stand_In_Pbx& pbx, const std::string& device)
{
    return JournalLines(pbx, "ClientGate.Bind {bind_info=<t_bind_info bind_type=BIND_DEVICE_ID device_id={device_id=\"" +
                                 device + "\"}>");
}

std::string GateJournal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("ClientGate.") != std::string::npos || line.find("phone") != std::string::npos)
            text += line.substr(0, 300) + "\n";
    return text;
}

// By its id: one the PBX does not know, then 1001.
void BindByDeviceId(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(OpenWizard()) << "actBind opened no wizard";
    TWizardView view = View();
    EXPECT_EQ(view.Page, "Selection");
    EXPECT_EQ(view.Checked, "rbBindByID");
    EXPECT_EQ(view.CurrentlyBound, "To initiate a call, you must first bind your QVOR to a device");
    EXPECT_TRUE(GrabWizard("Selection")) << "the selection page is blank";
    ASSERT_TRUE(Click("bNext"));
    EXPECT_EQ(View().Page, "DeviceID");
    ASSERT_TRUE(TypeDeviceId("9999"));
    EXPECT_TRUE(GrabWizard("DeviceID")) << "the device id page is blank";
    ASSERT_TRUE(Click("bNext"));
    view = View();
    EXPECT_EQ(view.Page, "BindError");
    EXPECT_EQ(view.Error, "9999 has not been bound");
    EXPECT_EQ(view.ErrorDescription, "Invalid device ID: 9999");
    EXPECT_TRUE(GrabWizard("BindError")) << "the error page is blank";

    ASSERT_TRUE(Click("bBack"));
    EXPECT_EQ(View().Page, "DeviceID");
    ASSERT_TRUE(TypeDeviceId("1001"));
    ASSERT_TRUE(Click("bNext"));
    view = View();
    EXPECT_EQ(view.Page, "Success");
    EXPECT_EQ(view.Success, "1001 has been successfully bound");
    EXPECT_EQ(view.Next, "&Finish");
    EXPECT_EQ(view.CurrentlyBound, "Currently bound to device 1001");
    EXPECT_TRUE(GrabWizard("Success")) << "the success page is blank";

    // A device bind with Force 0 carries no control type on the wire.
    const std::vector<std::string> binds = DeviceBinds(pbx, "1001");
    ASSERT_EQ(binds.size(), 1u) << GateJournal(pbx);
    EXPECT_NE(binds[0].find("force_session_control_info=<TCC_ForceSessionControlInfo Force=TCC_FSCT_USE_USER_PREF>"),
              std::string::npos)
        << binds[0];
    EXPECT_EQ(binds[0].find("ControlType"), std::string::npos) << binds[0];
    EXPECT_NE(binds[0].find("-> Bind_Ok"), std::string::npos) << binds[0];
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1001"); })) << StatusText().toStdString();
    ASSERT_TRUE(Click("bNext"));
    EXPECT_TRUE(Eventually([] { return !View().Open; })) << "Finish did not close the wizard";
}

// A contact of the PBX's list: 1003, bound by its contact id 303.
void BindByContact(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(OpenWizard());
    EXPECT_EQ(View().Checked, "rbBindByID") << "the last choice was the device id";
    ASSERT_TRUE(Click("rbBindByContact"));
    ASSERT_TRUE(Click("bNext"));
    EXPECT_EQ(View().Page, "ContactList");
    const bool selected = OnProgramThread([] {
                              auto* list = WizardChild<TTabListBox>("ContactList");
                              for (int i = 0; list != nullptr && i < list->count(); ++i)
                                  if (list->item(i)->text() == QStringLiteral("1003"))
                                  {
                                      list->setCurrentRow(i);
                                      return list->count() == 3;
                                  }
                              return false;
                          }).value_or(false);
    ASSERT_TRUE(selected) << "the contact list does not hold alice's three phones";
    EXPECT_TRUE(GrabWizard("ContactList")) << "the contact list page is blank";
    ASSERT_TRUE(Click("bNext"));
    const TWizardView view = View();
    EXPECT_EQ(view.Page, "Success");
    EXPECT_EQ(view.Success, "1003 has been successfully bound");
    const std::vector<std::string> binds = JournalLines(pbx, "bind_type=BIND_CONTACT_ID");
    ASSERT_EQ(binds.size(), 1u) << GateJournal(pbx);
    EXPECT_NE(binds[0].find("303"), std::string::npos) << binds[0];
    EXPECT_NE(binds[0].find("-> Bind_Ok"), std::string::npos) << binds[0];
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1003"); })) << StatusText().toStdString();
    ASSERT_TRUE(Click("bCancel"));
    EXPECT_TRUE(Eventually([] { return !View().Open; }));
}

// The number the stand-in hands out, called from phone 1002.
void BindByCall(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(OpenWizard());
    EXPECT_EQ(View().Checked, "rbBindByContact") << "the last choice was the contact";
    ASSERT_TRUE(Click("rbBindByCall"));
    ASSERT_TRUE(Click("bNext"));
    const std::optional<QString> number = OnProgramThread([] {
        TBindWizardForm* form = FindBindWizard();
        return form != nullptr && form->BindByCallRunning() ? form->BindByCallRequest().Number.trimmed() : QString();
    });
    ASSERT_TRUE(number.has_value() && !number->isEmpty()) << "no number to call\n" << GateJournal(pbx);
    TWizardView view = View();
    EXPECT_EQ(view.Page, "BindbyCall");
    EXPECT_EQ(view.BindByDial.rfind("Please, call number " + number->toStdString() + " within ", 0), 0u)
        << view.BindByDial;
    EXPECT_TRUE(GrabWizard("BindbyCall")) << "the bind-by-call page is blank";

    EXPECT_EQ(pbx.command("phone 1002 call " + number->toStdString()), "ok");
    EXPECT_TRUE(Eventually([] { return View().Page == "Success"; })) << "the phone that called was not bound\n"
                                                                    << GateJournal(pbx);
    EXPECT_EQ(View().Success, "1002 has been successfully bound");
    EXPECT_EQ(DeviceBinds(pbx, "1002").size(), 1u);
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1002"); })) << StatusText().toStdString();
    ASSERT_TRUE(Click("bNext"));
    EXPECT_TRUE(Eventually([] { return !View().Open; }));
}

// Closing while the countdown runs withdraws the number at the PBX.
void CloseDuringTheCountdown(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(OpenWizard());
    EXPECT_EQ(View().Checked, "rbBindByCall") << "the last choice was the bind by a call";
    ASSERT_TRUE(Click("bNext"));
    const std::optional<QString> number = OnProgramThread([] {
        TBindWizardForm* form = FindBindWizard();
        return form != nullptr && form->BindByCallRunning() ? form->BindByCallRequest().Number.trimmed() : QString();
    });
    ASSERT_TRUE(number.has_value() && !number->isEmpty());
    const std::string cancel = "ClientGate.CancelCgUser {text=\"" + number->toStdString() + "\"}";
    EXPECT_TRUE(JournalLines(pbx, cancel).empty());
    ASSERT_TRUE(Click("bCancel"));
    EXPECT_TRUE(Eventually([] { return !View().Open; }));
    EXPECT_TRUE(Eventually([&] { return JournalLines(pbx, cancel).size() == 1; })) << GateJournal(pbx);
    // The number is gone: a late call from a phone binds nothing.
    EXPECT_NE(pbx.command("phone 1001 call " + number->toStdString()), "ok");
}

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    BindByDeviceId(pbx);
    BindByContact(pbx);
    BindByCall(pbx);
    CloseDuringTheCountdown(pbx);
    EXPECT_TRUE(OnProgramThread([] { return Grab(MainForm(), "UserMainForm-AfterTheWizard.png"); }).value_or(false))
        << "the main window is blank";
}
} // namespace

TEST(QVUserBindWizard, BindsByIdByContactAndByACallAndRemembersTheWay)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
