/*
 * Builds and runs a window with a read-only transcript above an input box, for either a chat or an
 * IM. The creation functions at the end construct the window, which places itself at once, and
 * only then fill in key, parties, input limit and sender. Typed text goes from btnSendClick to the
 * FSender callback and enters the transcript through AddMessage once the callback accepts it;
 * received text ends in the same AddMessage. FKey links the window to its popups and sound
 * condition, which are withdrawn when it is activated or closed. FActive decides whether closing
 * hides the window or destroys it.
 */
#include "ChatForm.h"

#include "SessionBase.h"

#include "AssertionFailed.h"
#include "QVUserColorScheme.h"
#include "SettingsContainer.h"
#include "UserNotification.h"
#include "WindowKey.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr const char* Module = "Chatter";
// Shared by both kinds of window; PlacementName picks the entry under it, so chats and IMs
// remember separate positions.
const QString PlacementKey = QStringLiteral("ChatView");

// Gives the form and the free functions below one translation context, "Chatter". Translations are
// looked up by that name, so renaming it would detach them.
struct TTexts
{
    Q_DECLARE_TR_FUNCTIONS(Chatter)
};

// Paragraph measures are given in twips (1/1440 inch) at the screen's
// logical resolution.
qreal Twips(const QWidget* widget, int twips)
{
    // At 96 dpi, 200 twips become 200 * 96 / 1440 = 13.3 pixels; the fraction is kept, as the text
    // layout takes real numbers.
    return twips * widget->logicalDpiX() / 1440.0;
}

// The pair "\r\n" has to come first in the pattern, or each such break would count twice and leave
// an empty line between. Empty text gives one empty line, not an empty list.
QStringList SplitLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return text.split(breaks);
}
} // namespace

// FKind is set before the body runs because RestorePlacement needs it to choose the stored entry.
// That call comes last, since it also colours both text boxes, which must exist by then. FKey and
// FParties are still empty throughout.
TChatForm::TChatForm(TIMChat& engine, uint8_t kind) : QWidget(nullptr, Qt::Window), FEngine(engine), FKind(kind)
{
    // The rest of the class tests only for ckChat and treats anything else as an IM, so another
    // kind has to be caught here.
    if (kind != ckChat && kind != ckIM)
        RaiseAssertionFailed(Module, __LINE__);
    setObjectName(QStringLiteral("ChatForm"));
    resize(339, 312);
    setMinimumHeight(120);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FMainPanel = new QFrame(this);
    FMainPanel->setObjectName(QStringLiteral("MainPanel"));
    FMainPanel->setFrameShape(QFrame::StyledPanel);
    FMainPanel->setFrameShadow(QFrame::Sunken);
    layout->addWidget(FMainPanel);
    auto* panelLayout = new QVBoxLayout(FMainPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    FSplitter = new QSplitter(Qt::Vertical, FMainPanel);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FSplitter->setHandleWidth(3);
    FSplitter->setChildrenCollapsible(false);
    panelLayout->addWidget(FSplitter);

    FTerminalText = new QTextEdit(FSplitter);
    FTerminalText->setObjectName(QStringLiteral("TerminalText"));
    FTerminalText->setReadOnly(true);
    FTerminalText->setFrameShape(QFrame::NoFrame);
    FTerminalText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FTerminalText->setMinimumHeight(50);
    FSplitter->addWidget(FTerminalText);

    FInputLinesPanel = new QWidget(FSplitter);
    FInputLinesPanel->setObjectName(QStringLiteral("InputLinesPanel"));
    FInputLinesPanel->setMinimumHeight(50);
    auto* inputLayout = new QHBoxLayout(FInputLinesPanel);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    // Plain text only: whatever is pasted arrives without its formatting.
    FInputLines = new QPlainTextEdit(FInputLinesPanel);
    FInputLines->setObjectName(QStringLiteral("InputLines"));
    FInputLines->setFrameShape(QFrame::NoFrame);
    FInputLines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The filter sees key presses before the editor does, which is what lets Return send instead
    // of breaking the line.
    FInputLines->installEventFilter(this);
    inputLayout->addWidget(FInputLines, 1);
    auto* sendPanel = new QWidget(FInputLinesPanel);
    sendPanel->setObjectName(QStringLiteral("SendButtonPanel"));
    sendPanel->setFixedWidth(48);
    auto* sendLayout = new QVBoxLayout(sendPanel);
    sendLayout->setContentsMargins(3, 3, 3, 3);
    FSendButton = new QPushButton(TTexts::tr("&Send"), sendPanel);
    FSendButton->setObjectName(QStringLiteral("btnSend"));
    FSendButton->setMinimumSize(42, 42);
    FSendButton->setEnabled(false);
    sendLayout->addWidget(FSendButton);
    sendLayout->addStretch();
    inputLayout->addWidget(sendPanel);
    FSplitter->addWidget(FInputLinesPanel);
    // Only the transcript has a stretch factor, so extra height goes to it when the window grows.
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setSizes({250, 51});

    connect(FSendButton, &QPushButton::clicked, this, &TChatForm::btnSendClick);
    connect(FInputLines, &QPlainTextEdit::textChanged, this, &TChatForm::InputLinesChange);
    setFocusProxy(FInputLines);

    RestorePlacement();
}

// The engine is held by reference and called here, so it must outlive every window made with it.
TChatForm::~TChatForm()
{
    FEngine.UnregisterWindow(this);
}

QString TChatForm::PlacementName() const
{
    return FKind == ckChat ? QStringLiteral("Placement") : QStringLiteral("IMPlacement");
}

void TChatForm::RestorePlacement()
{
    if (TAbstractStorage* storage = IMChatEnvironment().UserStorage())
        storage->ReadKeyPlacement(PlacementKey, PlacementName(), this);
    // A copy of an open window's placement moves off it by one caption
    // height per clash, as far as the work area leaves room.
    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect work = shown != nullptr ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
    // A window not yet shown may have no frame, which makes this difference zero. The style's
    // title bar height then stands in, and the lower bound of 1 keeps the loop below moving.
    int step = frameGeometry().height() - geometry().height();
    if (step <= 0)
        step = std::max(1, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    // Each pass moves the window by at least one pixel or leaves the loop, so it ends even when
    // every position is taken. With a step of 24, 10 pixels free on the right and 200 below, the
    // window moves 10 right and 24 down. Negative room counts as zero, so it is never pulled back.
    while (FEngine.PlacementTaken(this))
    {
        FCascaded = true;
        const int roomRight = work.x() + work.width() - (x() + width());
        const int roomBelow = work.y() + work.height() - (y() + height());
        if (roomRight <= 0 && roomBelow <= 0)
            break;
        move(x() + std::max(0, std::min(step, roomRight)), y() + std::max(0, std::min(step, roomBelow)));
    }
    // Remembered so that SavePlacement can tell whether the copy has been moved or resized since.
    if (FCascaded)
        FCascadedRect = QRect(pos(), size());
    ApplyAppearance();
}

void TChatForm::SavePlacement()
{
    // A cascaded copy left where it was put keeps the stored placement.
    if (FCascaded && QRect(pos(), size()) == FCascadedRect)
        return;
    if (TAbstractStorage* storage = IMChatEnvironment().UserStorage())
        storage->WriteKeyPlacement(PlacementKey, PlacementName(), this);
}

// Each colour falls back to a fixed one while the scheme's is invalid. Running this again
// recolours the boxes, but paragraphs already in the transcript keep the text colours they were
// inserted with.
void TChatForm::ApplyAppearance()
{
    QPalette input = FInputLines->palette();
    input.setColor(QPalette::Base, ChatInputColor.isValid() ? ChatInputColor : QColor(Qt::white));
    input.setColor(QPalette::Text, ChatInputTextColor.isValid() ? ChatInputTextColor : QColor(Qt::black));
    FInputLines->setPalette(input);
    QPalette transcript = FTerminalText->palette();
    // Cream until the scheme gives a colour.
    transcript.setColor(QPalette::Base, ChatHistoryColor.isValid() ? ChatHistoryColor : QColor(0xFF, 0xFB, 0xF0));
    FTerminalText->setPalette(transcript);
    FTerminalText->setFont(FInputLines->font());
}

// Starts from a blank window: the earlier transcript, its line list and any unsent input are all
// dropped. The document and FTranscriptLines are cleared together so that they describe the same
// conversation.
void TChatForm::AttachSession(TSender sender)
{
    FActive = true;
    FSender = std::move(sender);
    FTerminalText->clear();
    FTranscriptLines.clear();
    FInputLines->clear();
    FInputLinesPanel->show();
    // Handle 1 is the one between the two panes; QSplitter keeps handle 0 hidden.
    FSplitter->handle(1)->show();
    UpdateSendButton();
}

// The transcript stays readable while the input goes away. Dropping the sender releases whatever
// it captured, and with FActive false the next close destroys the window.
void TChatForm::DetachSession()
{
    FActive = false;
    FSender = nullptr;
    FSplitter->handle(1)->hide();
    FInputLinesPanel->hide();
}

// A minimized window needs showNormal, as show alone would leave it minimized. The focus step is
// skipped after DetachSession, when the input is hidden.
void TChatForm::ShowAndFocus()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (FInputLines->isVisible() && FInputLines->isEnabled())
        FInputLines->setFocus();
}

// Writes through a cursor of its own at the end of the document, so where the user has clicked
// does not matter. The bold flag counts for headers only; body lines are always of normal weight.
void TChatForm::InsertParagraphs(const QStringList& lines, bool header, bool bold)
{
    QTextDocument* document = FTerminalText->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);

    QTextBlockFormat paragraph;
    QTextCharFormat characters;
    if (header)
    {
        // Start indent 100, offset 100, 80 before; single spacing.
        paragraph.setLeftMargin(Twips(this, 200));
        // The negative indent makes a hanging header: its first line starts at 200 - 100 = 100
        // twips and wrapped lines at 200.
        paragraph.setTextIndent(-Twips(this, 100));
        paragraph.setTopMargin(Twips(this, 80));
        characters.setForeground(ChatNameColor.isValid() ? ChatNameColor : QColor(Qt::darkBlue));
        characters.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    }
    else
    {
        // Start indent 320, right indent 100, no offset, nothing around.
        paragraph.setLeftMargin(Twips(this, 320));
        paragraph.setRightMargin(Twips(this, 100));
        characters.setForeground(ChatTextColor.isValid() ? ChatTextColor : QColor(Qt::black));
        characters.setFontWeight(QFont::Normal);
    }
    for (const QString& line : lines)
    {
        // The first paragraph of an empty transcript is the one the
        // document starts with.
        if (document->isEmpty() && document->blockCount() == 1)
            cursor.setBlockFormat(paragraph);
        else
            cursor.insertBlock(paragraph);
        cursor.setCharFormat(characters);
        // Inserted as text: braces, backslashes and the like show as typed.
        cursor.insertText(line, characters);
        FTranscriptLines << line;
    }
}

// Selecting from the start of the first block to the start of the next includes the paragraph
// break, so each pass removes one whole block. The last block is never removed, so a single
// paragraph longer than the limit stays and the loop still ends.
void TChatForm::DropOldestParagraphs()
{
    QTextDocument* document = FTerminalText->document();
    while (document->characterCount() > TranscriptLimit && document->blockCount() > 1)
    {
        QTextCursor cursor(document->firstBlock());
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

// Adds one header paragraph and one paragraph per line of text, trims the top, then scrolls to the
// end; trimming comes first so that the scroll position is final. Returns the text with every
// break turned into "\r\n": "a\nb" comes back as "a\r\nb". Callers pass bold for received messages
// and not for the user's own.
QString TChatForm::AddMessage(const QString& name, const QString& text, bool bold, TDateTime time)
{
    const TIMChatPreferences& preferences = IMChatEnvironment().Preferences();
    const TIMChatRecord& record = FKind == ckChat ? preferences.Chat : preferences.IM;
    const QString header = FormatPopupText(TTexts::tr("%s%s says:"),
                                           {SaysPrefix(record, preferences.LongDateFmt, time), name});
    const QStringList lines = SplitLines(text);
    InsertParagraphs({header}, true, bold);
    InsertParagraphs(lines, false, false);
    DropOldestParagraphs();
    FTerminalText->moveCursor(QTextCursor::End);
    FTerminalText->ensureCursorVisible();
    UpdateSendButton();
    return lines.join(QStringLiteral("\r\n"));
}

void TChatForm::AddIncomingMessage(const QString& name, const QString& text, TDateTime time)
{
    AddMessage(name, text, true, time);
    NotifyIncoming();
}

// The name is that of the first party with this address, or the address's display form for someone
// outside the list. Unlike AddIncomingMessage, this does not call NotifyIncoming, so announcing
// the message is left to the caller.
QString TChatForm::AddIMFromAddress(const TLogAddr& address, const QString& text, TDateTime time)
{
    QString name = LogAddrDisplay(address);
    for (const TIMChatPartyAddress& party : FParties)
        if (SameLogAddress(party.Address, address))
        {
            name = party.Name;
            break;
        }
    return AddMessage(name, text, true, time);
}

void TChatForm::NotifyIncoming()
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    const TIMChatPreferences& preferences = environment.Preferences();
    const TIMChatRecord& record = FKind == ckChat ? preferences.Chat : preferences.IM;
    if (!isVisible())
    {
        // Set only around show: the window appears without taking the keyboard from what the user
        // is doing, and a later ShowAndFocus can still activate it.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    // Raises the window without activating it, so the alert and popup below still apply when the
    // user is working elsewhere.
    if (record.BringToFront)
    {
        if (isMinimized())
            showNormal();
        raise();
    }
    if (!isActiveWindow())
        QApplication::alert(this);
    if (record.PopupNotify && !isActiveWindow())
        environment.ShowPopup(FKey, FormatPopupText(TTexts::tr("Incoming message from %s"), {GetTitle()}),
                              PopupSoundNone, 0, FKind);
    // Added under the same kind and key that changeEvent and closeEvent pass to remove it; a
    // change to one must be made in all three.
    environment.AddSoundCondition(FKind, FKey);
}

// A group title wins over the parties. Without one, the names are joined, as in "Ann, Bob".
QString TChatForm::GetTitle() const
{
    if (!FGroupTitle.isEmpty())
        return FGroupTitle;
    QStringList names;
    for (const TIMChatPartyAddress& party : FParties)
        names << party.Name;
    return names.join(QStringLiteral(", "));
}

// Only a window with exactly one party stands for an entity; a group, or a window with no parties,
// gives NullEntity.
TQVEntity TChatForm::GetPartyEntity() const
{
    return FParties.size() == 1 ? FParties.front().Entity : NullEntity();
}

bool TChatForm::HasPartyAddress(const TLogAddr& address) const
{
    return std::any_of(FParties.begin(), FParties.end(),
                       [&](const TIMChatPartyAddress& party) { return SameLogAddress(party.Address, address); });
}

bool TChatForm::IsSingleParty(const TLogAddr& address) const
{
    return FParties.size() == 1 && SameLogAddress(FParties.front().Address, address);
}

bool TChatForm::IsSinglePartyEntity(const TQVEntity& entity) const
{
    return FParties.size() == 1 && SameEntity(FParties.front().Entity, entity);
}

bool TChatForm::HasPartyEntity(const TQVEntity& entity) const
{
    return std::any_of(FParties.begin(), FParties.end(),
                       [&](const TIMChatPartyAddress& party) { return SameEntity(party.Entity, entity); });
}

// The order of the parties does not matter: A and B match a window holding B and A. Only addresses
// are compared, not names or entities.
bool TChatForm::HasSameParties(const TIMChatPartyAddressDynArray& parties) const
{
    if (parties.size() != FParties.size())
        return false;
    return std::all_of(parties.begin(), parties.end(),
                       [&](const TIMChatPartyAddress& party) { return HasPartyAddress(party.Address); });
}

void TChatForm::PopupFailure(const QString& text)
{
    IMChatEnvironment().ShowPopup(FKey, text, PopupSoundFailure, 0, FKind);
}

void TChatForm::btnSendClick()
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    if (!environment.IsConnected())
    {
        // The input keeps its text for a later try.
        PopupFailure(TTexts::tr("It is impossible to send message due to connection lost"));
        return;
    }
    // From here on the input is cleared whatever FSender answers. The text joins the transcript
    // only after FSender returned true, so the user does not see a refused message as sent.
    const QString text = FInputLines->toPlainText();
    if (FSender)
    {
        if (FSender(text))
            AddMessage(environment.OwnDisplayName(), text, false, environment.Now());
        else
            PopupFailure(TTexts::tr("Unable to send a message"));
    }
    FInputLines->clear();
    FInputLines->setFocus();
    UpdateSendButton();
}

// The button's state is also what eventFilter asks before sending from the keyboard, so it has to
// follow each change of the input. A lone line break already counts as content.
void TChatForm::UpdateSendButton()
{
    FSendButton->setEnabled(!FInputLines->document()->isEmpty());
}

void TChatForm::InputLinesChange()
{
    const QString text = FInputLines->toPlainText();
    if (text.size() > FInputLimit)
    {
        // Typed or pasted beyond the limit: the rest is cut off.
        const QSignalBlocker blocker(FInputLines);
        // Signals are blocked because setPlainText would otherwise emit textChanged and enter this
        // slot again. It also puts the cursor at the start, hence the move to the end. With a
        // limit of 5, "abcdefg" becomes "abcde".
        FInputLines->setPlainText(text.left(FInputLimit));
        FInputLines->moveCursor(QTextCursor::End);
    }
    UpdateSendButton();
}

void TChatForm::BuildCaption()
{
    const QString format = FKind == ckChat ? TTexts::tr("Chat with %s") : TTexts::tr("IM with %s");
    setWindowTitle(FormatPopupText(format, {GetTitle()}));
}

// Returning true swallows the key and false lets the editor handle it. The time is noted for every
// key press in the input, before Return is singled out, so ordinary typing updates FLastKeyTime
// too.
bool TChatForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FInputLines || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    FLastKeyTime = IMChatEnvironment().Now();
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    const bool control = (key->modifiers() & Qt::ControlModifier) != 0;
    if (IMChatEnvironment().Preferences().HowToSendText == stkCtrlEnterSends)
    {
        // Return is a line break; Ctrl+Return sends.
        if (!control || !FSendButton->isEnabled())
            return false;
        btnSendClick();
        return true;
    }
    // Return sends; Ctrl+Return is the line break.
    if (control)
        FInputLines->insertPlainText(QStringLiteral("\n"));
    else if (FSendButton->isEnabled())
        btnSendClick();
    // Return on an empty input is swallowed as well, so it neither sends nor leaves a blank line
    // behind.
    return true;
}

void TChatForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // Only a change of activation gets this far. The part after the next check runs when the
    // window gains activation, which is taken as the user having seen the messages.
    UpdateSendButton();
    if (!isActiveWindow())
        return;
    IIMChatEnvironment& environment = IMChatEnvironment();
    // While the whole application is hidden the popup stays up; the sound condition is removed
    // either way.
    if (!(QApplication::applicationState() & Qt::ApplicationHidden))
        environment.ClosePopup(FKey);
    environment.RemoveSoundCondition(FKind, FKey);
}

// The popup and sound condition are withdrawn first, since a closed window may never be activated
// to do it. deleteLater is used because this object is still handling its own event; the
// destructor then unregisters it from the engine.
void TChatForm::closeEvent(QCloseEvent* event)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    environment.ClosePopup(FKey);
    environment.RemoveSoundCondition(FKind, FKey);
    SavePlacement();
    event->accept();
    // A chat still going on only hides its window; any other goes.
    if (!FActive)
        deleteLater();
}

// ---- creation ------------------------------------------------------------------------------

namespace
{
// Runs last in each creation function: the caption is made from the parties or group title, which
// must be filled in by then.
void FinishWindow(TChatForm* window, const QString& key)
{
    SetWindowKey(window, key);
    window->BuildCaption();
}
} // namespace

// The window is returned without being shown and with FActive untouched. If the session cannot be
// found, it still gets one party, with NullEntity and an empty name, so code that expects a single
// party keeps working.
TChatForm* CreateChatWindow(TIMChat& engine, const TGUID& sessionGuid, TChatForm::TSender sender)
{
    auto* window = new TChatForm(engine, ckChat);
    window->FKey = GuidToStr(sessionGuid);
    window->FSessionGuid = sessionGuid;
    window->FSender = std::move(sender);
    window->FInputLimit = TChatForm::ChatInputLimit;
    TIMChatPartyAddress party;
    if (!IMChatEnvironment().FindChatSession(sessionGuid, party.Entity, party.Name))
    {
        party.Entity = NullEntity();
        party.Name.clear();
    }
    window->FParties = {party};
    FinishWindow(window, window->FKey);
    return window;
}

TChatForm* CreateIMWindow(TIMChat& engine, const TLogAddr& address, TChatForm::TSender sender)
{
    auto* window = new TChatForm(engine, ckIM);
    const QString number = LogAddrNumber(address);
    // An address without a number is keyed by its URL instead, so the key does not end up empty
    // just because there is no number.
    window->FKey = number.isEmpty() ? LogAddrUrl(address) : number;
    window->FSender = std::move(sender);
    window->FInputLimit = TChatForm::IMInputLimit;
    TIMChatPartyAddress party;
    party.Name = LogAddrDisplay(address);
    if (party.Name.isEmpty())
        party.Name = TTexts::tr("Unknown user");
    party.Address = address;
    TQVEntity entity = NullEntity();
    // Only a number can be looked up in the directory. The result goes through a local variable,
    // so the party's entity changes only when the lookup succeeds.
    if (!number.isEmpty() && IMChatEnvironment().ResolveAddressToEntity(number, entity))
        party.Entity = entity;
    window->FParties = {party};
    FinishWindow(window, window->FKey);
    return window;
}

TChatForm* CreateGroupIMWindow(TIMChat& engine, const QString& title, const TIMChatPartyAddressDynArray& parties,
                               TChatForm::TSender sender)
{
    auto* window = new TChatForm(engine, ckIM);
    // The key is newly made and not derived from the parties, so a group is found again through
    // HasSameParties or its stored key, not by rebuilding the key. An empty title is allowed, as
    // GetTitle then lists the names.
    window->FKey = NewNotificationKey();
    window->FGroupTitle = title;
    window->FParties = parties;
    window->FSender = std::move(sender);
    window->FInputLimit = TChatForm::IMInputLimit;
    FinishWindow(window, window->FKey);
    return window;
}
