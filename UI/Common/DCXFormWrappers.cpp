/*
 * Translates the companion's command names into clicks, selections and actions on five kinds of
 * form. Each wrapper compares the name with its own table first and passes what it does not know
 * to TDCXFormWrapper, so a new command belongs before that last call. Controls are looked up again
 * for each command by object name, so renaming one in a form breaks its command without a compile
 * error. The functions at the end connect each form's class name with the wrapper that serves it.
 */
#include "DCXFormWrappers.h"

#include "DCXResident.h"
#include "FolderTrees.h"
#include "RBContactsTable.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace DCXFormWrappersLocal
{
// Tree paths of the companion: node captions separated by "\", quoted
// with the double quote.
constexpr QChar PathDelimiter = u'\\';
constexpr QChar PathQuote = u'"';

// The lambda captures nothing and builds a new wrapper at each call, so no state passes from one
// request to the next.
template <class TWrapper> void Register(const char* className)
{
    RegisterDCXFormWrapper(QString::fromLatin1(className),
                           [](QWidget* form) { return std::make_unique<TWrapper>(form); });
}

// Used for parameter values and page names, which may come in any case; the command names
// themselves are compared exactly.
bool SameText(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace DCXFormWrappersLocal

// ---- dial dialog --------------------------------------------------------------------------

int32_t TDCXDialDlgWrapper::ExecuteCommand()
{
    if (CommandName() == QLatin1String("Dial"))
        return ClickButton(Control<QPushButton>("bCall"));
    return TDCXFormWrapper::ExecuteCommand();
}

bool TDCXDialDlgWrapper::SetCommand()
{
    if (CommandName() == QLatin1String("Address"))
        return SetComboText(Control<QComboBox>("cbAddress"), Parameter());
    return TDCXFormWrapper::SetCommand();
}

// ---- bind wizard --------------------------------------------------------------------------

bool TDCXBindWizardWrapper::OnPage(const char* page) const
{
    // An empty notebook has no current widget and so matches no page.
    auto* notebook = Control<QStackedWidget>("Notebook");
    QWidget* current = notebook != nullptr ? notebook->currentWidget() : nullptr;
    return current != nullptr && DCXFormWrappersLocal::SameText(current->objectName(), page);
}

int32_t TDCXBindWizardWrapper::ExecuteCommand()
{
    const QString command = CommandName();
    if (command == QLatin1String("BindType"))
    {
        // findChild also reaches controls on pages that are not showing. Without this check the
        // command would change a radio button the user cannot see at this step.
        if (!OnPage("Selection"))
            return -1;
        const QString type = Parameter();
        if (DCXFormWrappersLocal::SameText(type, "DeviceId"))
            return CheckRadioButton(Control<QRadioButton>("rbBindByID"));
        if (DCXFormWrappersLocal::SameText(type, "Contact"))
            return CheckRadioButton(Control<QRadioButton>("rbBindByContact"));
        if (DCXFormWrappersLocal::SameText(type, "BindRecent"))
            return CheckRadioButton(Control<QRadioButton>("rbBindToRecent"));
        return -1;
    }
    if (command == QLatin1String("Next"))
        return ClickButton(Control<QPushButton>("bNext"));
    return TDCXFormWrapper::ExecuteCommand();
}

bool TDCXBindWizardWrapper::SetCommand()
{
    // The page is tested first, so on any other page the edit is left untouched and the answer is
    // false.
    if (CommandName() == QLatin1String("DeviceId"))
        return OnPage("DeviceID") && SetEditText(Control<QLineEdit>("eDeviceID"), Parameter());
    return TDCXFormWrapper::SetCommand();
}

// ---- role and location dialog -------------------------------------------------------------

int32_t TDCXUserRoleWrapper::ExecuteCommand()
{
    const QString command = CommandName();
    if (command == QLatin1String("OK"))
        return ClickButton(Control<QPushButton>("bOK"));
    if (command == QLatin1String("Select"))
        return SetRole(Parameter(), true);
    if (command == QLatin1String("Deselect"))
        return SetRole(Parameter(), false);
    if (command == QLatin1String("Location"))
        return SelectLocation(Parameter());
    return TDCXFormWrapper::ExecuteCommand();
}

// Finds the role's check box by its dynamic property "Tag", 2 for Agent and 3 for Admin, not by
// object name. A box without the property reads as 0, which is never searched for. An unknown role
// answers -1 before any box is looked at.
int32_t TDCXUserRoleWrapper::SetRole(const QString& role, bool checked) const
{
    int tag = 0;
    if (DCXFormWrappersLocal::SameText(role, "Agent"))
        tag = 2;
    else if (DCXFormWrappersLocal::SameText(role, "Admin"))
        tag = 3;
    else
        return -1;
    QWidget* form = Form();
    if (form == nullptr)
        return -1;
    for (QCheckBox* box : form->findChildren<QCheckBox*>())
        if (box->property("Tag").toInt() == tag)
            return SetCheckBox(box, checked);
    // No box carries the tag: SetCheckBox answers -1 for null.
    return SetCheckBox(nullptr, checked);
}

int32_t TDCXUserRoleWrapper::SelectLocation(const QString& location) const
{
    auto* combo = Control<QComboBox>("cbLocation");
    if (combo == nullptr)
        return -1;
    // The caption is tried first, ignoring case, and only then is the text read as a zero-based
    // index. With the entries Main, Branch and Home, "home" and "2" both select the third, while
    // "3" answers -1. An entry whose caption is itself a number wins over the index.
    int index = combo->findText(location, Qt::MatchFixedString);
    if (index < 0)
    {
        bool number = false;
        index = location.toInt(&number);
        if (!number || index < 0 || index >= combo->count())
            return -1;
    }
    combo->setCurrentIndex(index);
    return 0;
}

// ---- address book -------------------------------------------------------------------------

int32_t TDCXAddressBookWrapper::ExecuteCommand()
{
    const QString command = CommandName();
    // The comma drops ExecuteAction's result, so this command answers 0 whether or not the action
    // ran. The other actions below are answered in the same way.
    if (command == QLatin1String("NewEntry"))
        return ExecuteAction("actNewEntry"), 0;
    if (command == QLatin1String("SelectBook"))
    {
        // Selecting a book answers 0 even without the tree; the outcome of the path search is not
        // reported.
        if (auto* tree = Control<QTreeWidget>("ABTree"))
            SelectTreeNodeByPath(*tree, DCXFormWrappersLocal::PathDelimiter,
                                 DCXFormWrappersLocal::PathQuote, Parameter());
        return 0;
    }
    if (command == QLatin1String("SelectEntry"))
        return SelectEntry(Parameter());
    if (command == QLatin1String("DeleteSelected"))
        return ExecuteAction("actDelete"), 0;
    if (command == QLatin1String("SelectAll"))
        return ExecuteAction("actSelectAll"), 0;
    if (command == QLatin1String("Buddies"))
        return RunBuddyAction(false), 0;
    if (command == QLatin1String("NotBuddies"))
        return RunBuddyAction(true), 0;
    return TDCXFormWrapper::ExecuteCommand();
}

int32_t TDCXAddressBookWrapper::SelectEntry(const QString& indexText) const
{
    // The table has no meta-object of its own: found as what it derives from.
    auto* contacts = dynamic_cast<TRBContactsTable*>(Control<QAbstractScrollArea>("Contacts"));
    bool number = false;
    const int index = indexText.toInt(&number);
    // The null test must come first, since Items() is called on the table. An empty text is no
    // number and answers -1, unlike SelectMessage, which takes it as the first row.
    if (contacts == nullptr || !number || index < 0 || index >= contacts->Items().Count())
        return -1;
    contacts->SetSelected(contacts->Items().Items(index));
    return 0;
}

// The argument is the state before the run, the opposite of the one wanted: "Buddies" passes
// false, so a checkable action is checked when its handler runs, and "NotBuddies" passes true to
// leave it unchecked.
void TDCXAddressBookWrapper::RunBuddyAction(bool checkedBefore) const
{
    QAction* action = FormAction("actBuddy");
    if (action == nullptr || !action->isEnabled())
        return;
    // The action's handler reads the state it leaves: a checkable action
    // turns it over as it runs.
    action->setChecked(checkedBefore);
    // setChecked does not emit triggered; this call does.
    action->trigger();
}

// ---- voice mail ---------------------------------------------------------------------------

int32_t TDCXVoiceMailWrapper::ExecuteCommand()
{
    const QString command = CommandName();
    if (command == QLatin1String("SelectBox"))
    {
        if (auto* tree = Control<QTreeWidget>("BoxTree"))
            SelectTreeNodeByPath(*tree, DCXFormWrappersLocal::PathDelimiter,
                                 DCXFormWrappersLocal::PathQuote, Parameter());
        return 0;
    }
    if (command == QLatin1String("SelectMsg"))
        return SelectMessage(Parameter());
    if (command == QLatin1String("DeleteMessages"))
        return ExecuteAction("actDeleteMessage"), 0;
    if (command == QLatin1String("SelectAll"))
        return FocusListAndRun("actSelectAllMessages");
    if (command == QLatin1String("Play"))
        return FocusListAndRun("actPlay");
    return TDCXFormWrapper::ExecuteCommand();
}

int32_t TDCXVoiceMailWrapper::SelectMessage(const QString& indexText) const
{
    auto* list = Control<QAbstractItemView>("MsgList");
    if (list == nullptr || list->model() == nullptr)
        return -1;
    // No number: the first message.
    const int index = indexText.toInt();
    // The row is taken below the view's root index, the same level that MsgCount counts, so valid
    // indexes run from 0 to the count less one.
    const QModelIndex item = list->model()->index(index, 0, list->rootIndex());
    if (item.isValid())
    {
        list->setCurrentIndex(item);
        // Selects the whole row and drops any other selection. Whole rows matter because
        // selectedRows below counts a row only when all its columns are selected.
        list->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    }
    // The answer is read from the selection itself: 0 only when exactly one row is selected at the
    // end.
    return list->selectionModel()->selectedRows().size() == 1 ? 0 : -1;
}

int32_t TDCXVoiceMailWrapper::FocusListAndRun(const char* action) const
{
    auto* list = Control<QWidget>("MsgList");
    // A hidden or disabled list cannot take the focus, so the action is not run at all. Once the
    // list has been given the focus, the answer is 0 whatever ExecuteAction returns.
    if (list == nullptr || !list->isVisible() || !list->isEnabled())
        return -1;
    list->setFocus(Qt::OtherFocusReason);
    ExecuteAction(action);
    return 0;
}

QString TDCXVoiceMailWrapper::QueryCommand()
{
    if (CommandName() == QLatin1String("MsgCount"))
    {
        auto* list = Control<QAbstractItemView>("MsgList");
        // Without a list or model the count is 0, so the companion gets a number in every case.
        const int count = list != nullptr && list->model() != nullptr
                              ? list->model()->rowCount(list->rootIndex())
                              : 0;
        return QString::number(count);
    }
    return TDCXFormWrapper::QueryCommand();
}

// ---- the registry's entries -----------------------------------------------------------------

void RegisterDCXAddressBookWrapper()
{
    // The text is the form's class name, not the wrapper's. GetWndByClass accepts only class names
    // found in the registry, so a form without an entry cannot be asked for there.
    DCXFormWrappersLocal::Register<TDCXAddressBookWrapper>("TAddressBookDlg");
}

void RegisterDCXDialDlgWrapper()
{
    DCXFormWrappersLocal::Register<TDCXDialDlgWrapper>("TDialDialog");
}

void RegisterDCXBindWizardWrapper()
{
    DCXFormWrappersLocal::Register<TDCXBindWizardWrapper>("TBindWizardForm");
}

void RegisterDCXVoiceMailWrapper()
{
    DCXFormWrappersLocal::Register<TDCXVoiceMailWrapper>("TVM_BoxViewForm");
}

void RegisterDCXUserRoleWrapper()
{
    // Only the factory is handed over; the wrapper is built when it is called with a form, so
    // registering needs no window.
    DCXFormWrappersLocal::Register<TDCXUserRoleWrapper>("TUserModeOnLogonForm");
}
