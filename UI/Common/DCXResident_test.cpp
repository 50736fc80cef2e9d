#include "DCXResident.h"

#include "testing/ClientLibraryTestSupport.h"
#include "DCXFormWrappers.h"
#include "DCXGenericWrapper.h"
#include "DCXMainWrapper.h"
#include "DCX_Request_Block.h"
#include "GenericClientWindowBehaviour.h"
#include "IPC_DCX.h"
#include "QtTestApplication.h"
#include "RBContactsTable.h"
#include "Singleton.h"
#include "UserMode.h"
#include "UserModeOnLogonForm.h"

#include "DllException.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Stand-in forms with the class and control names the wrappers drive.
namespace DCXStandIns
{
class TDialDialog final : public QDialog
{
    Q_OBJECT

public:
    TDialDialog()
    {
        auto* layout = new QVBoxLayout(this);
        cbAddress = new QComboBox(this);
        cbAddress->setObjectName(QStringLiteral("cbAddress"));
        cbAddress->setEditable(true);
        cbAddress->addItems({QStringLiteral("201"), QStringLiteral("Reception")});
        bCall = new QPushButton(QStringLiteral("Call"), this);
        bCall->setObjectName(QStringLiteral("bCall"));
        bCall->setDefault(true);
        layout->addWidget(cbAddress);
        layout->addWidget(bCall);
        connect(bCall, &QPushButton::clicked, this, [this] { ++Calls; });
        InitGenericClientWindowBehaviour(FBehaviour, this);
    }
    QComboBox* cbAddress;
    QPushButton* bCall;
    int Calls = 0;

private:
    TGenericClientWindowBehaviour FBehaviour;
};

class TBindWizardForm final : public QDialog
{
    Q_OBJECT

public:
    TBindWizardForm()
    {
        auto* layout = new QVBoxLayout(this);
        Notebook = new QStackedWidget(this);
        Notebook->setObjectName(QStringLiteral("Notebook"));
        auto* selection = new QWidget(Notebook);
        selection->setObjectName(QStringLiteral("Selection"));
        auto* options = new QVBoxLayout(selection);
        for (const char* name : {"rbBindByID", "rbBindByContact", "rbBindToRecent"})
        {
            auto* option = new QRadioButton(QString::fromLatin1(name), selection);
            option->setObjectName(QString::fromLatin1(name));
            options->addWidget(option);
        }
        Notebook->addWidget(selection);
        auto* devicePage = new QWidget(Notebook);
        devicePage->setObjectName(QStringLiteral("DeviceID"));
        eDeviceID = new QLineEdit(devicePage);
        eDeviceID->setObjectName(QStringLiteral("eDeviceID"));
        eDeviceID->setMaxLength(32);
        Notebook->addWidget(devicePage);
        bNext = new QPushButton(QStringLiteral("Next"), this);
        bNext->setObjectName(QStringLiteral("bNext"));
        connect(bNext, &QPushButton::clicked, this, [this] { Notebook->setCurrentIndex(1); });
        layout->addWidget(Notebook);
        layout->addWidget(bNext);
        InitGenericClientWindowBehaviour(FBehaviour, this);
    }
    QRadioButton* Option(const char* name) const
    {
        return findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    QStackedWidget* Notebook;
    QLineEdit* eDeviceID;
    QPushButton* bNext;

private:
    TGenericClientWindowBehaviour FBehaviour;
};

class TAddressBookDlg final : public QDialog
{
    Q_OBJECT

public:
    TAddressBookDlg()
    {
        auto* layout = new QVBoxLayout(this);
        ABTree = new QTreeWidget(this);
        ABTree->setObjectName(QStringLiteral("ABTree"));
        auto* root = new QTreeWidgetItem(ABTree, {QStringLiteral("Address Book")});
        new QTreeWidgetItem(root, {QStringLiteral("Friends")});
        Contacts = new TRBContactsTable(this);
        Contacts->setObjectName(QStringLiteral("Contacts"));
        for (int i = 0; i < 3; ++i)
            Contacts->Items().Add(QStringLiteral("Entry %1").arg(i));
        for (const char* name : {"actNewEntry", "actDelete", "actSelectAll", "actBuddy"})
        {
            auto* action = new QAction(QString::fromLatin1(name), this);
            action->setObjectName(QString::fromLatin1(name));
            connect(action, &QAction::triggered, this,
                    [this, name, action]
                    {
                        Runs.append(QString::fromLatin1(name) +
                                    (action->isCheckable()
                                         ? (action->isChecked() ? QStringLiteral(" on")
                                                                : QStringLiteral(" off"))
                                         : QString()));
                    });
        }
        findChild<QAction*>(QStringLiteral("actBuddy"))->setCheckable(true);
        layout->addWidget(ABTree);
        layout->addWidget(Contacts);
        InitGenericClientWindowBehaviour(FBehaviour, this);
    }
    QTreeWidget* ABTree;
    TRBContactsTable* Contacts;
    QStringList Runs;

private:
    TGenericClientWindowBehaviour FBehaviour;
};

class TVM_BoxViewForm final : public QDialog
{
    Q_OBJECT

public:
    TVM_BoxViewForm()
    {
        auto* layout = new QVBoxLayout(this);
        BoxTree = new QTreeWidget(this);
        BoxTree->setObjectName(QStringLiteral("BoxTree"));
        auto* box = new QTreeWidgetItem(BoxTree, {QStringLiteral("201")});
        new QTreeWidgetItem(box, {QStringLiteral("Inbox")});
        Model.setColumnCount(1);
        for (int i = 0; i < 4; ++i)
            Model.appendRow(new QStandardItem(QStringLiteral("Message %1").arg(i)));
        MsgList = new QTableView(this);
        MsgList->setObjectName(QStringLiteral("MsgList"));
        MsgList->setModel(&Model);
        MsgList->setSelectionBehavior(QAbstractItemView::SelectRows);
        MsgList->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (const char* name : {"actDeleteMessage", "actSelectAllMessages", "actPlay"})
        {
            auto* action = new QAction(QString::fromLatin1(name), this);
            action->setObjectName(QString::fromLatin1(name));
            connect(action, &QAction::triggered, this,
                    [this, name] { Runs.append(QString::fromLatin1(name)); });
        }
        layout->addWidget(BoxTree);
        layout->addWidget(MsgList);
        InitGenericClientWindowBehaviour(FBehaviour, this);
    }
    QTreeWidget* BoxTree;
    QTableView* MsgList;
    QStandardItemModel Model;
    QStringList Runs;

private:
    TGenericClientWindowBehaviour FBehaviour;
};

// A form whose one query answers a text longer than the block holds.
class TLongAnswerForm final : public QDialog
{
    Q_OBJECT

public:
    TLongAnswerForm() { InitGenericClientWindowBehaviour(FBehaviour, this); }

private:
    TGenericClientWindowBehaviour FBehaviour;
};
} // namespace DCXStandIns

namespace DCXResidentTests
{
using namespace DCXStandIns;

class TLongAnswerWrapper final : public TDCXFormWrapper
{
public:
    explicit TLongAnswerWrapper(QWidget* form) : TDCXFormWrapper(form) {}
    QString QueryCommand() override
    {
        if (CommandName() == QLatin1String("Long"))
            return QString(300, QLatin1Char('x'));
        if (CommandName() == QLatin1String("LongUmlauts"))
            return QString(200, QChar(0x00FC)); // two bytes each in UTF-8
        return TDCXFormWrapper::QueryCommand();
    }
};

// One request as the library posts it: the block with its own event and
// the parameter record.
class TRequest final
{
public:
    TRequest(uint32_t kind, uint32_t target, std::string command,
             std::string parameter = std::string())
        : FCommand(std::move(command)), FParameter(std::move(parameter))
    {
        FEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        Block.kind = kind;
        Block.event = static_cast<ESL_UINT32>(reinterpret_cast<uintptr_t>(FEvent));
        Record.code = static_cast<ESL_INT32>(target);
        Record.text_1 = FCommand.data();
        Record.text_2 = FParameter.data();
    }
    ~TRequest()
    {
        // The stand-in record's texts are not the record's to free.
        Record.text_1 = Record.text_2 = nullptr;
        CloseHandle(FEvent);
    }
    TRequest(const TRequest&) = delete;
    TRequest& operator=(const TRequest&) = delete;

    void Dispatch()
    {
        DispatchDCXRequest(reinterpret_cast<LPARAM>(&Block), reinterpret_cast<WPARAM>(&Record));
    }
    bool Answered() const { return WaitForSingleObject(FEvent, 0) == WAIT_OBJECT_0; }

    DCX_Request_Block Block{};
    IPC_DCX2UI::cparm Record{};

private:
    std::string FCommand;
    std::string FParameter;
    HANDLE FEvent = nullptr;
};

uint32_t WindowOf(const QWidget& form)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(FormWindowHandle(&form)));
}

constexpr uint32_t NoWindow = 0xFFFFFFFFu;
} // namespace DCXResidentTests

// The program's registry, and the stand-ins registered the same way. The
// helpers are named through the fixture: this file shares its unit with
// others.
class TDCXResidentTest : public ::testing::Test
{
protected:
    using TRequest = DCXResidentTests::TRequest;
    using TDialDialog = DCXStandIns::TDialDialog;
    using TBindWizardForm = DCXStandIns::TBindWizardForm;
    using TAddressBookDlg = DCXStandIns::TAddressBookDlg;
    using TVM_BoxViewForm = DCXStandIns::TVM_BoxViewForm;
    using TLongAnswerForm = DCXStandIns::TLongAnswerForm;
    static constexpr uint32_t NoWindow = DCXResidentTests::NoWindow;
    static uint32_t WindowOf(const QWidget& form) { return DCXResidentTests::WindowOf(form); }

    void SetUp() override
    {
        EnsureTestApplication();
        InitDCXResident();
        RegisterDCXFormWrapper(
            QStringLiteral("TLongAnswerForm"), [](QWidget* form)
            { return std::make_unique<DCXResidentTests::TLongAnswerWrapper>(form); });
    }
    void TearDown() override { FinalizeDCXResident(); }

    // A request of kind 0; its number.
    int32_t Execute(uint32_t target, const char* command, const char* parameter = "")
    {
        TRequest request(0, target, command, parameter);
        request.Dispatch();
        EXPECT_TRUE(request.Answered()) << command;
        return request.Block.number;
    }
    bool Set(uint32_t target, const char* command, const char* parameter)
    {
        TRequest request(1, target, command, parameter);
        request.Dispatch();
        EXPECT_TRUE(request.Answered()) << command;
        return request.Block.yes_no != 0;
    }
    std::string Query(uint32_t target, const char* command, const char* parameter = "")
    {
        TRequest request(2, target, command, parameter);
        request.Dispatch();
        EXPECT_TRUE(request.Answered()) << command;
        return std::string(request.Block.text,
                           strnlen(request.Block.text, sizeof request.Block.text));
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
};

TEST_F(TDCXResidentTest, TheRegistryHoldsTheWrappersInModuleOrder)
{
    QStringList names;
    for (const TDCXFormClass& entry : DCXFormWrappers())
        names.append(entry.ClassName);
    EXPECT_EQ(names,
              (QStringList{"TUserMainForm", "TAddressBookDlg", "TDialDialog", "TBindWizardForm",
                           "TVM_BoxViewForm", "TUserModeOnLogonForm", "TLongAnswerForm"}));
    FinalizeDCXResident();
    EXPECT_TRUE(DCXFormWrappers().empty());
}

TEST_F(TDCXResidentTest, GetWndByClassGivesTheOpenFormsWindowOnly)
{
    TDialDialog dialog;
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TDialDialog"), -1); // made, not shown
    dialog.show();
    const int32_t window = static_cast<int32_t>(WindowOf(dialog));
    ASSERT_GT(window, 0);
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TDialDialog"), window);
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "tdialdialog"), window); // the class ignoring case
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TNoSuchForm"), -1);
    EXPECT_EQ(Execute(NoWindow, "getwndbyclass", "TDialDialog"), -1); // command names are exact
    dialog.setEnabled(false);
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TDialDialog"), -1);
    dialog.hide();
    EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TDialDialog"), -1);
}

TEST_F(TDCXResidentTest, GenericCommandsAndTheCableSwitch)
{
    EXPECT_EQ(Execute(NoWindow, "NetworkCableUnpluggedEmulation"), 0);
    EXPECT_EQ(FLibrary.Calls.back(), "CLC_NetworkCableUnpluggedEmulation");
    EXPECT_EQ(Execute(NoWindow, "Close"), -1); // a form command, not a generic one
    EXPECT_EQ(Query(NoWindow, "BuddyCount"), "Error!!!");
}

TEST_F(TDCXResidentTest, RequestsWithoutAWrapperAreAnsweredAtOnceWithTheDefaults)
{
    TDialDialog hidden;
    TDialDialog disabled;
    disabled.show();
    disabled.setEnabled(false);
    QWidget plain; // a window of the program without a wrapper
    TGenericClientWindowBehaviour behaviour;
    InitGenericClientWindowBehaviour(behaviour, &plain);
    plain.show();
    const struct
    {
        const char* What;
        uint32_t Target;
    } cases[] = {
        {"a handle of no window", 0x7FFFFFF0u},
        {"a hidden form", WindowOf(hidden)},
        {"a disabled form", WindowOf(disabled)},
        {"a window without a wrapper", WindowOf(plain)},
        {"no main window", 0},
    };
    for (const auto& each : cases)
        for (uint32_t kind : {0u, 1u, 2u})
        {
            TRequest request(kind, each.Target, "Dial", "x");
            request.Block.number = 12345;
            request.Dispatch();
            EXPECT_TRUE(request.Answered()) << each.What;
            EXPECT_EQ(request.Block.number, 12345) << each.What;
            EXPECT_EQ(request.Block.text[0], '\0') << each.What;
            EXPECT_EQ(hidden.Calls + disabled.Calls, 0) << each.What;
        }
}

TEST_F(TDCXResidentTest, TheKindsOfARequest)
{
    TDialDialog dialog;
    dialog.show();
    const uint32_t window = WindowOf(dialog);
    const struct
    {
        uint32_t Kind;
        int32_t Number;
        uint8_t YesNo;
        const char* Text;
    } cases[] = {
        {0, -1, 7, ""},                               // ExecuteCommand of an unknown command
        {1, 9, 0, ""},                                // SetCommand: False
        {2, 9, 7, "Error!!!"},                        // QueryCommand of the dial dialog
        {3, 9, 0, ""},                                // the spare Booleans
        {4, 9, 0, ""},         {5, 9, 7, "Error!!!"}, // the spare text
        {6, 9, 0, ""},         {7, 9, 7, ""},         // "Unknown DCX command": nothing written
    };
    for (const auto& each : cases)
    {
        TRequest request(each.Kind, window, "Nothing");
        request.Block.number = 9;
        request.Block.yes_no = 7;
        request.Dispatch();
        EXPECT_TRUE(request.Answered()) << each.Kind;
        EXPECT_EQ(request.Block.number, each.Number) << each.Kind;
        EXPECT_EQ(request.Block.yes_no, each.YesNo) << each.Kind;
        EXPECT_STREQ(request.Block.text, each.Text) << each.Kind;
    }
}

TEST_F(TDCXResidentTest, ATextAnswerKeepsAtMost255BytesAndWholeCharacters)
{
    TLongAnswerForm form;
    form.show();
    EXPECT_EQ(Query(WindowOf(form), "Long"), std::string(255, 'x'));
    const std::string umlauts = Query(WindowOf(form), "LongUmlauts");
    EXPECT_EQ(umlauts.size(), 254u); // 127 characters of two bytes
    EXPECT_EQ(QString::fromStdString(umlauts), QString(127, QChar(0x00FC)));
}

TEST_F(TDCXResidentTest, FormCommandsOfEveryWrapper)
{
    TDialDialog dialog;
    dialog.show();
    const uint32_t window = WindowOf(dialog);
    EXPECT_EQ(Execute(window, "DefaultButton"), 0); // bCall is the default button
    EXPECT_EQ(dialog.Calls, 1);
    EXPECT_EQ(Execute(window, "CancelButton"), -1); // none is marked cancel
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setProperty("Cancel", true);
    bool cancelled = false;
    QObject::connect(cancel, &QPushButton::clicked, [&] { cancelled = true; });
    EXPECT_EQ(Execute(window, "CancelButton"), 0);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(Execute(window, "close"), -1);
    EXPECT_EQ(Execute(window, "Close"), 0);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(TDCXResidentTest, DialDialogCommands)
{
    TDialDialog dialog;
    dialog.show();
    const uint32_t window = WindowOf(dialog);
    // The item is found ignoring case; it then shows another text than asked.
    EXPECT_FALSE(Set(window, "Address", "reception"));
    EXPECT_EQ(dialog.cbAddress->currentText(), QStringLiteral("Reception"));
    EXPECT_TRUE(Set(window, "Address", "Reception"));
    EXPECT_TRUE(Set(window, "Address", "301"));
    EXPECT_EQ(dialog.cbAddress->currentText(), QStringLiteral("301"));
    EXPECT_FALSE(Set(window, "address", "302"));
    EXPECT_EQ(Execute(window, "Dial"), 0);
    EXPECT_EQ(dialog.Calls, 1);
    dialog.bCall->setEnabled(false);
    EXPECT_EQ(Execute(window, "Dial"), -1);
    EXPECT_EQ(dialog.Calls, 1);
    EXPECT_EQ(Query(window, "Address"), "Error!!!");
}

TEST_F(TDCXResidentTest, BindWizardCommandsDependOnThePage)
{
    TBindWizardForm wizard;
    wizard.show();
    const uint32_t window = WindowOf(wizard);
    const struct
    {
        const char* Type;
        const char* Checked; // null: -1 and nothing checked anew
    } cases[] = {
        {"Contact", "rbBindByContact"},
        {"contact", "rbBindByContact"},
        {"DEVICEID", "rbBindByID"},
        {"BindRecent", "rbBindToRecent"},
        {"Call", nullptr},
    };
    for (const auto& each : cases)
    {
        EXPECT_EQ(Execute(window, "BindType", each.Type), each.Checked != nullptr ? 0 : -1)
            << each.Type;
        if (each.Checked != nullptr)
        {
            EXPECT_TRUE(wizard.Option(each.Checked)->isChecked()) << each.Type;
        }
    }
    wizard.Option("rbBindByID")->setEnabled(false);
    EXPECT_EQ(Execute(window, "BindType", "DeviceId"), -1);
    EXPECT_FALSE(Set(window, "DeviceId", "1001")); // not on the device page
    EXPECT_EQ(Execute(window, "Next"), 0);
    EXPECT_EQ(wizard.Notebook->currentWidget()->objectName(), QStringLiteral("DeviceID"));
    EXPECT_EQ(Execute(window, "BindType", "Contact"), -1);
    EXPECT_TRUE(Set(window, "DeviceId", "1001"));
    EXPECT_EQ(wizard.eDeviceID->text(), QStringLiteral("1001"));
    EXPECT_FALSE(
        Set(window, "DeviceId", std::string(33, '9').c_str())); // longer than the edit takes
    wizard.bNext->setEnabled(false);
    EXPECT_EQ(Execute(window, "Next"), -1);
}

TEST_F(TDCXResidentTest, AddressBookCommands)
{
    TAddressBookDlg book;
    book.show();
    const uint32_t window = WindowOf(book);
    EXPECT_EQ(Execute(window, "SelectBook", "\"Address Book\"\\Friends"), 0);
    ASSERT_NE(book.ABTree->currentItem(), nullptr);
    EXPECT_EQ(book.ABTree->currentItem()->text(0), QStringLiteral("Friends"));
    EXPECT_EQ(Execute(window, "SelectEntry", "2"), 0);
    EXPECT_EQ(book.Contacts->Selected(), book.Contacts->Items().Items(2));
    for (const char* index : {"3", "-1", "two", ""})
        EXPECT_EQ(Execute(window, "SelectEntry", index), -1) << index;
    EXPECT_EQ(book.Contacts->Selected(), book.Contacts->Items().Items(2));
    for (const char* command : {"NewEntry", "DeleteSelected", "SelectAll", "Buddies", "NotBuddies"})
        EXPECT_EQ(Execute(window, command), 0) << command;
    // "Buddies" runs the buddy action from off, "NotBuddies" from on: a
    // checkable action turns over as it runs.
    EXPECT_EQ(book.Runs, (QStringList{"actNewEntry", "actDelete", "actSelectAll", "actBuddy on",
                                      "actBuddy off"}));
}

TEST_F(TDCXResidentTest, VoiceMailCommands)
{
    TVM_BoxViewForm view;
    view.show();
    const uint32_t window = WindowOf(view);
    EXPECT_EQ(Query(window, "MsgCount"), "4");
    EXPECT_EQ(Execute(window, "SelectBox", "201\\Inbox"), 0);
    ASSERT_NE(view.BoxTree->currentItem(), nullptr);
    EXPECT_EQ(view.BoxTree->currentItem()->text(0), QStringLiteral("Inbox"));
    EXPECT_EQ(Execute(window, "SelectMsg", "2"), 0);
    EXPECT_EQ(view.MsgList->selectionModel()->selectedRows().value(0).row(), 2);
    EXPECT_EQ(Execute(window, "SelectMsg", "x"), 0); // no number: the first
    EXPECT_EQ(view.MsgList->selectionModel()->selectedRows().value(0).row(), 0);
    view.MsgList->selectAll();
    EXPECT_EQ(Execute(window, "SelectMsg", "9"), -1); // out of range: still four selected
    for (const char* command : {"DeleteMessages", "SelectAll", "Play"})
        EXPECT_EQ(Execute(window, command), 0) << command;
    EXPECT_EQ(view.Runs, (QStringList{"actDeleteMessage", "actSelectAllMessages", "actPlay"}));
    view.MsgList->hide();
    EXPECT_EQ(Execute(window, "Play"), -1);
    EXPECT_EQ(view.Runs.size(), 3);
}

TEST_F(TDCXResidentTest, TheRealRoleAndLocationDialog)
{
    SingletonRegistryInitialize();
    {
        TUserMode mode;
        for (int role = 0; role < 3; ++role)
        {
            mode.SetRoleAllowed(role, true);
            mode.SetRoleFixed(role, role == urUser);
            mode.SetRoleSelected(role, false);
        }
        ClientCore::TLocation home, office;
        home.Id = TInt64Id{5, 1};
        home.Name = QStringLiteral("Home");
        office.Id = TInt64Id{6, 1};
        office.Name = QStringLiteral("Office");
        const TUserModeOnLogonForm::TLocations locations{{home, office}, office.Id};
        TUserModeOnLogonForm form(&mode, &locations, office.Id);
        TLocationId location = GetNullLocationId();
        TStepResult result = STEP_FAILED;
        QTimer::singleShot(
            0, &form,
            [&]
            {
                EXPECT_EQ(Execute(NoWindow, "GetWndByClass", "TUserModeOnLogonForm"),
                          static_cast<int32_t>(WindowOf(form)));
                const uint32_t window = WindowOf(form);
                EXPECT_EQ(Execute(window, "Select", "Agent"), 0);
                EXPECT_TRUE(form.RoleCheckBox(urOperatorAgent)->isChecked()); // tag 2
                EXPECT_EQ(Execute(window, "Select", "ADMIN"), 0);
                EXPECT_EQ(Execute(window, "Deselect", "admin"), 0);
                EXPECT_FALSE(form.RoleCheckBox(urAdministrator)->isChecked());
                EXPECT_EQ(Execute(window, "Select", "User"), -1);
                EXPECT_EQ(Execute(window, "Location", "home"), 0); // by name, ignoring case
                EXPECT_EQ(form.cbLocation->currentText(), QStringLiteral("Home"));
                EXPECT_EQ(Execute(window, "Location", "1"), 0); // by index
                EXPECT_EQ(form.cbLocation->currentText(), QStringLiteral("Office"));
                EXPECT_EQ(Execute(window, "Location", "Garden"), -1);
                EXPECT_EQ(Execute(window, "Location", "2"), -1);
                EXPECT_EQ(Execute(window, "OK"), 0);
            });
        result = form.Execute(location);
        EXPECT_EQ(result, STEP_DONE);
        EXPECT_TRUE(mode.IsRoleActive(urOperatorAgent));
        EXPECT_FALSE(mode.IsRoleActive(urAdministrator));
        EXPECT_TRUE(SameLocationId(location, office.Id));
    }
    SingletonRegistryFinalize();
}

// The command that opens a modal dialog is answered by the dialog's
// activation, while the dialog is still open.
class TDCXModalWaiterTest : public TDCXResidentTest
{
protected:
    // A wrapper whose "Open" opens the dialog modally through an action.
    class TOpeningWrapper final : public TDCXFormWrapper
    {
    public:
        TOpeningWrapper(QWidget* form, QAction* action) : TDCXFormWrapper(form), FAction(action) {}
        int32_t ExecuteCommand() override
        {
            if (CommandName() == QLatin1String("Open"))
                return ExecuteWithModalWaiter(FAction, QStringLiteral("TDialDialog"));
            return TDCXFormWrapper::ExecuteCommand();
        }

    private:
        QAction* FAction;
    };

    void SetUp() override
    {
        TDCXResidentTest::SetUp();
        FOwnerForm = std::make_unique<TLongAnswerForm>();
        FOwnerForm->show();
        FOpen = std::make_unique<QAction>(QStringLiteral("Open"));
        RegisterDCXFormWrapper(QStringLiteral("TLongAnswerForm"), [this](QWidget* form)
                               { return std::make_unique<TOpeningWrapper>(form, FOpen.get()); });
    }
    void TearDown() override
    {
        FOpen.reset();
        FOwnerForm.reset();
        TDCXResidentTest::TearDown();
    }

    std::unique_ptr<TLongAnswerForm> FOwnerForm;
    std::unique_ptr<QAction> FOpen;
};

TEST_F(TDCXModalWaiterTest, TheDialogsWindowIsTheAnswerWhileItIsOpen)
{
    TDialDialog dialog;
    bool answeredWhileOpen = false;
    int32_t numberWhileOpen = 0;
    QObject::connect(FOpen.get(), &QAction::triggered, [&] { dialog.exec(); });
    TRequest request(0, WindowOf(*FOwnerForm), "Open");
    // Looks once the dialog is up and has been activated, then closes it.
    std::function<void()> look = [&]
    {
        if (!request.Answered() && dialog.isVisible() && TModalFormWaiter::Current() != nullptr)
        {
            QTimer::singleShot(10, &dialog, look);
            return;
        }
        answeredWhileOpen = dialog.isVisible();
        numberWhileOpen = request.Block.number;
        dialog.reject();
    };
    QTimer::singleShot(0, &dialog, look);
    request.Dispatch();
    EXPECT_TRUE(answeredWhileOpen);
    EXPECT_EQ(numberWhileOpen, static_cast<int32_t>(WindowOf(dialog)));
    // The action's -1 came too late to be written.
    EXPECT_EQ(request.Block.number, static_cast<int32_t>(WindowOf(dialog)));
    EXPECT_EQ(TModalFormWaiter::Current(), nullptr);
}

TEST_F(TDCXModalWaiterTest, ADisabledActionAnswersMinusOneAndLeavesNoWaiter)
{
    FOpen->setEnabled(false);
    EXPECT_EQ(Execute(WindowOf(*FOwnerForm), "Open"), -1);
    EXPECT_EQ(TModalFormWaiter::Current(), nullptr);
}

TEST_F(TDCXModalWaiterTest, AnActionThatOpensNoDialogLeavesNoStaleWaiter)
{
    int runs = 0;
    QObject::connect(FOpen.get(), &QAction::triggered, [&] { ++runs; });
    EXPECT_EQ(Execute(WindowOf(*FOwnerForm), "Open"), -1);
    EXPECT_EQ(TModalFormWaiter::Current(), nullptr);
    // So the next command can wait again.
    EXPECT_EQ(Execute(WindowOf(*FOwnerForm), "Open"), -1);
    EXPECT_EQ(runs, 2);
}

TEST_F(TDCXModalWaiterTest, OnlyOneWaiterAtATime)
{
    TDCXGenericWrapper other;
    ASSERT_NE(TModalFormWaiter::Create(QStringLiteral("TDialDialog"), &other), nullptr);
    int runs = 0;
    QObject::connect(FOpen.get(), &QAction::triggered, [&] { ++runs; });
    EXPECT_EQ(Execute(WindowOf(*FOwnerForm), "Open"), -1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(TModalFormWaiter::Current()->Wrapper(), &other);
    TModalFormWaiter::Discard(&other);
    EXPECT_EQ(TModalFormWaiter::Current(), nullptr);
}

TEST(DCXCommandLine, StartQVORSplitsItsParameterIntoWords)
{
    const struct
    {
        const char* Parameter;
        std::vector<std::string> Words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"u=10.0.0.1 n=alice", {"u=10.0.0.1", "n=alice"}},
        {"  dcx=7\t new ", {"dcx=7", "new"}},
        {"\"n=Anna Maria\" p=x", {"n=Anna Maria", "p=x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"; rm -rf / $(x) `y`", {";", "rm", "-rf", "/", "$(x)", "`y`"}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(SplitDCXCommandLine(QString::fromUtf8(each.Parameter)), each.Words)
            << each.Parameter;
}

TEST(DCXRegistration, TheModeValueAndLoginNameGoToTheLibrary)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope scope(library);
    EnforceDCXMode(25);
    EXPECT_TRUE(IsDCXMode());
    EXPECT_EQ(GetDCXModeValue(), 25);
    SetDCXLoginName(QStringLiteral("alice"));
    RegisterWithDCX();
    EXPECT_EQ(library.Calls, (std::vector<std::string>{"CMN_Enforce_DCX_Mode(25)",
                                                       "CMN_DCX_Register(25, alice)"}));
    SetDCXLoginName(QString());
}

TEST(DCXRegistration, ALibraryErrorIsShownAndStartUpGoesOn)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope scope(library);
    library.ExceptionCallback = &DllExceptionCallback;
    library.RegisterError = "no companion";
    library.RegisterResult = -1;
    static std::vector<std::string> boxes;
    boxes.clear();
    const QV_MESSAGE_BOX_HANDLER previous = QvSetMessageBoxHandler(
        [](HWND, const char* text, const char*, UINT type, void*)
        {
            boxes.push_back(text);
            return QvDefaultMessageBoxAnswer(type);
        },
        nullptr);
    RegisterWithDCX();
    // Failing without an error text: nothing to show.
    library.RegisterError.clear();
    RegisterWithDCX();
    QvSetMessageBoxHandler(previous, nullptr);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot connect to DCX: no companion"}));
}

#include "DCXResident_test.moc"
