/*
 * Lets the user edit the address-book preferences on three tabs and writes them back on OK or
 * Apply. The Load methods carry preferences into the controls and StoreInto carries them back,
 * also into a scratch copy by which UpdateInterface decides whether there is anything to apply.
 * FShown remembers the preferences last loaded, so a change announced from elsewhere reloads just
 * the groups that differ. FUpdating keeps the change handlers quiet while code sets the controls.
 * A new file name must pass CheckFile before Apply stores anything: the current contacts are
 * written to it, or it is noted in FSwitchTo to be loaded.
 */
#include "AddressBookSettingsForm.h"

#include "AddressBook.h"
#include "AddressBookDlg.h"
#include "AddressBookPersistency.h"
#include "AddressBookPreferences.h"
#include "AddressBookServices.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "FileTools.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "QVDivider.h"
#include "QVUserGlobals.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "Tools.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
constexpr const char* SettingsModule = "AddressBookSettings";
// Used both to add and to remove the observers, so the two cannot drift apart when an id is added.
const uint32_t SettingsFormNotifications[] = {KM_AB_SETTINGS_CHANGED, KM_CLOSE};
// Each row of the shown-properties list keeps its property name under this role, as the visible
// text is the caption. Rows are matched and stored by this name.
constexpr int PropertyNameRole = Qt::UserRole;

// The live preferences, not a copy: writing through this reference takes effect at once. Pending
// edits belong in a scratch copy until Apply.
TAddressBookPreferences& SettingsUserPreferences()
{
    return TClientState::Instance().UserPreferences().AddressBook();
}

// Compares the text of the paths and does not touch the disk: "C:/Data/../Book.xml" and
// "c:/book.xml" are the same. A relative and an absolute path to one file count as different, and
// two empty names as equal.
bool SameFileNames(const QString& a, const QString& b)
{
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

// The names of the users are read along with the values but not used; CheckFile needs just the
// files, to tell whether a chosen one is shared. An entry may be empty, which CheckFile skips.
QStringList OtherUsersAddressBookFiles()
{
    QStringList users, values;
    ReadOtherUsersSetting(users, values, TClientConnection::Instance().LoginName(), QStringLiteral("Address book"),
                          QStringLiteral("AddressBookFileName"));
    return values;
}
} // namespace

// ---- the sort frame ----------------------------------------------------------------------------

TSortByPropFrame::TSortByPropFrame(QWidget* parent, const QString& caption) : QFrame(parent)
{
    auto* layout = new QGridLayout(this);
    Divider = NewCaptionDivider(this, QStringLiteral("Divider"), caption);
    CaptionLabel = Divider->CaptionLabel();
    cbPropName = new QComboBox(this);
    cbPropName->setObjectName(QStringLiteral("cbPropName"));
    cbPropName->setMaxVisibleItems(16);
    // The ampersand in a caption such as "&Then by" makes a shortcut, and the buddy is the control
    // that gets the focus from it.
    CaptionLabel->setBuddy(cbPropName);
    rbAscending = new QRadioButton(tr("Ascending"), this);
    rbAscending->setObjectName(QStringLiteral("rbAscending"));
    rbAscending->setChecked(true);
    rbDescending = new QRadioButton(tr("Descending"), this);
    rbDescending->setObjectName(QStringLiteral("rbDescending"));
    layout->addWidget(Divider, 0, 0, 1, 2);
    layout->addWidget(cbPropName, 1, 0);
    layout->addWidget(rbAscending, 1, 1);
    layout->addWidget(rbDescending, 2, 1);
    FillProperties();
    // The radio buttons are brought up to date before the owner hears of the change. OnChange is
    // tested each time because UpdateInterface takes it away for a while.
    const auto changed = [this] {
        UpdateStates();
        if (OnChange)
            OnChange();
    };
    connect(cbPropName, &QComboBox::currentIndexChanged, this, changed);
    // The two radio buttons exclude each other, so a switch in either direction toggles this one.
    // Connecting both would report each switch twice.
    connect(rbAscending, &QRadioButton::toggled, this, changed);
    UpdateStates();
}

// Refills the list and keeps the selection by property name, with signals blocked so that this
// does not look like a choice by the user. A name that is no longer found falls back to "(none)"
// at index 0.
void TSortByPropFrame::FillProperties()
{
    const QString kept = PropertyName();
    const QSignalBlocker block(cbPropName);
    cbPropName->clear();
    cbPropName->addItem(tr("(none)"), QString());
    for (int i = 0; i < StdPropCount(); ++i)
        cbPropName->addItem(StdPropCaption(StdPropName(i)), StdPropName(i));
    const int index = kept.isEmpty() ? 0 : cbPropName->findData(kept);
    cbPropName->setCurrentIndex(index < 0 ? 0 : index);
}

// "(none)" carries an empty string as its data, so an empty result means this frame adds no sort
// key. The empty list is the state during the first FillProperties.
QString TSortByPropFrame::PropertyName() const
{
    return cbPropName->count() == 0 ? QString() : cbPropName->currentData().toString();
}

// An empty or unknown name selects "(none)". Signals are not blocked, so OnChange may run;
// LoadSort relies on its callers having set FUpdating.
void TSortByPropFrame::SetProperty(const QString& name, bool ascending)
{
    const int index = name.isEmpty() ? 0 : cbPropName->findData(name);
    cbPropName->setCurrentIndex(index < 0 ? 0 : index);
    // Both calls are needed. Qt does not let the checked button of an exclusive pair be unchecked
    // directly, so for descending the first call does nothing and the second one switches both.
    rbAscending->setChecked(ascending);
    rbDescending->setChecked(!ascending);
    UpdateStates();
}

bool TSortByPropFrame::Ascending() const
{
    return rbAscending->isChecked();
}

// Disabling also resets the choice to "(none)". Otherwise StoreInto, which looks at the property
// name and not at the enabled state, would still take a key from a disabled frame.
void TSortByPropFrame::SetFrameEnabled(bool enabled)
{
    setEnabled(enabled);
    if (!enabled)
        cbPropName->setCurrentIndex(0);
    UpdateStates();
}

// A direction means something only together with a property, so both buttons are grey while
// "(none)" is chosen.
void TSortByPropFrame::UpdateStates()
{
    const bool chosen = isEnabled() && !PropertyName().isEmpty();
    rbAscending->setEnabled(chosen);
    rbDescending->setEnabled(chosen);
}

// ---- the dialog --------------------------------------------------------------------------------

TAbstractStorage* TAddressBookSettingsForm::DefaultUserStorage()
{
    return TAddressBookDlg::DefaultUserStorage();
}

// Builds the controls, then restores placement and tab, then loads the preferences, and registers
// for notifications last, when there is a complete form to update. The storage function may be
// empty or return null; the form then opens without a stored placement.
TAddressBookSettingsForm::TAddressBookSettingsForm(QWidget* owner, std::function<TAbstractStorage*()> userStorage)
    : QDialog(owner, Qt::Window), FUserStorage(std::move(userStorage)),
      FShown(std::make_unique<TAddressBookPreferences>())
{
    setObjectName(QString::fromLatin1(FormName));
    // The form frees itself when closed. Methods that open a message box must therefore check
    // through a QPointer that the form still exists before they go on.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(tr("Address Book Settings"));
    // Both functions are members that can be replaced, so the file dialog and the lookup of other
    // users' files can be swapped without changing the code that calls them.
    ChooseFile = [this](bool saveAs, const QString& folder) { return DefaultChooseFile(saveAs, folder); };
    OtherUsersFiles = OtherUsersAddressBookFiles;

    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);

    SheetGeneral = new QWidget(PageControl);
    SheetGeneral->setObjectName(QStringLiteral("SheetGeneral"));
    auto* general = new QVBoxLayout(SheetGeneral);
    auto* confirmations = new QGroupBox(tr("Confirmations"), SheetGeneral);
    auto* confirmationsLayout = new QVBoxLayout(confirmations);
    // Makes one check box and connects it to UpdateInterface, so that ticking it enables Apply and
    // ticking it back disables Apply again.
    const auto check = [this](QWidget* parent, QBoxLayout* into, const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, parent);
        box->setObjectName(QString::fromLatin1(name));
        into->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this] { UpdateInterface(); });
        return box;
    };
    cbConfirmDeleteEntry = check(confirmations, confirmationsLayout, "cbConfirmDeleteEntry", tr("Delete entry"));
    cbConfirmDeleteBook = check(confirmations, confirmationsLayout, "cbConfirmDeleteBook", tr("Delete book"));
    cbConfirmDeleteEmptyBook =
        check(confirmations, confirmationsLayout, "cbConfirmDeleteEmptyBook", tr("Delete empty book"));
    cbConfirmMoveEntry = check(confirmations, confirmationsLayout, "cbConfirmMoveEntry", tr("Move entry"));
    cbConfirmMoveBook = check(confirmations, confirmationsLayout, "cbConfirmMoveBook", tr("Move book"));
    general->addWidget(confirmations);
    auto* appearance = new QGroupBox(tr("Appearance"), SheetGeneral);
    auto* appearanceLayout = new QVBoxLayout(appearance);
    cbAlwaysOnTop = check(appearance, appearanceLayout, "cbAlwaysOnTop", tr("Always on top"));
    general->addWidget(appearance);
    auto* storage = new QGroupBox(tr("Storage"), SheetGeneral);
    auto* storageLayout = new QHBoxLayout(storage);
    eAddressBookPersistency = new QLineEdit(storage);
    eAddressBookPersistency->setObjectName(QStringLiteral("eAddressBookPersistency"));
    connect(eAddressBookPersistency, &QLineEdit::textChanged, this, [this] { UpdateInterface(); });
    bAddressBookSelect = new QPushButton(tr("Select..."), storage);
    bAddressBookSelect->setObjectName(QStringLiteral("bAddressBookSelect"));
    bAddressBookSaveAs = new QPushButton(tr("Save as..."), storage);
    bAddressBookSaveAs->setObjectName(QStringLiteral("bAddressBookSaveAs"));
    // Buttons in a QDialog are auto-default, so Enter could press one of these while it has the
    // focus. Switched off, Enter stays with OK.
    for (QPushButton* button : {bAddressBookSelect, bAddressBookSaveAs})
        button->setAutoDefault(false);
    storageLayout->addWidget(eAddressBookPersistency, 1);
    storageLayout->addWidget(bAddressBookSelect);
    storageLayout->addWidget(bAddressBookSaveAs);
    general->addWidget(storage);
    general->addStretch(1);
    PageControl->addTab(SheetGeneral, tr("General"));

    SheetEntryProps = new QWidget(PageControl);
    SheetEntryProps->setObjectName(QStringLiteral("SheetEntryProps"));
    auto* props = new QVBoxLayout(SheetEntryProps);
    props->addWidget(new QLabel(tr("Shown entry properties"), SheetEntryProps));
    ShownPropsList = new QListWidget(SheetEntryProps);
    ShownPropsList->setObjectName(QStringLiteral("ShownPropsList"));
    // Rows are reordered by dragging them inside the list.
    ShownPropsList->setDragDropMode(QAbstractItemView::InternalMove);
    ShownPropsList->setDefaultDropAction(Qt::MoveAction);
    ShownPropsList->setUniformItemSizes(true);
    // itemChanged reports a ticked or unticked row but not a new order, which is why the move of
    // rows in the model is connected as well.
    connect(ShownPropsList, &QListWidget::itemChanged, this, [this] { UpdateInterface(); });
    connect(ShownPropsList->model(), &QAbstractItemModel::rowsMoved, this, [this] { UpdateInterface(); });
    props->addWidget(ShownPropsList, 1);
    bDefaultShownProps = new QPushButton(tr("Default..."), SheetEntryProps);
    bDefaultShownProps->setObjectName(QStringLiteral("bDefaultShownProps"));
    bDefaultShownProps->setAutoDefault(false);
    props->addWidget(bDefaultShownProps, 0, Qt::AlignLeft);
    PageControl->addTab(SheetEntryProps, tr("Shown Entry Properties"));

    SheetSort = new QWidget(PageControl);
    SheetSort->setObjectName(QStringLiteral("SheetSort"));
    auto* sort = new QVBoxLayout(SheetSort);
    const QString captions[3] = {tr("&Sort entries by"), tr("&Then by"), tr("Then &by")};
    for (int i = 0; i < 3; ++i)
    {
        SortFrames[i] = new TSortByPropFrame(SheetSort, captions[i]);
        SortFrames[i]->setObjectName(QStringLiteral("SortByPropFrame%1").arg(i + 1));
        SortFrames[i]->OnChange = [this] { UpdateInterface(); };
        sort->addWidget(SortFrames[i]);
    }
    sort->addStretch(1);
    PageControl->addTab(SheetSort, tr("Sort order"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bOK = new QPushButton(tr("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(tr("Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bApply = new QPushButton(tr("&Apply"), this);
    bApply->setObjectName(QStringLiteral("bApply"));
    for (QPushButton* button : {bOK, bCancel, bApply})
        buttons->addWidget(button);
    layout->addLayout(buttons);

    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(bApply, &QPushButton::clicked, this, [this] { bApplyClick(); });
    connect(bAddressBookSelect, &QPushButton::clicked, this, [this] { bAddressBookSelectClick(); });
    connect(bAddressBookSaveAs, &QPushButton::clicked, this, [this] { bAddressBookSaveAsClick(); });
    connect(bDefaultShownProps, &QPushButton::clicked, this, [this] { bDefaultShownPropsClick(); });

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    if (TAbstractStorage* settings = FUserStorage ? FUserStorage() : nullptr)
    {
        settings->SetSection(QStringLiteral("Address book"));
        settings->OpenSection(QStringLiteral("SettingsWnd"));
        settings->ReadPlacement(QStringLiteral("Placement"), this);
        const int page = settings->ReadInteger(QStringLiteral("PageIndex"), 0);
        // The stored index is checked against the tabs there are: with three tabs, 0 to 2 are
        // taken as they are, while -1 or 7 opens the first.
        PageControl->setCurrentIndex(page >= 0 && page < PageControl->count() ? page : 0);
        settings->CloseSection();
    }
    const TAddressBookPreferences& user = SettingsUserPreferences();
    // Without the flag each control set below would run UpdateInterface while the others still
    // hold their initial state.
    FUpdating = true;
    LoadGeneral(user);
    LoadFile(user);
    LoadShownProps(user);
    LoadSort(user);
    FUpdating = false;
    // With FShown equal to the preferences, the sync that follows reloads no group. It sets the
    // stay-on-top flag and the state of the buttons.
    FShown->Assign(user);
    SyncFromPreferences();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : SettingsFormNotifications)
        centre.AddObserver(id, NotificationHandler<&TAddressBookSettingsForm::OnNotify>(this));
}

// The centre outlives the form and would go on calling a freed object if the observers stayed
// registered.
TAddressBookSettingsForm::~TAddressBookSettingsForm()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : SettingsFormNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TAddressBookSettingsForm::OnNotify>(this));
}

// Placement and tab are kept however the form is closed, with Cancel too; the preferences
// themselves are not touched here.
void TAddressBookSettingsForm::closeEvent(QCloseEvent* event)
{
    if (TAbstractStorage* settings = FUserStorage ? FUserStorage() : nullptr)
    {
        settings->SetSection(QStringLiteral("Address book"));
        settings->OpenSection(QStringLiteral("SettingsWnd"));
        settings->WritePlacement(QStringLiteral("Placement"), this);
        settings->WriteInteger(QStringLiteral("PageIndex"), PageControl->currentIndex());
        settings->CloseSection();
        settings->Flush();
    }
    // QDialog's own would reject first; closing is all there is here.
    QWidget::closeEvent(event);
}

// ---- loading and storing -----------------------------------------------------------------------

void TAddressBookSettingsForm::LoadGeneral(const TAddressBookPreferences& preferences)
{
    const TConfirmations& confirm = preferences.Confirmations();
    cbConfirmDeleteEntry->setChecked(confirm.OnDeleteEntry);
    cbConfirmDeleteBook->setChecked(confirm.OnDeleteBook);
    cbConfirmDeleteEmptyBook->setChecked(confirm.OnDeleteEmptyBook);
    cbConfirmMoveEntry->setChecked(confirm.OnMoveEntry);
    cbConfirmMoveBook->setChecked(confirm.OnMoveBook);
    cbAlwaysOnTop->setChecked(preferences.Appearance().AlwaysOnTop);
}

void TAddressBookSettingsForm::LoadFile(const TAddressBookPreferences& preferences)
{
    eAddressBookPersistency->setText(AddressBookFileName(preferences.Persistency()));
}

// First lists all standard properties in their standard order, then moves those named in the
// stored order to the front. With A, B, C, D and the order C, A the rows become C, A, B, D: what
// the order does not name follows in standard order.
void TAddressBookSettingsForm::LoadShownProps(const TAddressBookPreferences& preferences)
{
    const TShownProps& shown = preferences.ShownProps();
    const QSignalBlocker block(ShownPropsList);
    ShownPropsList->clear();
    for (int i = 0; i < StdPropCount(); ++i)
    {
        const QString name = StdPropName(i);
        auto* item = new QListWidgetItem(StdPropCaption(name), ShownPropsList);
        item->setData(PropertyNameRole, name);
        // Rows can be dragged but not dropped upon, so a dragged row lands between two others
        // instead of replacing one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(shown.IsShown(name) ? Qt::Checked : Qt::Unchecked);
    }
    for (int i = 0; i < shown.Order.size(); ++i)
    {
        // A stored name that matches no row is skipped without any move.
        for (int row = 0; row < ShownPropsList->count(); ++row)
            if (ShownPropsList->item(row)->data(PropertyNameRole).toString() == shown.Order[i])
            {
                QListWidgetItem* item = ShownPropsList->takeItem(row);
                // Taking the row out has shortened the list by one, so the index is limited to the
                // new count, which stands for appending at the end. With four rows the highest
                // position is 3.
                ShownPropsList->insertItem(std::min(i, ShownPropsList->count()), item);
                break;
            }
    }
}

// All frames are reset before the keys are filled in, so with one stored key the second and third
// show "(none)". They are enabled here for the moment; UpdateInterface then disables those that
// follow an empty frame.
void TAddressBookSettingsForm::LoadSort(const TAddressBookPreferences& preferences)
{
    const TAddressBookViewOrderBy& order = preferences.OrderBy();
    for (TSortByPropFrame* frame : SortFrames)
    {
        frame->setEnabled(true);
        frame->SetProperty(QString(), true);
    }
    for (int i = 0; i < std::min(order.KeyCount(), 3); ++i)
        SortFrames[i]->SetProperty(order.KeyName(i), order.IsAscending(i));
}

// Writes what the controls show into the given preferences, which are either the scratch copy of
// UpdateInterface or the live ones in Apply. Whatever has no control here keeps its value.
void TAddressBookSettingsForm::StoreInto(TAddressBookPreferences& preferences) const
{
    TShownProps& shown = preferences.ShownProps();
    shown.Order.clear();
    shown.Props.clear();
    for (int row = 0; row < ShownPropsList->count(); ++row)
    {
        const QString name = ShownPropsList->item(row)->data(PropertyNameRole).toString();
        // Order takes every row, ticked or not, so a hidden property keeps its place; Props takes
        // the ticked ones.
        shown.Order << name;
        if (ShownPropsList->item(row)->checkState() == Qt::Checked)
            shown.Props << name;
    }
    TConfirmations& confirm = preferences.Confirmations();
    confirm.OnDeleteEntry = cbConfirmDeleteEntry->isChecked();
    confirm.OnDeleteBook = cbConfirmDeleteBook->isChecked();
    confirm.OnDeleteEmptyBook = cbConfirmDeleteEmptyBook->isChecked();
    confirm.OnMoveEntry = cbConfirmMoveEntry->isChecked();
    confirm.OnMoveBook = cbConfirmMoveBook->isChecked();
    preferences.Appearance().AlwaysOnTop = cbAlwaysOnTop->isChecked();
    const QString name = eAddressBookPersistency->text();
    // Set only when it names another file, so a mere difference in case or in the spelling of the
    // path does not count as a change.
    if (!SameFileNames(name, AddressBookFileName(preferences.Persistency())))
        preferences.Persistency().SetFileName(name);
    TAddressBookViewOrderBy& order = preferences.OrderBy();
    // The keys are rebuilt in the order of the frames, the first being the main one. Frames on
    // "(none)" add nothing.
    order.ClearKeys();
    for (const TSortByPropFrame* frame : SortFrames)
        if (!frame->PropertyName().isEmpty())
            order.SetKey(frame->PropertyName(), frame->Ascending());
}

// ---- the interface -----------------------------------------------------------------------------

void TAddressBookSettingsForm::UpdateInterface()
{
    if (FUpdating)
        return;
    FUpdating = true;
    // SetFrameEnabled may reset a combo box, which would call OnChange from inside this method.
    // The handlers are put back at the end.
    for (TSortByPropFrame* frame : SortFrames)
        frame->OnChange = nullptr;
    // Starts as a copy of the live preferences, so parts without a control are equal in the
    // comparison below and cannot enable Apply by themselves.
    TAddressBookPreferences edited;
    edited.Assign(SettingsUserPreferences());
    StoreInto(edited);
    TShownProps defaults;
    defaults.SetDefaults();
    bDefaultShownProps->setEnabled(!edited.ShownProps().IsEqual(defaults));
    SortFrames[0]->SetFrameEnabled(true);
    // Each frame depends on the one before, and the loop runs upwards, so one pass is enough. If
    // the first is set to "(none)", the second is disabled and reset, and the third then finds it
    // empty and follows.
    for (int i = 1; i < 3; ++i)
        SortFrames[i]->SetFrameEnabled(!SortFrames[i - 1]->PropertyName().isEmpty() && SortFrames[i - 1]->isEnabled());
    // The frames may have changed: the keys as they stand now.
    StoreInto(edited);
    const TAddressBookPreferences& user = SettingsUserPreferences();
    // The file is compared by its path, the same test Apply uses to decide whether the name must
    // be checked.
    const bool differs = !edited.Confirmations().IsEqual(user.Confirmations()) ||
                         !edited.Appearance().IsEqual(user.Appearance()) ||
                         !SameFileNames(eAddressBookPersistency->text(), AddressBookFileName(user.Persistency())) ||
                         !edited.ShownProps().IsEqual(user.ShownProps()) || !edited.OrderBy().IsEqual(user.OrderBy());
    bApply->setEnabled(differs);
    for (TSortByPropFrame* frame : SortFrames)
        frame->OnChange = [this] { UpdateInterface(); };
    FUpdating = false;
}

// Compares the live preferences with FShown and not with the controls. If the sort order changes
// elsewhere while the user has ticked a confirmation, the sort tab is reloaded and the tick stays.
// Pending edits in a group that did change are replaced.
void TAddressBookSettingsForm::SyncFromPreferences()
{
    const TAddressBookPreferences& user = SettingsUserPreferences();
    const bool onTop = user.Appearance().AlwaysOnTop;
    // Changing a window flag makes Qt hide the window, so a visible form has to be shown again.
    // The flag is touched only if it really changes, to spare the form that.
    if (onTop != windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    {
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (shown)
            show();
    }
    FUpdating = true;
    if (!user.ShownProps().IsEqual(FShown->ShownProps()))
    {
        LoadShownProps(user);
        FShown->ShownProps().Assign(user.ShownProps());
    }
    // Confirmations and appearance are loaded by one method, so a change in either reloads both
    // and both are noted in FShown.
    if (!user.Confirmations().IsEqual(FShown->Confirmations()) || !user.Appearance().IsEqual(FShown->Appearance()))
    {
        LoadGeneral(user);
        FShown->Confirmations().Assign(user.Confirmations());
        FShown->Appearance().Assign(user.Appearance());
    }
    if (!user.Persistency().IsEqual(FShown->Persistency()))
    {
        LoadFile(user);
        FShown->Persistency().Assign(user.Persistency());
    }
    if (!user.OrderBy().IsEqual(FShown->OrderBy()))
    {
        LoadSort(user);
        FShown->OrderBy().Assign(user.OrderBy());
    }
    // Has to be cleared first, as UpdateInterface returns at once while it is set.
    FUpdating = false;
    UpdateInterface();
}

void TAddressBookSettingsForm::OnNotify(uint32_t id, intptr_t, void*)
{
    // Closing the file dialog ends its exec() in DefaultChooseFile, which then returns an empty
    // name, and the click that opened it changes nothing.
    if (id == KM_CLOSE)
    {
        // The form closes once nothing modal is open over it.
        if (FFileDialog != nullptr)
            CloseCommonDialog(FFileDialog);
        return;
    }
    // Also reached through the form's own Apply, which has already brought FShown up to date, so
    // no group is reloaded then.
    SyncFromPreferences();
}

// ---- the file ----------------------------------------------------------------------------------

bool TAddressBookSettingsForm::CheckFile(QString& name, bool saveAs)
{
    // "book" becomes "book.xml", while "book.dat" stays. Done first, so that the checks below look
    // at the file that will really be used.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".xml");
    if (!IsSafeFileName(name))
    {
        ShowError(tr("File name you entered is not valid. Please correct it and try again."));
        eAddressBookPersistency->setFocus();
        return false;
    }
    const QString current = AddressBookFileName(SettingsUserPreferences().Persistency());
    // A file just written by "Save as" already holds the current contacts, so Apply neither asks
    // about it nor saves it a second time.
    if (SameFileNames(name, current) || (!FSavedAsName.isEmpty() && SameFileNames(name, FSavedAsName)))
        return true;
    // Must be read before the save below, which creates the file.
    const bool existed = QFileInfo::exists(name);
    if (existed)
    {
        // Being shared takes precedence over the other two questions, since the file then matters
        // to more than this user.
        bool shared = false;
        for (const QString& other : OtherUsersFiles ? OtherUsersFiles() : QStringList())
            shared = shared || (!other.isEmpty() && SameFileNames(other, name));
        QString question;
        if (shared)
            question = tr("The \"%s\" is already used as address book by other users. Do you want to share it?");
        else if (saveAs)
            question = tr("The file \"%s\" already exists. Do you want to overwrite it?");
        else
            question = tr("The file \"%s\" already exists. Do you want to use it?");
        // The message box lets other events run, and the form can be closed and freed meanwhile.
        // The pointer is checked before any member is used again.
        QPointer<TAddressBookSettingsForm> self(this);
        if (AskConfirmation(FormatPopupText(question, {name})) != mrYes || !self)
            return false;
        if (!saveAs)
        {
            // The file the user agreed to use keeps its contacts: it is
            // loaded once applied, never written over.
            FSwitchTo = name;
            return true;
        }
    }
    // Reached for a file that does not exist yet, or for "Save as" over one the user agreed to
    // overwrite. The contacts in memory are written to it.
    if (SynchronousSave(name))
    {
        if (SameFileNames(GuardedAddressBookFile(), name))
            ClearAddressBookFileGuard();
        // The file now holds what is in memory, so there is nothing to load from it on Apply.
        FSwitchTo.clear();
        return true;
    }
    if (!existed || saveAs)
        ShowError(tr("Unknown error encountered during address book save"));
    else
        ShowError(FormatPopupText(tr("Cannot use \"%s\" as address book. It might be opened by another application. "
                                     "Close all other applications and try to select address book again."),
                                  {name}));
    return false;
}

// The name has to be set before the load, because SynchronousLoad gets the file from these same
// preferences. The contacts in memory are replaced, so the caller must have saved them.
void TAddressBookSettingsForm::SwitchToFile(const QString& name)
{
    TAddressBookPersistencyPreferences& persistency = SettingsUserPreferences().Persistency();
    if (SameFileNames(GuardedAddressBookFile(), name))
        ClearAddressBookFileGuard();
    persistency.SetFileName(name);
    SynchronousLoad(persistency);
    // Loading emptied the directory and speed-dial books with the rest.
    if (TAddressBookServices* services = InstalledAddressBookServices())
        services->RefreshDirectory();
}

// Returns the chosen file, or an empty string when the user cancels, which both callers take as
// nothing to do.
QString TAddressBookSettingsForm::DefaultChooseFile(bool saveAs, const QString& folder)
{
    QFileDialog dialog(this);
    dialog.setObjectName(saveAs ? QStringLiteral("ABSaveAsDialog") : QStringLiteral("ABSelectDialog"));
    dialog.setDirectory(folder);
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.setNameFilters({FormatPopupText(tr("Address book (*%s)"), {QStringLiteral(".xml")}), tr("All files (*.*)")});
    if (saveAs)
    {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    else
    {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, false);
    }
    // The dialog lives on the stack of this method, so the pointer is valid only while exec()
    // runs. It lets OnNotify close the dialog when the client shuts down, and is cleared right
    // after.
    FFileDialog = &dialog;
    const int result = dialog.exec();
    FFileDialog = nullptr;
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

// Only puts the name into the field; checking, asking and loading wait for Apply. The dialog opens
// in the folder of the present name, or in the working directory if the field is empty or that
// folder does not exist.
void TAddressBookSettingsForm::bAddressBookSelectClick()
{
    QString folder = QFileInfo(eAddressBookPersistency->text()).absolutePath();
    if (eAddressBookPersistency->text().isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::currentPath();
    const QString chosen = ChooseFile ? ChooseFile(false, folder) : QString();
    if (chosen.isEmpty())
        return;
    // A file picked here is one to be used, so a note from an earlier "Save as" must not let it
    // slip past the question in CheckFile.
    FSavedAsName.clear();
    eAddressBookPersistency->setText(chosen);
}

// Unlike Select, this writes the file at once, through CheckFile, and a later Cancel does not
// remove it. The preferences change to the new name on Apply.
void TAddressBookSettingsForm::bAddressBookSaveAsClick()
{
    QString folder = QFileInfo(eAddressBookPersistency->text()).absolutePath();
    if (eAddressBookPersistency->text().isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::currentPath();
    QString chosen = ChooseFile ? ChooseFile(true, folder) : QString();
    if (chosen.isEmpty())
        return;
    if (CheckFile(chosen, true))
    {
        // Taken after CheckFile, so it includes an added ".xml" and matches the field when Apply
        // compares the two.
        FSavedAsName = chosen;
        eAddressBookPersistency->setText(chosen);
    }
}

// Resets just the list on the tab; the live preferences stay as they are until Apply.
void TAddressBookSettingsForm::bDefaultShownPropsClick()
{
    QPointer<TAddressBookSettingsForm> self(this);
    if (AskConfirmation(tr("Do you want to change the properties of the entry shown to the default settings?")) != mrYes)
        return;
    // The form may have been freed while the question was open, so self is tested before
    // FBehaviour is touched.
    if (!self || FBehaviour.CloseRequested())
        return;
    TAddressBookPreferences defaults;
    defaults.ShownProps().SetDefaults();
    FUpdating = true;
    LoadShownProps(defaults);
    FUpdating = false;
    UpdateInterface();
}

// True means the form may close, also when there was nothing to apply. False comes solely from a
// file name that failed CheckFile, and then no preference has been stored.
bool TAddressBookSettingsForm::Apply()
{
    UpdateInterface();
    if (!bApply->isEnabled())
        return true;
    QString name = eAddressBookPersistency->text();
    const bool fileChanged = !SameFileNames(name, AddressBookFileName(SettingsUserPreferences().Persistency()));
    if (fileChanged)
    {
        // Drops a file noted by an earlier attempt, so that only the name now in the field can be
        // loaded.
        FSwitchTo.clear();
        const bool checked = CheckFile(name, false);
        // Written back even if the check failed, so the user sees the name with its added suffix
        // when correcting it.
        eAddressBookPersistency->setText(name);
        if (!checked)
            return false;
    }
    TAddressBookPreferences& user = SettingsUserPreferences();
    // Moved into a local and cleared, so the next Apply does not load the same file again over
    // newer contacts.
    const QString switchTo = FSwitchTo;
    FSwitchTo.clear();
    if (!switchTo.isEmpty())
    {
        // The current contacts go to their own file before the other loads.
        SaveIfModified(user.Persistency());
    }
    // Comes after the save above because it puts the new file name into the very preferences that
    // save goes by. The other way round, the old contacts would go to the file the user wants to
    // load.
    StoreInto(user);
    if (!switchTo.isEmpty())
        SwitchToFile(switchTo);
    // Saved after the switch, so the storage gets the preferences in their final state, with the
    // new file name.
    if (TAbstractStorage* settings = FUserStorage ? FUserStorage() : nullptr)
    {
        user.Save(*settings);
        settings->Flush();
    }
    // Must come before the announcement, which reaches this form as well: OnNotify then finds no
    // difference and leaves the controls alone.
    FShown->Assign(user);
    UpdateInterface();
    UI_Notification(KM_AB_SETTINGS_CHANGED, 0, 0);
    return true;
}

// If Apply fails, the form stays open with what was entered, so the file name can be corrected.
void TAddressBookSettingsForm::bOKClick()
{
    if (Apply())
        close();
}

void TAddressBookSettingsForm::bApplyClick()
{
    if (Apply())
        ActivateForm(this);
}

// Page 1 opens the shown properties and page 2 the sort order. Page 0 selects nothing, so a new
// form keeps the tab restored from the storage. Null when the form could not be made.
TAddressBookSettingsForm* ShowAddressBookSettings(int page)
{
    QV_ASSERT(page >= 0 && page <= 2, SettingsModule);
    TAddressBookSettingsForm* form =
        CreateAppFormGuarded<TAddressBookSettingsForm>(QString::fromLatin1(TAddressBookSettingsForm::FormName));
    if (form == nullptr)
        return nullptr;
    if (page == 1)
        form->PageControl->setCurrentWidget(form->SheetEntryProps);
    else if (page == 2)
        form->PageControl->setCurrentWidget(form->SheetSort);
    ShowAndActivateForm(form, true);
    ActivateForm(form);
    return form;
}
