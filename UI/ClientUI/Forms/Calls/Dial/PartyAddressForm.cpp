/*
 * Lets the user type, pick or recall an address and shows whom it belongs to. Edits start a 300 ms
 * timer; its timeout, the observed notifications and the keypad plus all lead to IdentifyParty,
 * which looks the address up and refreshes the name, the number menu and the presence picture. The
 * party and presence fields hold the outcome of the latest lookup. The constructor only prepares
 * the controls; the initial address is applied when the dialog is first shown.
 */
#include "PartyAddressForm.h"

#include "DialCenter.h"

#include "AppNotifications.h"
#include "ClientPresenceCommon.h"
#include "HyperStaticText.h"
#include "INeighbourAddressBook.h"
#include "MRUList.h"
#include "NotificationCenter.h"
#include "QVUserGraphicRes.h"
#include "PlainToolTip.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace
{
// Tells a keypad key from the same character on the main keyboard, which is typed as usual.
bool IsKeypad(const QKeyEvent& key, Qt::Key code)
{
    return (key.modifiers() & Qt::KeypadModifier) != 0 && key.key() == code;
}

// Constructor and destructor both walk this list, so an id added here is observed and released
// alike.
constexpr uint32_t PartyNotifications[] = {KM_ADDRESS_BOOK_CHANGED, KM_CLIENT_PRESENCE_ARRIVED,
                                           KM_USER_PREFERENCES_CHANGED};
} // namespace

TPartyAddressForm::TPartyAddressForm(const QString& caption, const QString& initialAddress, QWidget* owner)
    : QDialog(owner), FInitialAddress(initialAddress)
{
    setWindowTitle(caption);
    PresencePaintBox = new QLabel(this);
    PresencePaintBox->setObjectName(QStringLiteral("PresencePaintBox"));
    PresencePaintBox->setFixedSize(22, 22);
    PresencePaintBox->setAlignment(Qt::AlignCenter);
    LabelUserName = new THyperStaticText(QStringLiteral("..."), this);
    LabelUserName->setObjectName(QStringLiteral("LabelUserName"));
    // Three dots without a hot link mean that no name is known; IdentifyParty returns to this
    // look.
    LabelUserName->SetHotLink(false);
    UserContactsPopup = new QMenu(this);
    UserContactsPopup->setObjectName(QStringLiteral("UserContactsPopup"));
    bContactLookup = new QPushButton(tr("Address book"), this);
    bContactLookup->setObjectName(QStringLiteral("bContactLookup"));
    bContactLookup->setToolTip(tr("Select contact (Alt+Space)"));
    // Without a user lookup there is nothing to pick from.
    bContactLookup->setEnabled(AddressBookServices().CanPickAddressFromUserLookup());
    cbAddress = new QComboBox(this);
    cbAddress->setObjectName(QStringLiteral("cbAddress"));
    cbAddress->setEditable(true);
    cbAddress->setInsertPolicy(QComboBox::NoInsert);
    cbAddress->setMinimumWidth(180);
    bCall = new QPushButton(caption, this);
    bCall->setObjectName(QStringLiteral("bCall"));
    bCall->setDefault(true);
    FExtraRow = new QWidget(this);
    FExtraRow->hide();

    auto* partyRow = new QHBoxLayout;
    partyRow->addWidget(PresencePaintBox);
    partyRow->addWidget(LabelUserName, 1);
    partyRow->addWidget(bContactLookup);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(cbAddress, 1);
    addressRow->addWidget(bCall);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(partyRow);
    layout->addLayout(addressRow);
    layout->addWidget(FExtraRow);
    // Both buttons as wide as the wider one needs.
    const int width = std::max(bCall->sizeHint().width(), bContactLookup->sizeHint().width());
    bCall->setMinimumWidth(width);
    bContactLookup->setMinimumWidth(width);

    FUserLookupTimer.setObjectName(QStringLiteral("UserLookupTimer"));
    FUserLookupTimer.setInterval(300);
    FUserLookupTimer.setSingleShot(true);
    connect(&FUserLookupTimer, &QTimer::timeout, this, &TPartyAddressForm::UserLookupTimerTimer);

    cbAddress->addItems(TDialCenter::Instance().DialHistory().Strings());
    // Filling an empty combo box selects its first entry, so selection and text are cleared again.
    // This happens before the connect below and thus does not start the lookup timer.
    cbAddress->setCurrentIndex(-1);
    cbAddress->setEditText(QString());
    connect(cbAddress, &QComboBox::editTextChanged, this, [this] { AddressChanged(); });
    cbAddress->lineEdit()->installEventFilter(this);
    // The user opens the dialog to type a number: the address box, not the
    // address-book button made before it, takes the keys from the start.
    cbAddress->setFocus();
    // The filter on the line edit serves the keypad keys; this one on the dialog catches Alt+Space
    // when another control has the focus and passes the key up.
    installEventFilter(this);
    connect(bCall, &QPushButton::clicked, this, [this] { accept(); });
    connect(bContactLookup, &QPushButton::clicked, this, [this] { UserLookup(); });
    // A party can be known without any numbers to offer; the click then does nothing.
    LabelUserName->OnClick = [this](QObject*) {
        if (FHasParty && !UserContactsPopup->isEmpty())
            UserContactsPopup->popup(LabelUserName->mapToGlobal(QPoint(0, LabelUserName->height())));
    };
    TNotificationCenter& centre = TNotificationCenter::Create<TNotificationCenter>();
    for (uint32_t id : PartyNotifications)
        centre.AddObserver(id, NotificationHandler<&TPartyAddressForm::OnNotify>(this));
    UpdateControls();
}

TPartyAddressForm::~TPartyAddressForm()
{
    // The handlers point to this object, so they must be gone before it is; each is removed with
    // the same id and method it was added with.
    TNotificationCenter& centre = TNotificationCenter::Create<TNotificationCenter>();
    for (uint32_t id : PartyNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TPartyAddressForm::OnNotify>(this));
}

void TPartyAddressForm::OnNotify(uint32_t, intptr_t, void*)
{
    IdentifyParty();
}

void TPartyAddressForm::PlaceAt(const QPoint& screenPoint)
{
    // The size has to be settled before it is read below for the placing.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(screenPoint);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = frameGeometry().size();
    // Keeps the right and bottom edges on the screen: on an area 1920 wide starting at 0, a dialog
    // 300 wide asked for at 1800 goes to min(1800, 1620) = 1620.
    const int left = std::min(screenPoint.x(), area.x() + area.width() - size.width());
    const int top = std::min(screenPoint.y(), area.y() + area.height() - size.height());
    move(left, top);
}

QString TPartyAddressForm::Address() const
{
    return cbAddress->currentText();
}

void TPartyAddressForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TPartyAddressForm::FormActivate()
{
    // A show event comes each time the dialog is shown; the flag keeps a later one from
    // overwriting what the user has typed.
    if (FActivated)
        return;
    FActivated = true;
    if (FInitialAddress.isEmpty())
    {
        if (ProposesNewestEntry() && cbAddress->count() > 0)
        {
            cbAddress->setCurrentIndex(0);
            // Selected as a whole, so the first character typed replaces the proposal.
            cbAddress->lineEdit()->selectAll();
        }
    }
    else
    {
        // An address that is in the history, matched exactly and with its case, is chosen as that
        // entry. Another one becomes free text with the cursor behind it, ready to be continued.
        const int index = cbAddress->findText(FInitialAddress);
        if (index >= 0)
            cbAddress->setCurrentIndex(index);
        else
        {
            cbAddress->setEditText(FInitialAddress);
            cbAddress->lineEdit()->setCursorPosition(static_cast<int>(FInitialAddress.size()));
        }
    }
    UpdateControls();
    // Names the party at once instead of waiting for the timer.
    IdentifyParty();
}

void TPartyAddressForm::UpdateControls()
{
    bCall->setEnabled(!Address().isEmpty());
}

void TPartyAddressForm::AddressChanged()
{
    UpdateControls();
    EnableLookupTimer();
}

// Enabling a running timer must not restart it: while the user keeps
// typing the party is identified every 300 ms, not only after a pause.
void TPartyAddressForm::EnableLookupTimer()
{
    if (!FUserLookupTimer.isActive())
        FUserLookupTimer.start();
}

void TPartyAddressForm::UserLookupTimerTimer()
{
    FUserLookupTimer.stop();
    IdentifyParty();
}

void TPartyAddressForm::IdentifyParty()
{
    IAddressBookServices& book = AddressBookServices();
    // Reset first: if the book cannot be locked, or the address is empty or unknown, the dialog
    // falls back to showing no party.
    FHasParty = false;
    FParty = TQVEntity();
    QString name;
    QStringList numbers;
    if (book.LockAddressBook())
    {
        TQVEntity entity;
        if (!Address().isEmpty() && book.FindDirectoryEntryByNumber(Address(), entity))
        {
            FParty = entity;
            FHasParty = true;
        }
        // The entry is used only while the book is locked; name and numbers are copied out for the
        // work after the unlock. An entity without an entry leaves the name empty, yet it still
        // counts as a party and may show presence.
        const IAddressBookEntry* entry = nullptr;
        if (FHasParty && book.FindEntryByEntity(FParty, entry) && entry != nullptr)
        {
            name = entry->GetDisplayName();
            numbers = book.GetEntryCallList(*entry);
        }
        book.UnlockAddressBook();
    }
    // The two flags give ShowPresence three cases: no presence, presence that may be seen, and
    // presence that is withheld. FPresence is read only in the second. Operator or agent mode
    // takes the unchecked query.
    FHasPresence = FHasParty && EntityHasPresence(FParty);
    FPresenceAllowed = FHasPresence && (DialCenterEnvironment().OperatorOrAgentMode() ? GetEntityPresenceUnchecked(FParty, FPresence)
                                                             : GetEntityPresence(FParty, FPresence));
    ShowPresence();
    // The actions belong to the menu, so clearing it also deletes those of the previous party.
    UserContactsPopup->clear();
    if (!name.isEmpty())
    {
        LabelUserName->setText(PartyText(name));
        LabelUserName->SetHotLink(true);
        LabelUserName->setCursor(Qt::PointingHandCursor);
        for (const QString& item : numbers)
            UserContactsPopup->addAction(item, this, [this, item] {
                // The item is captured by value because the list is gone by the time of the click.
                // Setting the text runs AddressChanged, so the chosen number is looked up in its
                // turn.
                cbAddress->setEditText(AddressBookServices().ExtractCallListNumber(item));
            });
    }
    else
    {
        LabelUserName->setText(QStringLiteral("..."));
        LabelUserName->SetHotLink(false);
        LabelUserName->unsetCursor();
    }
    UpdateControls();
}

void TPartyAddressForm::ShowPresence()
{
    QPixmap picture(PresencePaintBox->size());
    // Starting from a transparent picture wipes the previous party's image when there is no
    // presence to draw.
    picture.fill(Qt::transparent);
    QString hint;
    if (FHasPresence)
    {
        QPainter painter(&picture);
        const QRect rect(QPoint(0, 0), picture.size());
        if (FPresenceAllowed)
        {
            DrawPresenceImage(&painter, rect, static_cast<int>(FPresence.UserPresence), true);
            hint = ClientPresenceToDisplayStr(FPresence.UserPresence);
        }
        else
        {
            DrawPresenceUnknownImage(&painter, rect);
            hint = tr("Not allowed to view presence");
        }
    }
    PresencePaintBox->setPixmap(picture);
    PresencePaintBox->setToolTip(PlainToolTip(hint));
}

void TPartyAddressForm::UserLookup()
{
    QString address = Address();
    // The current text goes in as the starting value and is replaced only if the user picked
    // something.
    if (AddressBookServices().PickAddressFromUserLookup(address))
        cbAddress->setEditText(address);
}

bool TPartyAddressForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.key() == Qt::Key_Space && (key.modifiers() & Qt::AltModifier) != 0)
    {
        if (bContactLookup->isEnabled())
            UserLookup();
        // Swallowed even when the button is disabled, so the key never reaches the address box.
        return true;
    }
    // The filter also sees the dialog's own key events; the keypad rules below concern only the
    // address box.
    if (watched != cbAddress->lineEdit())
        return QDialog::eventFilter(watched, event);
    QLineEdit* edit = cbAddress->lineEdit();
    if (IsKeypad(key, Qt::Key_Plus))
    {
        // At the start, or with the whole text selected, "+" is an
        // international prefix; elsewhere it asks for the party now.
        const bool allSelected = edit->hasSelectedText() && edit->selectionStart() == 0 &&
                                 edit->selectedText().size() == edit->text().size();
        const bool atStart = !edit->hasSelectedText() && edit->cursorPosition() == 0;
        // Returning false lets the line edit insert the character, so "+49" can be typed into an
        // empty box or over a selected proposal. With "030" and the cursor at its end, the plus is
        // swallowed and the lookup runs without waiting for the timer.
        if (atStart || allSelected)
            return false;
        IdentifyParty();
        return true;
    }
    // Depending on the keyboard layout the keypad's decimal key arrives as a period or a comma, so
    // both are handled alike. The handler's result decides whether the key still reaches the edit.
    if (IsKeypad(key, Qt::Key_Period) || IsKeypad(key, Qt::Key_Comma))
        return OnDecimalKey();
    if (IsKeypad(key, Qt::Key_Slash))
        return KeypadSlash();
    return QDialog::eventFilter(watched, event);
}
