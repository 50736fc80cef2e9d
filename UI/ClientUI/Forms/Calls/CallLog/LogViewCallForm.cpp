/*
 * Shows the call log in a window with a sortable grid and a context menu for dialling, copying and
 * adding to the address book. The grid reads its rows from the log through the mediator, and the
 * form reads them back from the grid as entry pointers. Notifications make it fetch the rows
 * again, retitle the columns or repaint. Column widths are fitted to the contents until the user
 * has widths of their own, which are loaded when the form is built and saved when it closes.
 */
#include "LogViewCallForm.h"

#include "CallLog.h"
#include "LogCall.h"
#include "LogGridMediator.h"

#include "AddressBook.h"
#include "AppNotifications.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "INeighbourAddressBook.h"
#include "INeighbourCalls.h"
#include "INeighbourPreferences.h"
#include "KovrinGridTools.h"
#include "NotificationCenter.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "Tools.h"
#include "WindowOpeningSize.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
const QString LogViewSection = QStringLiteral("LogView");
// Used both to register and to remove the observers, so an id added here is covered at both ends.
// OnNotify sends an id it does not name to a plain repaint.
const uint32_t LogViewNotifications[] = {KM_LOG_CHANGED, KM_USER_PREFERENCES_CHANGED, KM_LANGUAGE_CHANGED};
// The preferences dialog's call log page.
constexpr int LogPreferencesPage = 10;

// One grid column as the constructor creates it. The persistent tag is a fixed name, not
// translated like the caption, so a change of language does not touch it.
struct TLogGridColumnInfo
{
    int Tag;
    const char* PersistentTag;
    bool Sortable;
    bool Resizeable;
};
// The number column cannot be sorted, since its value is the row's place itself. It and the
// picture column keep the fixed widths given in the constructor.
const TLogGridColumnInfo LogGridColumns[] = {
    {lgNum, "Num", false, false},         {lgDirection, "Direction", true, false},
    {lgDate, "Date", true, true},         {lgService, "Service", true, true},
    {lgAddress, "Address", true, true},   {lgNumber, "Number", true, true},
    {lgDuration, "Duration", true, true}, {lgNotes, "Notes", true, true},
};
} // namespace

// The order matters: columns before captions and widths, stored settings before the first fit, and
// rows before the first row can be selected. The form keeps a reference to the log, which must
// therefore outlive it.
TLogViewCallForm::TLogViewCallForm(TLog& log, QWidget* owner)
    : QWidget(owner, Qt::Window), FLog(log), FMediator(std::make_unique<TLogGridMediator>(log))
{
    setObjectName(QString::fromLatin1(FormName));
    // Closing destroys the form, so a pointer to it is good only until then.
    setAttribute(Qt::WA_DeleteOnClose);
    // The opening size, set before LoadSettings so that a stored placement can replace it.
    resize(508, 184);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QFrame(this);
    holder->setObjectName(QStringLiteral("HolderPanel"));
    holder->setFrameShape(QFrame::StyledPanel);
    holder->setFrameShadow(QFrame::Sunken);
    layout->addWidget(holder);
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(1, 1, 1, 1);
    LogGrid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(holder);
    LogGrid->setObjectName(QStringLiteral("LogGrid"));
    LogGrid->setFrameShape(QFrame::NoFrame);
    inner->addWidget(LogGrid);

    const QFontMetrics metrics(font());
    // The taller of a text line and a picture decides, with 6 to spare: text of 15 and a picture
    // of 16 give rows of 22 and a header of 21.
    const int rowHeight = std::max(metrics.height() + metrics.leading() + 6, GetCallLogImageHeight() + 6);
    LogGrid->SetDefaultRowHeight(rowHeight);
    LogGrid->SetHeaderRowHeight(rowHeight - 1);
    for (const TLogGridColumnInfo& info : LogGridColumns)
    {
        auto* column = new TKovrinGridColumn(this);
        column->SetGrid(LogGrid);
        // FindByTag finds the columns by this tag in the rest of the form, without a null check in
        // most places, so each tag from lgNum to lgNotes needs its column here.
        column->SetTag(info.Tag);
        column->SetPersistentTag(QString::fromLatin1(info.PersistentTag));
        column->SetSortable(info.Sortable);
        column->SetResizeable(info.Resizeable);
    }
    // One and a half times the row height: 33 for rows of 22.
    LogGrid->Columns().FindByTag(lgNum)->SetWidth(rowHeight * 3 / 2);
    LogGrid->Columns().FindByTag(lgNum)->HeaderAttributes().SetAlignment(taCenter);
    LogGrid->Columns().FindByTag(lgNum)->DataAttributes().SetAlignment(taCenter);
    LogGrid->Columns().FindByTag(lgDirection)->SetWidth(rowHeight / 2 + GetCallLogImageWidth() * 7 / 4);
    // Captions go in before the columns are fitted. The rows are not there yet; FitUnsizedColumns
    // fits again once they are.
    SetCaptions();
    for (int tag = lgDate; tag <= lgNotes; ++tag)
        LogGrid->Columns().FindByTag(tag)->AutoFitWidth(true, false);
    for (int i = 0; i < LogGrid->Columns().GetCount(); ++i)
    {
        TSelectableCellAttributes& data = LogGrid->Columns().GetItem(i)->DataAttributes();
        // One line per cell, cut with an ellipsis, because the row height above allows for a
        // single line.
        data.SetWordWrap(false);
        data.SetDrawTextStyle(dtEndEllipsis);
    }
    // Copying takes any number of rows, while the call items need exactly one, which SelectedCall
    // checks.
    LogGrid->SetSelectionType(stMultRows);
    LogGrid->SetOptions(LogGrid->Options() | kgFixedVertLine | kgFixedHorzLine | kgDrawFocusRect |
                        kgKeepCurrentVisible | kgColumnsFillClientArea);
    // The form keeps owning the mediator; the destructor takes it away from the grid again.
    LogGrid->SetMediator(FMediator.get());

    LogViewPopup = new QMenu(this);
    LogViewPopup->setObjectName(QStringLiteral("LogViewPopup"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = LogViewPopup->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    miCallBack = item("miCallBack", tr("Call &Back"));
    miCall = item("miCall", tr("Ca&ll"));
    LogViewPopup->addSeparator();
    miCallTo = item("miCallTo", tr("Call &To"));
    miCallToAlternate = item("miCallToAlternate", tr("Call To"));
    // Each carries the numbers of an address-book entry of the party.
    for (QAction* callTo : {miCallTo, miCallToAlternate})
    {
        // The menus are made once and start empty. FillCallToItems fills them for the selected
        // call when the context menu is about to open.
        auto* numbers = new QMenu(LogViewPopup);
        numbers->setObjectName(callTo->objectName() + QStringLiteral("Menu"));
        callTo->setMenu(numbers);
    }
    LogViewPopup->addSeparator();
    miCopy = item("miCopy", tr("&Copy"));
    miCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    miSelectAll = item("miSelectAll", tr("Select &All"));
    miSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    LogViewPopup->addSeparator();
    miAddtoAddressBook = item("miAddtoAddressBook", tr("Add to A&ddress Book"));
    LogViewPopup->addSeparator();
    miPreferences = item("miPreferences", tr("&Preferences..."));
    // Belonging to the form as well as to the menu, the two actions answer their shortcuts while
    // the menu is closed. The shortcut context below limits them to this window and its children.
    addActions({miCopy, miSelectAll});
    for (QAction* action : {miCopy, miSelectAll})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Call Back and Call do the same thing, because NumberText already picks the far side for
    // either direction. Just one of them is visible at a time.
    connect(miCallBack, &QAction::triggered, this, [this] { CallSelected(); });
    connect(miCall, &QAction::triggered, this, [this] { CallSelected(); });
    connect(miCopy, &QAction::triggered, this, [this] { miCopyClick(); });
    connect(miSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
    connect(miAddtoAddressBook, &QAction::triggered, this, [this] {
        if (TLogCall* call = SelectedCall())
            AddressBookServices().AddToAddressBook(call->AddressText(), call->NumberText());
    });
    connect(miPreferences, &QAction::triggered, this,
            [] { PreferencesServices().ShowUserPreferences(LogPreferencesPage); });

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    // Comes before the fit, which must know whether widths and a placement were stored.
    LoadSettings();
    ApplyAppearance();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : LogViewNotifications)
        centre.AddObserver(id, NotificationHandler<&TLogViewCallForm::OnNotify>(this));
    // The rows must be in the grid before the widths are fitted to them and the first one is
    // selected.
    RefreshData();
    FitUnsizedColumns();
    if (LogGrid->GetDataRowCount() > 0)
    {
        LogGrid->SetCurrentDataRow(0);
        LogGrid->SetRowSelected(0, true);
    }
}

TLogViewCallForm::~TLogViewCallForm()
{
    // Removed with the same ids and handler they were added with; one left behind would call into
    // a destroyed form.
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : LogViewNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TLogViewCallForm::OnNotify>(this));
    // The members, the mediator among them, are destroyed before QWidget deletes its children.
    // Without this the grid would outlive its mediator and hold a dangling pointer.
    LogGrid->SetMediator(nullptr);
}

void TLogViewCallForm::SetCaptions()
{
    setWindowTitle(tr("Log"));
    LogGrid->Columns().FindByTag(lgNum)->SetHeaderCaption(tr("#"));
    // The column shows pictures, so its header stays empty.
    LogGrid->Columns().FindByTag(lgDirection)->SetHeaderCaption(QString());
    // Grid tags 2 to 7 double as the row class's column numbers.
    for (int tag = lgDate; tag <= lgNotes; ++tag)
        LogGrid->Columns().FindByTag(tag)->SetHeaderCaption(TLogCall::Title(tag));
}

void TLogViewCallForm::OnNotify(uint32_t id, intptr_t, void*)
{
    switch (id)
    {
    case KM_LOG_CHANGED:
        // New entries can need wider columns, so the fit follows the refresh. It does nothing once
        // the user has widths of their own.
        RefreshData();
        FitUnsizedColumns();
        return;
    case KM_LANGUAGE_CHANGED: SetCaptions(); ApplyAppearance(); return;
    default: ApplyAppearance(); return;
    }
}

void TLogViewCallForm::ApplyAppearance()
{
    // The cells are painted on the viewport, a widget of its own, so it is updated along with the
    // form.
    LogGrid->viewport()->update();
    update();
}

void TLogViewCallForm::RefreshData()
{
    LogGrid->RefreshData();
    LogGrid->viewport()->update();
}

int TLogViewCallForm::GetRowCount() const
{
    return LogGrid->GetDataRowCount();
}

TLogCall* TLogViewCallForm::GetRow(int index) const
{
    // Row objects are TLogEntry pointers kept as void*, so they are cast back to that type first.
    // The result is null when the row is not a call.
    return dynamic_cast<TLogCall*>(static_cast<TLogEntry*>(LogGrid->GetRowObject(index)));
}

bool TLogViewCallForm::IsRowSelected(int index) const
{
    return LogGrid->IsCellSelected(-1, index) || LogGrid->SelectedIndexes().Contains(index);
}

void TLogViewCallForm::SelectAll()
{
    if (LogGrid->GetDataRowCount() > 0)
        LogGrid->SelectAll();
}

// Gives a title line and then one line for each selected row, all ending in CR LF. The columns are
// the row class's eight, so type and notes are copied even though the grid has no type column and
// hides the notes.
QString TLogViewCallForm::CopyText() const
{
    std::vector<void*> selected;
    LogGrid->GetSelectedRowObjects(&selected);
    QStringList titles;
    for (int column = 0; column < TLogCall::Columns; ++column)
        titles << TLogCall::Title(column);
    QString text = titles.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    // The log stays locked while its entries are walked by index, so the count and the entries
    // belong together. Entries are matched by address: with rows C and A selected in a grid sorted
    // otherwise, A is still copied before C if the log has it first.
    FLog.Lock();
    // In the log's order, whatever the grid's.
    for (int i = 0; i < FLog.GetCount(); ++i)
    {
        TLogEntry* entry = FLog.GetEntry(i);
        if (std::find(selected.begin(), selected.end(), entry) != selected.end())
            text += entry->AsText() + QStringLiteral("\r\n");
    }
    FLog.Unlock();
    return text;
}

void TLogViewCallForm::miCopyClick()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(CopyText());
}

TLogCall* TLogViewCallForm::SelectedCall() const
{
    std::vector<void*> selected;
    LogGrid->GetSelectedRowObjects(&selected);
    // With none or several rows selected there is no call to act on, and the callers take null to
    // mean just that.
    if (selected.size() != 1)
        return nullptr;
    return dynamic_cast<TLogCall*>(static_cast<TLogEntry*>(selected.front()));
}

void TLogViewCallForm::CallSelected()
{
    TLogCall* call = SelectedCall();
    if (call == nullptr)
        return;
    const int row = LogGrid->IndexOfRowObject(call);
    // Data rows are converted to grid rows before the cell is looked up. Its rectangle is in the
    // viewport's coordinates, so the corner is mapped to the screen to place the dial dialog at
    // the call's row.
    const QRect cell = LogGrid->CellRect(1, LogGrid->DataRowToGridRow(row));
    CallsServices().ShowDialDialog(1, LogGrid->viewport()->mapToGlobal(cell.topLeft()), call->NumberText());
}

// Sets up the menu for the current selection and connection. It must run before each opening, as
// nothing keeps the items up to date in between.
void TLogViewCallForm::LogViewPopupPopup()
{
    miSelectAll->setEnabled(GetRowCount() > 0);
    const bool connected = TClientConnection::Instance().IsConnected();
    for (QAction* action : {miCallBack, miCall, miCallTo, miCallToAlternate})
        action->setEnabled(connected);
    TLogCall* call = SelectedCall();
    // A call with neither direction shows neither of the two items.
    miCallBack->setVisible(call != nullptr && call->Direction() == LogCallIncoming);
    miCall->setVisible(call != nullptr && call->Direction() == LogCallOutgoing);
    // Hidden first, so that items filled for an earlier call do not stay when this one has no
    // party or no entry.
    miCallTo->setVisible(false);
    miCallToAlternate->setVisible(false);
    // A call with a known party is offered the numbers of its address-book entry instead.
    miAddtoAddressBook->setVisible(call != nullptr && !call->HasParty());
    if (call != nullptr && call->HasParty())
        FillCallToItems(*call);
}

void TLogViewCallForm::FillCallToItems(const TLogCall& call)
{
    IAddressBookServices& book = AddressBookServices();
    // Without the lock the two items stay hidden. From here on each path must reach the unlock at
    // the end, and the entries found are used just in between, so an early return added below
    // would leave the book locked.
    if (!book.LockAddressBook())
        return;
    const IAddressBookEntry* found = nullptr;
    // Null when no entry is found or when it is of another class; either way nothing is shown.
    const auto* entry = book.FindEntryByEntity(call.Party(), found)
                            ? dynamic_cast<const TAddressBookEntry*>(found)
                            : nullptr;
    if (entry != nullptr)
    {
        miCallTo->setText(tr("Call to %s").replace(QLatin1String("%s"), entry->GetDisplayName()));
        // The submenu holds this entry's numbers, so picking one there calls it directly through
        // the calls service.
        CallsServices().FillEntryCallMenu(entry, miCallTo->menu());
        miCallTo->setVisible(true);
        // The entry no longer matches the call: the directory's entry of the
        // names the call was made with may be the one meant.
        const bool differs = entry->GetPropertyText(QStringLiteral("First Name")) != call.FirstName() ||
                             entry->GetPropertyText(QStringLiteral("Last Name")) != call.LastName() ||
                             entry->GetBusinessPhone() != call.NumberText();
        // Without a name in the record there is no search, since two empty names would match the
        // first directory entry that has none. A call recorded as "Anna Berg" whose entry now
        // reads "Anna Holm" is searched for as "Anna Berg".
        const bool named = !call.FirstName().isEmpty() || !call.LastName().isEmpty();
        TGenericAddressBook* directory = differs && named ? DirectoryBook() : nullptr;
        for (int i = 0; directory != nullptr && i < directory->GetEntryCount(); ++i)
        {
            const TAddressBookEntry* other = directory->GetEntry(i);
            if (other->GetPropertyText(QStringLiteral("First Name")) == call.FirstName() &&
                other->GetPropertyText(QStringLiteral("Last Name")) == call.LastName())
            {
                miCallToAlternate->setText(tr("Call to %s").replace(QLatin1String("%s"), other->GetDisplayName()));
                CallsServices().FillEntryCallMenu(other, miCallToAlternate->menu());
                miCallToAlternate->setVisible(true);
                // The first entry with both names wins; there is just one alternate item to fill.
                break;
            }
        }
    }
    book.UnlockAddressBook();
}

void TLogViewCallForm::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once and leaves the menu open, so the items must be right beforehand.
    LogViewPopupPopup();
    LogViewPopup->popup(event->globalPos());
}

void TLogViewCallForm::FormDeactivate()
{
    // Leaving the window counts as having seen the log, so the missed calls are reset then and not
    // on opening.
    CallsServices().ResetMissedCalls();
}

bool TLogViewCallForm::event(QEvent* event)
{
    // The form does its part and still passes the event on, so QWidget's own handling is kept.
    if (event->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return QWidget::event(event);
}

void TLogViewCallForm::LoadSettings()
{
    TClientState& state = TClientState::Instance();
    if (state.Loaded())
    {
        TAbstractStorage& storage = state.UserStorage();
        storage.SetSection(LogViewSection);
        // A non-empty stored text means the placement or the widths are already settled.
        // FitUnsizedColumns then leaves the window or the columns alone.
        FStoredPlacement = !storage.ReadString(QStringLiteral("Placement"), QString()).isEmpty();
        FStoredWidths = !storage.ReadString(QStringLiteral("ColumnWidth"), QString()).isEmpty();
        storage.ReadPlacement(QStringLiteral("Placement"), this);
        RestoreGridColumnsSettings(*LogGrid, storage.ReadString(QStringLiteral("SortColumn"), QString()),
                                   storage.ReadString(QStringLiteral("ColumnsOrder"), QString()),
                                   storage.ReadString(QStringLiteral("ColumnWidth"), QString()),
                                   storage.ReadString(QStringLiteral("InvisibleColumns"), QString()));
    }
    // The notes are read in the editor, not in a column.
    LogGrid->Columns().FindByTag(lgNotes)->SetVisible(false);
}

// Fits the visible date to notes columns to their contents and widens the window to hold them. It
// runs after each change of the log, remembers the widths it set, and stops for good once it finds
// one changed by someone else.
void TLogViewCallForm::FitUnsizedColumns()
{
    if (FStoredWidths)
        return;
    TKovrinGridColumns& columns = LogGrid->Columns();
    // The last column takes what the window leaves, so its width says
    // nothing of the user; another one sized since the last fit is theirs.
    const TKovrinGridColumn* filling = columns.LastResizeableVisible();
    // Empty on the first run, so nothing is compared then. Later, a column fitted to 120 that now
    // has 150 was sized by the user, and all widths are left alone from then on.
    for (const auto& [tag, width] : FFittedWidths)
        if (const TKovrinGridColumn* column = columns.FindByTag(tag);
            column != filling && column->GetWidth() != width)
        {
            FStoredWidths = true;
            return;
        }
    const QFontMetrics metrics(LogGrid->font());
    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    // No column grows beyond a third of the screen's width by fitting: 640 on a screen 1920 wide,
    // or 400 when no screen is known.
    const int most = shown != nullptr ? shown->availableGeometry().width() / 3 : 400;
    // Typical cells: a date and time of two digits each, a long name, an
    // international number and a call of most of an hour.
    const std::map<int, QString> samples = {
        {lgDate, TLogGridMediator::DateCellText(45000.5, 45001.5)},
        {lgAddress, QStringLiteral("Alexandra Montgomery")},
        {lgNumber, QStringLiteral("+49 301 2345 6789")},
        {lgDuration, LogDurationText(3599)},
    };
    int total = 0;
    for (int i = 0; i < columns.GetCount(); ++i)
    {
        TKovrinGridColumn* column = columns.GetItem(i);
        if (!column->Visible())
            continue;
        const int tag = column->Tag();
        if (tag >= lgDate && tag <= lgNotes)
        {
            // Neither the present width nor the last fitted one is undercut, so columns do not
            // shrink when entries change. A column not fitted before counts as 0 here.
            const int before = std::max(column->GetWidth(), FFittedWidths[tag]);
            column->AutoFitWidth(true, true);
            int fitted = std::max(before, column->GetWidth());
            if (const auto sample = samples.find(tag); sample != samples.end())
            {
                const TCellMargins& margins = column->DataAttributes().TextMargins();
                fitted = std::max(fitted, metrics.horizontalAdvance(sample->second) + margins.Left() + margins.Right());
            }
            // The limit holds back growth but does not narrow a column already wider: with a limit
            // of 640, a fit of 900 ends at 640 from a width of 100, but at 700 from a width of
            // 700.
            fitted = std::min(fitted, std::max(most, before));
            column->SetWidth(fitted);
            // Kept for the comparison at the start of the next run, so it must be the width
            // actually set.
            FFittedWidths[tag] = fitted;
        }
        // Adds up the number and picture columns too, each with its grid line, since the window
        // has to hold them all.
        total += column->GetWidth() + LogGrid->GridLineWidth();
    }
    // The columns may still have been fitted, but a window with a stored placement keeps its size.
    if (FStoredPlacement)
        return;
    // The holder's frame and margin, the grid's frame and a vertical
    // scroll bar beside the columns.
    const auto* holder = findChild<QFrame*>(QStringLiteral("HolderPanel"));
    // The 1 is the margin of the holder's layout set in the constructor. With a holder frame of 1,
    // no grid frame and a scroll bar of 17 this is 2 * 2 + 17 = 21.
    const int chrome = 2 * ((holder != nullptr ? holder->frameWidth() : 0) + 1 + LogGrid->frameWidth()) +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    WidenWithinScreen(*this, total + chrome);
}

void TLogViewCallForm::SaveSettings()
{
    TClientState& state = TClientState::Instance();
    // Nothing is written before the client state is loaded, as LoadSettings reads nothing then
    // either.
    if (!state.Loaded())
        return;
    TAbstractStorage& storage = state.UserStorage();
    storage.SetSection(LogViewSection);
    const TGridColumnsSettings settings = SaveGridColumnsSettings(*LogGrid);
    // The section and the keys must stay the same as in LoadSettings. Writing widths and placement
    // is also what ends the automatic fitting for later windows, once these texts are not empty.
    storage.WriteString(QStringLiteral("SortColumn"), settings.SortColumns);
    storage.WriteString(QStringLiteral("ColumnsOrder"), settings.ColumnsOrder);
    storage.WriteString(QStringLiteral("ColumnWidth"), settings.ColumnWidths);
    storage.WriteString(QStringLiteral("InvisibleColumns"), settings.InvisibleColumns);
    storage.WritePlacement(QStringLiteral("Placement"), this);
}

void TLogViewCallForm::closeEvent(QCloseEvent* event)
{
    // Saved while the grid and its columns still exist; the form is deleted after the close.
    SaveSettings();
    QWidget::closeEvent(event);
}

TLogViewCallForm* ShowCallLog(TLog& log)
{
    // The form can be null, and then nothing is shown and the caller gets null. Otherwise the
    // pointer returned is good until the window closes and deletes itself.
    TLogViewCallForm* form = CreateAppFormGuarded<TLogViewCallForm>(
        QString::fromLatin1(TLogViewCallForm::FormName), [&log](QWidget* owner) { return new TLogViewCallForm(log, owner); });
    if (form != nullptr)
        ShowAndActivateForm(form, true);
    return form;
}
