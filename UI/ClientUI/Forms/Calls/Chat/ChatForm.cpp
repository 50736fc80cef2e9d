/*
 * Runs the window of a chat or instant-message talk: a transcript above an input box, which can
 * also sit as a tab in another window of its kind. A creation function sets key, parties, sender
 * and limit, then FinishWindow sets icon and caption. Typed text goes through btnSendClick and the
 * sender to AddMessage; incoming text goes to AddMessage as well, and AddIncomingMessage then
 * alerts the user. FHost decides much of the rest: while it is set, the host shows this window,
 * carries its tab and flashes it. UpdateDockLayout keeps docking one level deep.
 */
#include "ChatForm.h"

#include "ChatDockPages.h"
#include "ChatNotifyCommands.h"
#include "SessionBase.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "NotificationCenter.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "UserNotification.h"
#include "WindowKey.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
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
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr const char* ChatFormModule = "Chatter";
const QString PlacementKey = QStringLiteral("ChatView");

// Lets the free functions and the form look up their texts in one translation context, "Chatter",
// instead of the one named after the form class.
struct TChatFormTexts
{
    Q_DECLARE_TR_FUNCTIONS(Chatter)
};

// Paragraph measures are given in twips (1/1440 inch) at the screen's
// logical resolution.
qreal Twips(const QWidget* widget, int twips)
{
    // At 96 dpi, 100 twips are 100 * 96 / 1440, about 6.7 pixels. The result stays fractional, so
    // small measures are not rounded here.
    return twips * widget->logicalDpiX() / 1440.0;
}

QStringList SplitLines(const QString& text)
{
    // The pair stands first in the pattern, so "\r\n" is one break and not two. Empty pieces are
    // kept: "a\r\n\r\nb" gives "a", "" and "b", and an empty text gives one empty line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return text.split(breaks);
}

// The messages that reach every window.
constexpr uint32_t ChatFormNotifications[] = {KM_CLIENT_PRESENCE_ARRIVED, KM_CONNECTION_LOST, KM_CONNECTION_RESTORED,
                                             KM_USER_PREFERENCES_CHANGED, KM_LANGUAGE_CHANGED};

// Addresses of the web, file transfer and mail: the far party's text may
// name nothing else that the desktop would run or open (local files,
// scripts, other programs' schemes).
const QRegularExpression& LinkPattern()
{
    // A match runs up to white space, an angle bracket or a double quote, so it can still end in
    // punctuation. LinkLength trims that, and IsSafeLink decides whether the rest becomes a link.
    static const QRegularExpression pattern(QStringLiteral("\\b(?:(?:https?|ftp)://|mailto:)[^\\s<>\"]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool IsSafeLink(const QString& address)
{
    // Tested both when a link is written and when it is opened. Strict mode rejects malformed text
    // instead of repairing it; the web and ftp schemes must also name a host, and mailto needs
    // something after the colon.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp")) &&
           !url.host().isEmpty();
}

// A link's end does not take the punctuation that closes its sentence.
int LinkLength(const QString& line, int start, int length)
{
    // One listed character is stripped from the end at a time, so a match of 12 characters that
    // ends in ")." shrinks to 10.
    static const QString trailing = QStringLiteral(".,;:!?)]}'");
    while (length > 0 && trailing.contains(line.at(start + length - 1)))
        --length;
    return length;
}

// The shortcut is shown beside the item; the editors take the keys themselves.
QAction* MenuItem(QMenu* menu, const char* name, const QKeySequence& shortcut)
{
    // The caption stays empty here; Retranslate fills it at construction and again when the
    // language changes.
    auto* action = menu->addAction(QString());
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    // Some platforms leave shortcuts out of context menus by default, so showing them is asked for
    // explicitly.
    action->setShortcutVisibleInContextMenu(true);
    return action;
}
} // namespace

// Builds the controls from the page control inward, then connects the signals. The closing steps
// need the finished window: Retranslate writes to the button, the menu items and the grip, and
// RestorePlacement ends in ApplyAppearance, which touches both editors. The observers come last,
// so no notification finds a half-built form.
TChatForm::TChatForm(TIMChat& engine, uint8_t kind) : QWidget(nullptr, Qt::Window), FEngine(engine), FKind(kind)
{
    if (kind != ckChat && kind != ckIM)
        RaiseAssertionFailed(ChatFormModule, __LINE__);
    setObjectName(QStringLiteral("ChatForm"));
    resize(339, 312);
    setMinimumHeight(120);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FDockPages = new TChatDockPages(this);
    layout->addWidget(FDockPages);
    FOwnSheet = new QWidget(FDockPages);
    FOwnSheet->setObjectName(QStringLiteral("OwnSheet"));
    // The own sheet is added first and so is page 0. WindowOfPage, DockedWindows and StartFlashing
    // rely on this; a docked page must not be inserted before it.
    FDockPages->addTab(FOwnSheet, QString());
    auto* sheetLayout = new QVBoxLayout(FOwnSheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->setSpacing(0);
    // The grip that drags the window onto another one (a window manager's
    // own move of the window cannot be followed).
    FDockHandle = new QFrame(FOwnSheet);
    FDockHandle->setObjectName(QStringLiteral("DockHandle"));
    FDockHandle->setFixedHeight(6);
    FDockHandle->setCursor(Qt::SizeAllCursor);
    static_cast<QFrame*>(FDockHandle)->setFrameShape(QFrame::StyledPanel);
    FDockHandle->installEventFilter(this);
    sheetLayout->addWidget(FDockHandle);
    FMainPanel = new QFrame(FOwnSheet);
    FMainPanel->setObjectName(QStringLiteral("MainPanel"));
    FMainPanel->setFrameShape(QFrame::StyledPanel);
    FMainPanel->setFrameShadow(QFrame::Sunken);
    sheetLayout->addWidget(FMainPanel);
    auto* panelLayout = new QVBoxLayout(FMainPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    FSplitter = new QSplitter(Qt::Vertical, FMainPanel);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FSplitter->setHandleWidth(3);
    FSplitter->setChildrenCollapsible(false);
    panelLayout->addWidget(FSplitter);

    FTerminalText = new QTextEdit(FSplitter);
    ConfigureTranscript(FTerminalText);
    // The transcript is added before the input panel, which makes handle(1) the bar between the
    // two; AttachSession and DetachSession show and hide that bar.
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
    FInputLines->installEventFilter(this);
    FInputLines->setContextMenuPolicy(Qt::CustomContextMenu);
    inputLayout->addWidget(FInputLines, 1);
    auto* sendPanel = new QWidget(FInputLinesPanel);
    sendPanel->setObjectName(QStringLiteral("SendButtonPanel"));
    sendPanel->setFixedWidth(48);
    auto* sendLayout = new QVBoxLayout(sendPanel);
    sendLayout->setContentsMargins(3, 3, 3, 3);
    FSendButton = new QPushButton(TChatFormTexts::tr("&Send"), sendPanel);
    FSendButton->setObjectName(QStringLiteral("btnSend"));
    FSendButton->setMinimumSize(42, 42);
    FSendButton->setEnabled(false);
    sendLayout->addWidget(FSendButton);
    sendLayout->addStretch();
    inputLayout->addWidget(sendPanel);
    FSplitter->addWidget(FInputLinesPanel);
    // Height gained by resizing goes to the transcript, while the input panel keeps its size.
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setSizes({250, 51});

    connect(FSendButton, &QPushButton::clicked, this, &TChatForm::btnSendClick);
    connect(FInputLines, &QPlainTextEdit::textChanged, this, &TChatForm::InputLinesChange);
    // Focus given to the form itself lands in the input box.
    setFocusProxy(FInputLines);

    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("Popup"));
    FCopy = MenuItem(FPopup, "miCopy", QKeySequence(Qt::CTRL | Qt::Key_C));
    FPaste = MenuItem(FPopup, "miPaste", QKeySequence(Qt::CTRL | Qt::Key_V));
    FPopup->addSeparator();
    FClear = MenuItem(FPopup, "miClear", QKeySequence());
    FPopup->addSeparator();
    FSelectAll = MenuItem(FPopup, "miSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(FCopy, &QAction::triggered, this, &TChatForm::miCopyClick);
    connect(FPaste, &QAction::triggered, this, &TChatForm::miPasteClick);
    connect(FClear, &QAction::triggered, this, &TChatForm::miClearClick);
    connect(FSelectAll, &QAction::triggered, this, &TChatForm::miSelectAllClick);
    // PopupPopup has to run before the menu opens: it records which editor the items act on and
    // whether Paste is offered.
    connect(FInputLines, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        PopupPopup(FInputLines);
        FPopup->popup(FInputLines->mapToGlobal(point));
    });

    FFlashTimer = new QTimer(this);
    FFlashTimer->setObjectName(QStringLiteral("FlashTimer"));
    connect(FFlashTimer, &QTimer::timeout, this, &TChatForm::FlashTimerTimer);

    FDockPages->Tabs()->OnDrawTab = [this](QPainter& painter, int index, const QRect& rect, bool selected) {
        DockPagesDrawTab(painter, index, rect, selected);
    };
    // Page 0 resolves to this window itself, so dragging the own tab out has no effect.
    FDockPages->Tabs()->OnTabDraggedOut = [this](int index, const QPoint&) {
        if (TChatForm* leaving = WindowOfPage(index); leaving != nullptr && leaving != this)
            DockPagesUnDock(leaving);
    };
    connect(FDockPages, &QTabWidget::currentChanged, this, &TChatForm::DockPagesChange);

    Retranslate();
    RestorePlacement();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (const uint32_t id : ChatFormNotifications)
        centre.AddObserver(id, NotificationHandler<&TChatForm::OnNotify>(this));
}

TChatForm::~TChatForm()
{
    // The same ids and handler as in the constructor; one left registered would be called on a
    // destroyed window.
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (const uint32_t id : ChatFormNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TChatForm::OnNotify>(this));
    FFlashingTabs.clear();
    // The pages go after this body: nothing of this window may run then.
    FDockPages->disconnect(this);
    FDockPages->Tabs()->OnDrawTab = nullptr;
    FDockPages->Tabs()->OnTabDraggedOut = nullptr;
    // The windows docked here go with it: each leaves the registry itself.
    FEngine.UnregisterWindow(this);
}

void TChatForm::ConfigureTranscript(QTextEdit* transcript)
{
    transcript->setObjectName(QStringLiteral("TerminalText"));
    transcript->setReadOnly(true);
    transcript->setFrameShape(QFrame::NoFrame);
    transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    transcript->setMinimumHeight(50);
    transcript->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area receives its mouse events on the viewport, so the filter that catches double
    // clicks on links belongs there and not on the editor.
    transcript->viewport()->installEventFilter(this);
    connect(transcript, &QWidget::customContextMenuRequested, this, [this, transcript](const QPoint& point) {
        PopupPopup(transcript);
        FPopup->popup(transcript->mapToGlobal(point));
    });
}

void TChatForm::RecreateTranscript()
{
    // Content and selection survive; the control is new.
    const QString content = FTerminalText->document()->toHtml();
    const QTextCursor selection = FTerminalText->textCursor();
    // Kept as plain numbers, since a cursor is bound to the old document and cannot select in the
    // new one.
    const int anchor = selection.anchor();
    const int position = selection.position();
    auto* transcript = new QTextEdit(FSplitter);
    ConfigureTranscript(transcript);
    transcript->setHtml(content);
    QTextEdit* old = FTerminalText;
    FSplitter->replaceWidget(FSplitter->indexOf(old), transcript);
    // The pointer has to change before ApplyAppearance runs, or the old editor would get the font
    // and colours. The old one is destroyed only once control is back in the event loop.
    FTerminalText = transcript;
    old->deleteLater();
    ApplyAppearance();
    QTextCursor restored(transcript->document());
    // characterCount includes the final paragraph mark, so the last valid position is one less: a
    // count of 120 gives 119. Both ends are clamped to it in case the text came back shorter from
    // HTML. Setting the anchor before the position keeps the direction of the selection.
    const int end = std::max(0, transcript->document()->characterCount() - 1);
    restored.setPosition(std::min(anchor, end));
    restored.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    transcript->setTextCursor(restored);
}

void TChatForm::Retranslate()
{
    FSendButton->setText(TChatFormTexts::tr("&Send"));
    FCopy->setText(TChatFormTexts::tr("&Copy"));
    FPaste->setText(TChatFormTexts::tr("&Paste"));
    FClear->setText(TChatFormTexts::tr("C&lear All"));
    FSelectAll->setText(TChatFormTexts::tr("Select &All"));
    FDockHandle->setToolTip(TChatFormTexts::tr("Drag onto another window to join it as a tab"));
}

void TChatForm::OnNotify(uint32_t id, intptr_t, void*)
{
    switch (id)
    {
    case KM_CLIENT_PRESENCE_ARRIVED:
    case KM_CONNECTION_LOST:
    case KM_CONNECTION_RESTORED: UpdatePresence(); break;
    case KM_LANGUAGE_CHANGED:
        // The new texts go in first, because RecreateTranscript calls ApplyAppearance, which sizes
        // the Send button by its caption.
        Retranslate();
        BuildCaption();
        RecreateTranscript();
        UpdatePresence();
        break;
    case KM_USER_PREFERENCES_CHANGED:
        ApplyAppearance();
        UpdatePresence();
        break;
    default: break;
    }
}

QString TChatForm::PlacementName() const
{
    // The two kinds are stored under separate names, so moving a chat window does not change where
    // IM windows open.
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
    // The frame can still equal the client area before the window is first shown, which gives 0.
    // The style's title bar height then stands in, at least 1 so that the loop below makes
    // progress.
    int step = frameGeometry().height() - geometry().height();
    if (step <= 0)
        step = std::max(1, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    // With a step of 30, 12 pixels free to the right and 100 below, the window moves 12 right and
    // 30 down. A pass moves it by at least one pixel or breaks off, so the loop ends even if the
    // place is still taken.
    while (FEngine.PlacementTaken(this))
    {
        FCascaded = true;
        const int roomRight = work.x() + work.width() - (x() + width());
        const int roomBelow = work.y() + work.height() - (y() + height());
        if (roomRight <= 0 && roomBelow <= 0)
            break;
        move(x() + std::max(0, std::min(step, roomRight)), y() + std::max(0, std::min(step, roomBelow)));
    }
    // SavePlacement compares against this rectangle to tell whether the user has moved or resized
    // the copy since.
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

void TChatForm::ApplyAppearance()
{
    QFont font = FInputLines->font();
    IMChatEnvironment().ApplyAppearanceFont(font);
    FInputLines->setFont(font);
    QPalette input = FInputLines->palette();
    // An invalid colour means that the scheme has set none; a fixed colour takes its place, here
    // and for the other colours of the form.
    input.setColor(QPalette::Base, ChatInputColor.isValid() ? ChatInputColor : QColor(Qt::white));
    input.setColor(QPalette::Text, ChatInputTextColor.isValid() ? ChatInputTextColor : QColor(Qt::black));
    FInputLines->setPalette(input);
    QPalette transcript = FTerminalText->palette();
    // Cream until the scheme gives a colour.
    transcript.setColor(QPalette::Base, ChatHistoryColor.isValid() ? ChatHistoryColor : QColor(0xFF, 0xFB, 0xF0));
    FTerminalText->setPalette(transcript);
    // The transcript keeps its content, its selection and the formats of
    // its lines; only the font changes.
    FTerminalText->setFont(font);
    FTerminalText->document()->setDefaultFont(font);
    // The Send button as wide as its caption needs.
    const int margin = 3;
    // The ampersand only marks the access key and takes no width, so it is left out of the
    // measure. A caption of 50 pixels gives a button of 56 and a panel of 62; a short one stays at
    // 42 and 48.
    const int width =
        std::max(42, FSendButton->fontMetrics().horizontalAdvance(FSendButton->text().remove(QLatin1Char('&'))) +
                         2 * margin);
    FSendButton->setMinimumWidth(width);
    if (QWidget* panel = FSendButton->parentWidget())
        panel->setFixedWidth(width + 2 * margin);
    // The tab height follows the presence picture only while the row is shown, so a caller that
    // brings up the row has to do that before calling here.
    if (FDockPages->TabRowShown())
    {
        int pictureWidth = 0;
        int pictureHeight = 0;
        GetPresenceImageSize(pictureWidth, pictureHeight);
        FDockPages->Tabs()->SetTabHeight(pictureHeight + 4);
    }
}

// Starts a session in this window with empty editors, whatever an earlier one left there. It also
// brings back the input panel and the splitter bar, which DetachSession hides when a session ends.
void TChatForm::AttachSession(TSender sender)
{
    FActive = true;
    FSender = std::move(sender);
    FTerminalText->clear();
    FTranscriptLines.clear();
    FInputLines->clear();
    FInputLinesPanel->show();
    FSplitter->handle(1)->show();
    UpdateSendButton();
}

// Ends the session but leaves the transcript readable. With FActive false, closing the window
// destroys it instead of hiding it, and clearing FSender releases whatever the callback holds.
void TChatForm::DetachSession()
{
    FActive = false;
    FSender = nullptr;
    FSplitter->handle(1)->hide();
    FInputLinesPanel->hide();
    UpdatePresence();
}

// Gives the window that is really on the screen, to be raised, flashed or shown. One step is
// enough, since a host is never docked itself.
QWidget* TChatForm::ShownWindow()
{
    return FHost != nullptr ? static_cast<QWidget*>(FHost.data()) : this;
}

void TChatForm::ShowAndFocus()
{
    QWidget* shown = ShownWindow();
    if (shown->isMinimized())
        shown->showNormal();
    else
        shown->show();
    shown->raise();
    shown->activateWindow();
    if (FHost != nullptr)
    {
        // The tab has to be made current before the focus test below: the input of a page that is
        // not current is not visible and would be passed over.
        FHost->DockPages()->setCurrentWidget(this);
        FHost->StopFlashing(this);
    }
    else
        StopFlashing(this);
    if (FInputLines->isVisible() && FInputLines->isEnabled())
        FInputLines->setFocus();
}

// Appends one paragraph per line at the end of the transcript. It writes through a cursor of its
// own, so the user's selection is not used as the place to insert.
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
        // The negative indent starts the first line at 100 twips and wrapped lines at 200, at 96
        // dpi about 6.7 and 13.3 pixels from the edge.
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
        // Inserted as text: braces, backslashes and the like show as typed;
        // the addresses of a message are links.
        int done = 0;
        if (!header)
        {
            // done counts the characters of the line already written. A match at 4 of length 15
            // that ends in a comma writes 0 to 3 as plain text and 4 to 17 as a link; done becomes
            // 18, and the comma goes out with the plain text that follows.
            QRegularExpressionMatchIterator links = LinkPattern().globalMatch(line);
            while (links.hasNext())
            {
                const QRegularExpressionMatch match = links.next();
                const int start = static_cast<int>(match.capturedStart());
                if (start < done)
                    continue;
                const int length = LinkLength(line, start, static_cast<int>(match.capturedLength()));
                const QString address = line.mid(start, length);
                // A refused address leaves done where it was, so its characters are written later
                // as ordinary text and nothing is lost.
                if (!IsSafeLink(address))
                    continue;
                cursor.insertText(line.mid(done, start - done), characters);
                QTextCharFormat link = characters;
                link.setAnchor(true);
                link.setAnchorHref(address);
                link.setFontUnderline(true);
                link.setForeground(LinkColor.isValid() ? LinkColor : QColor(Qt::blue));
                cursor.insertText(address, link);
                done = start + length;
            }
        }
        // The rest after the last link, or the whole line if it has none; for a header done is
        // still 0.
        cursor.insertText(line.mid(done), characters);
        FTranscriptLines << line;
    }
}

// Cuts whole paragraphs from the top until the text is within TranscriptLimit. The last block is
// never removed, so a single paragraph longer than the limit stays.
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

// Writes the header and the lines of one message, trims the transcript and scrolls to its end. The
// result is the message with its line breaks unified to "\r\n", whichever kind the sender used.
QString TChatForm::AddMessage(const QString& name, const QString& text, bool bold, TDateTime time)
{
    const TIMChatPreferences& preferences = IMChatEnvironment().Preferences();
    const TIMChatRecord& record = FKind == ckChat ? preferences.Chat : preferences.IM;
    const QString header = FormatPopupText(TChatFormTexts::tr("%s%s says:"),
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

// Shows the name stored for the party with this address, or the display form of the address if no
// party matches. Unlike AddIncomingMessage it does not call NotifyIncoming.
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

// Alerts the user to a new message. Showing, raising and choosing the tab come before
// StartFlashing, which ignores the page that is current, so a tab brought to the front here does
// not flash.
void TChatForm::NotifyIncoming()
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    const TIMChatPreferences& preferences = environment.Preferences();
    const TIMChatRecord& record = FKind == ckChat ? preferences.Chat : preferences.IM;
    QWidget* shown = ShownWindow();
    if (!shown->isVisible())
    {
        // The attribute makes Qt show the window without activating it, so a message does not take
        // the keyboard from what the user is doing. It is reset at once, so later calls such as
        // ShowAndFocus activate as usual.
        shown->setAttribute(Qt::WA_ShowWithoutActivating, true);
        shown->show();
        shown->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    if (record.BringToFront)
    {
        if (shown->isMinimized())
            shown->showNormal();
        shown->raise();
        if (FHost != nullptr)
            FHost->DockPages()->setCurrentWidget(this);
    }
    // The taskbar button flashes until the window comes forward, the tab
    // until it is shown.
    environment.FlashTaskbarButton(shown);
    (FHost != nullptr ? FHost.data() : this)->StartFlashing(this);
    // No popup for a message the user is already looking at; IsShownActive also asks, for a docked
    // window, that its tab is the current one.
    if (record.PopupNotify && !IsShownActive())
    {
        TNotifyCommands commands;
        // A chat is reopened by its session id, an IM through the window itself.
        if (FKind == ckChat)
            commands.push_back(std::make_unique<TOpenChatNotifyCommand>(FEngine, FSessionGuid));
        else
            commands.push_back(std::make_unique<TOpenIMNotifyCommand>(FEngine, this));
        environment.ShowCommandPopup(FKey, FormatPopupText(TChatFormTexts::tr("Incoming message from %s"), {GetTitle()}), FKind,
                                     std::move(commands));
    }
    environment.AddSoundCondition(FKind, FKey);
}

bool TChatForm::IsShownActive() const
{
    if (FHost != nullptr)
        return FHost->isActiveWindow() && FHost->DockPages()->currentWidget() == this;
    return isActiveWindow();
}

QString TChatForm::GetTitle() const
{
    // A group title wins over the names. Without one the parties are joined, so Ann and Bob give
    // "Ann, Bob".
    if (!FGroupTitle.isEmpty())
        return FGroupTitle;
    QStringList names;
    for (const TIMChatPartyAddress& party : FParties)
        names << party.Name;
    return names.join(QStringLiteral(", "));
}

TQVEntity TChatForm::GetPartyEntity() const
{
    // With no party or with several the result is the null entity, which TabPresence and
    // UpdatePresence take as having no presence to show.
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

bool TChatForm::HasSameParties(const TIMChatPartyAddressDynArray& parties) const
{
    // Equal counts are required first, then each given address must be among the parties; the
    // order does not matter, so A, B matches B, A.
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
        PopupFailure(TChatFormTexts::tr("It is impossible to send message due to connection lost"));
        return;
    }
    const QString text = FInputLines->toPlainText();
    if (FSender)
    {
        // The message enters the transcript only after the sender has accepted it, so the
        // transcript does not show a refused message as sent.
        if (FSender(text))
            AddMessage(environment.OwnDisplayName(), text, false, environment.Now());
        else
            PopupFailure(TChatFormTexts::tr("Unable to send a message"));
    }
    FInputLines->clear();
    FInputLines->setFocus();
    UpdateSendButton();
}

void TChatForm::UpdateSendButton()
{
    // Spaces or line breaks alone count as text. The button's state also serves eventFilter as the
    // test of whether the keys may send.
    FSendButton->setEnabled(!FInputLines->document()->isEmpty());
}

void TChatForm::InputLinesChange()
{
    const QString text = FInputLines->toPlainText();
    if (text.size() > FInputLimit)
    {
        // Typed or pasted beyond the limit: the rest is cut off.
        const QSignalBlocker blocker(FInputLines);
        // Signals are blocked because setPlainText would emit textChanged and enter this method
        // again. That is also why UpdateSendButton is called explicitly below. setPlainText puts
        // the cursor at the start, so it is moved to the end for typing to go on.
        FInputLines->setPlainText(text.left(FInputLimit));
        FInputLines->moveCursor(QTextCursor::End);
    }
    UpdateSendButton();
}

// Renews the tab text and the window title. A docked window writes its name to its tab in the host
// and stops there; the host's own title needs a call on the host. A floating window lists the
// docked ones after itself, as in "Chat with Ann, Bob", without the one that is leaving.
void TChatForm::BuildCaption(const TChatForm* leaving)
{
    const QString title = GetTitle();
    FDockPages->setTabText(0, title);
    if (FHost != nullptr)
    {
        const int page = FHost->DockPages()->indexOf(this);
        if (page >= 0)
            FHost->DockPages()->setTabText(page, title);
        setWindowTitle(title);
        return;
    }
    QString titles = title;
    for (const TChatForm* docked : DockedWindows())
        if (docked != leaving)
            titles += QStringLiteral(", ") + docked->GetTitle();
    const QString format = FKind == ckChat ? TChatFormTexts::tr("Chat with %s") : TChatFormTexts::tr("IM with %s");
    setWindowTitle(FormatPopupText(format, {titles}));
}

bool TChatForm::eventFilter(QObject* watched, QEvent* event)
{
    // Serves three watched objects: the grip, the transcript's viewport and the input box.
    // Returning true keeps the event from the object; false lets it react as usual.
    if (watched == FDockHandle)
        return HandleDockHandleEvent(event) || QWidget::eventFilter(watched, event);
    if (watched == FTerminalText->viewport() && event->type() == QEvent::MouseButtonDblClick)
    {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // Consumed only when there was a link to read.
        if (mouse->button() == Qt::LeftButton && !FTerminalText->anchorAt(mouse->position().toPoint()).isEmpty())
        {
            OpenLinkAt(mouse->position().toPoint());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != FInputLines || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Noted for every key pressed in the input, not just for those that send.
    FLastKeyTime = IMChatEnvironment().Now();
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    const bool control = (key->modifiers() & Qt::ControlModifier) != 0;
    // With Ctrl+Return set to send, false hands the key to the editor, which breaks the line
    // itself. In the other mode the key is always consumed, so Return in an empty input neither
    // sends nor leaves a blank line.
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
    return true;
}

void TChatForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    // Coming to the front counts as having seen the message, so its popup and sound end here. A
    // docked window is judged by its host: IsShownActive holds only if the host is active and this
    // page is current.
    UpdateSendButton();
    if (!IsShownActive())
        return;
    IIMChatEnvironment& environment = IMChatEnvironment();
    if (!(QApplication::applicationState() & Qt::ApplicationHidden))
        environment.ClosePopup(FKey);
    environment.RemoveSoundCondition(FKind, FKey);
}

// Closing withdraws the popup and the sound and saves the placement in either case; after that
// FActive decides whether the object lives on.
void TChatForm::closeEvent(QCloseEvent* event)
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    environment.ClosePopup(FKey);
    environment.RemoveSoundCondition(FKind, FKey);
    SavePlacement();
    event->accept();
    if (FHost != nullptr)
        FHost->StopFlashing(this);
    // A chat still going on only hides its window; any other goes.
    if (!FActive)
    {
        if (FHost != nullptr)
        {
            // Its tab goes at once; the host's caption follows.
            TChatForm* host = FHost;
            // The host is kept in a local variable because FHost is cleared before the host renews
            // its layout and caption.
            host->DockPages()->removeTab(host->DockPages()->indexOf(this));
            FHost = nullptr;
            hide();
            host->UpdateDockLayout(this);
        }
        // Deferred, since Qt is still delivering the close event to this object.
        deleteLater();
    }
}

// ---- tabs and docking ----------------------------------------------------------------------

TChatForm* TChatForm::WindowOfPage(int index) const
{
    // Page 0 holds the own sheet, a plain widget, so it is mapped to this window by hand. Other
    // pages are forms themselves; an index without a page gives null.
    if (index == 0)
        return const_cast<TChatForm*>(this);
    return qobject_cast<TChatForm*>(FDockPages->widget(index));
}

// Returns a list of its own, so a caller may remove pages while going through it. The count starts
// at 1 to leave out the own sheet.
QList<TChatForm*> TChatForm::DockedWindows() const
{
    QList<TChatForm*> windows;
    for (int i = 1; i < FDockPages->count(); ++i)
        if (TChatForm* window = WindowOfPage(i))
            windows << window;
    return windows;
}

bool TChatForm::DockPagesGetSiteInfo(const TChatForm* dragged) const
{
    // A window may be dropped here only if it is of the same kind, is not this window and is not
    // docked here already. This window must be floating itself, which keeps hosts from being
    // nested.
    return dragged != nullptr && dragged != this && dragged->Kind() == FKind && FHost == nullptr &&
           dragged->Host() != this;
}

void TChatForm::AddDockedPage(TChatForm* window)
{
    if (window->FHost == nullptr)
        window->FFloatingGeometry = window->geometry();
    window->hide();
    window->FHost = this;
    // The Qt::Widget flag takes away the window's own frame and makes it an ordinary child, so it
    // is also destroyed together with the host.
    window->setParent(FDockPages, Qt::Widget);
    // The page control shows it while its tab is the current one.
    FDockPages->addTab(window, window->GetTitle());
}

void TChatForm::DockPagesDockDrop(TChatForm* dropped)
{
    if (!DockPagesGetSiteInfo(dropped))
        return;
    if (TChatForm* previous = dropped->FHost)
    {
        previous->DockPages()->removeTab(previous->DockPages()->indexOf(dropped));
        dropped->FHost = nullptr;
        previous->UpdateDockLayout(dropped);
    }
    // Where it stood stays its placement for when it leaves again.
    dropped->SavePlacement();
    AddDockedPage(dropped);
    // The row is shown before ApplyAppearance, which sets the tab height only for a visible row.
    // The last step lets the dropped window pass on the pages it was hosting itself.
    FDockPages->SetTabRowShown(true);
    ApplyAppearance();
    BuildCaption();
    dropped->UpdateDockLayout(nullptr);
}

// Brings tabs and captions in line after a change of docking. With null, a window that is docked
// hands its own pages to its host: if B holds C and is dropped on A, A ends up with both B and C.
// A window passed as leaving is not counted or named, even if its page were still there.
void TChatForm::UpdateDockLayout(const TChatForm* leaving)
{
    if (leaving == nullptr && FHost != nullptr)
    {
        // Tabs follow their host: what was docked here moves there.
        for (TChatForm* docked : DockedWindows())
        {
            FDockPages->removeTab(FDockPages->indexOf(docked));
            // The old tie is cut before the new host adds the page, which sets FHost again.
            docked->FHost = nullptr;
            FHost->AddDockedPage(docked);
            docked->BuildCaption();
        }
        FHost->BuildCaption();
    }
    // The tab row is needed only in a floating window with at least one docked page; a docked
    // window never shows a row of its own.
    int remaining = 0;
    for (const TChatForm* docked : DockedWindows())
        if (docked != leaving)
            ++remaining;
    if (FHost != nullptr || remaining == 0)
        FDockPages->SetTabRowShown(false);
    else
        FDockPages->SetTabRowShown(true);
    BuildCaption(leaving);
    FDockPages->Tabs()->update();
}

void TChatForm::DockPagesUnDock(TChatForm* leaving)
{
    const int page = FDockPages->indexOf(leaving);
    // Page 0 is the own sheet and -1 means not docked here; neither can leave.
    if (leaving == nullptr || leaving == this || page <= 0)
        return;
    // Flashing is stopped while the page is still here, so that this window keeps neither a list
    // entry nor a highlight for it.
    StopFlashing(leaving);
    FDockPages->removeTab(page);
    leaving->FHost = nullptr;
    // Removing a tab does not delete its page, so the form can become a top-level window again.
    // Changing the parent hides a widget, hence the explicit show below.
    leaving->setParent(nullptr, Qt::Window);
    // Back at its own placement.
    if (leaving->FFloatingGeometry.isValid())
        leaving->setGeometry(leaving->FFloatingGeometry);
    leaving->show();
    UpdateDockLayout(leaving);
    // FHost is already cleared, so this call builds the full window title instead of a tab text.
    leaving->UpdateDockLayout(nullptr);
    leaving->BuildCaption();
    leaving->UpdatePresence();
}

void TChatForm::FormEndDock(TChatForm* target)
{
    if (target != nullptr)
        UpdateDockLayout(nullptr);
}

// Runs when another tab becomes current, whether by a click, by code or because a page was
// removed. Being shown ends the tab's flashing; popup and sound end only if the window is active
// too.
void TChatForm::DockPagesChange(int index)
{
    TChatForm* window = WindowOfPage(index);
    if (window == nullptr)
        return;
    StopFlashing(window);
    // The input is hidden after DetachSession, and then the focus stays where it is.
    if (window != this && window->Input()->isVisible())
        window->Input()->setFocus();
    if (isActiveWindow())
    {
        // Shown in the active window: its message has been seen.
        IIMChatEnvironment& environment = IMChatEnvironment();
        environment.ClosePopup(window->Key());
        environment.RemoveSoundCondition(window->Kind(), window->Key());
    }
}

TChatForm* TChatForm::DockTargetAt(const QPoint& global) const
{
    // Only windows of the same kind are searched, and of those only visible, floating ones. A
    // docked window is not a target itself; its host is found instead.
    const QList<QPointer<TChatForm>>& windows = FKind == ckChat ? FEngine.ChatWindows() : FEngine.IMWindows();
    for (TChatForm* window : windows)
        if (window != nullptr && window != this && window->isVisible() && window->Host() == nullptr &&
            window->frameGeometry().contains(global))
            return window;
    return nullptr;
}

// Ends a drag of the grip. For a docked window a drop inside the host changes nothing; a floating
// one needs a target under the pointer that accepts it.
void TChatForm::DockHandleDropped(const QPoint& global)
{
    if (FHost != nullptr)
    {
        // Let go outside its host: it floats again.
        if (!FHost->frameGeometry().contains(global))
            FHost->DockPagesUnDock(this);
        return;
    }
    TChatForm* target = DockTargetAt(global);
    if (target == nullptr || !target->DockPagesGetSiteInfo(this))
        return;
    target->DockPagesDockDrop(this);
    FormEndDock(target);
}

// Follows press, move and release of the left button on the grip. Qt keeps sending mouse events to
// the pressed widget until the button is released, so the drop point is known even outside the
// window.
bool TChatForm::HandleDockHandleEvent(QEvent* event)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        FHandlePressed = mouse->globalPosition().toPoint();
        FHandleDragging = false;
        return true;
    }
    case QEvent::MouseMove:
    {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if ((mouse->buttons() & Qt::LeftButton) == 0)
            return false;
        // The pointer must first travel the platform's drag distance, so a plain click docks
        // nothing. With a distance of 10, a move of 6 across and 4 down is enough.
        if (!FHandleDragging &&
            (mouse->globalPosition().toPoint() - FHandlePressed).manhattanLength() >= QApplication::startDragDistance())
        {
            FHandleDragging = true;
            FDockHandle->setCursor(Qt::ClosedHandCursor);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
    {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The state and the cursor are reset before the drop is handled, because docking gives
        // this window a new parent.
        const bool dragged = FHandleDragging;
        FHandleDragging = false;
        FDockHandle->setCursor(Qt::SizeAllCursor);
        if (dragged)
            DockHandleDropped(mouse->globalPosition().toPoint());
        return true;
    }
    default: return false;
    }
}

void TChatForm::DockPagesDrawTab(QPainter& painter, int index, const QRect& rect, bool selected)
{
    TChatForm* window = WindowOfPage(index);
    if (window == nullptr)
        return;
    const QPalette palette = FDockPages->palette();
    // The own page is registered in the page control as FOwnSheet, not as the form, so the
    // highlight has to be looked up under that widget. StopFlashing and FlashTimerTimer make the
    // same choice.
    const bool highlighted = FDockPages->IsHighlighted(index == 0 ? FOwnSheet : static_cast<QWidget*>(window));
    QRect tab = rect;
    // Tabs that are not the current one sit 2 pixels lower.
    if (!selected)
        tab.setTop(tab.top() + 2);
    painter.fillRect(tab, highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Button));
    // The side is taken after the top was lowered. A tab at the left edge, 24 high and not
    // selected, starts at 2, has a square of 22 covering 0 to 21, and its caption begins at 23.
    const int side = tab.height();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QRect square = rightToLeft ? QRect(tab.right() - side + 1, tab.top(), side, side)
                                     : QRect(tab.left(), tab.top(), side, side);
    QRect text = tab.adjusted(4, 0, -4, 0);
    // Room for the picture depends on OwnImageIndex, the picture itself on TabPresence, so a tab
    // can keep an empty square. Without room the caption starts 4 pixels from the edge.
    if (window->OwnImageIndex() >= 0)
    {
        if (rightToLeft)
            text.setRight(square.left() - 2);
        else
            text.setLeft(square.right() + 2);
    }
    const int presence = window->TabPresence();
    if (presence >= 0)
        DrawPresenceImage(&painter, square.adjusted(2, 2, -2, -2), presence, true);
    painter.setPen(highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::ButtonText));
    // The text is cut to the width left beside the square, which can be less than the tab bar
    // assumed when it sized the tab.
    const QString caption = painter.fontMetrics().elidedText(FDockPages->tabText(index), Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

// ---- flashing tabs -------------------------------------------------------------------------

bool TChatForm::IsFlashing(const TChatForm* window) const
{
    return std::any_of(FFlashingTabs.begin(), FFlashingTabs.end(),
                       [window](const QPointer<TChatForm>& listed) { return listed == window; });
}

// Does nothing for a window without a page here, for one already flashing and for the current
// page, which the user can see. A timer already running is not restarted, so the flashing tabs
// blink in step.
void TChatForm::StartFlashing(TChatForm* window)
{
    const int page = window == this ? 0 : FDockPages->indexOf(window);
    if (page < 0 || IsFlashing(window) || FDockPages->currentIndex() == page)
        return;
    FFlashingTabs << window;
    if (!FFlashTimer->isActive())
    {
        // Starting at 1 makes the first tick light the tab.
        FFlashPhase = 1;
        // The caret's blink time.
        const int blink = QApplication::cursorFlashTime() / 2;
        FFlashTimer->start(blink > 0 ? blink : 530);
    }
}

// Takes the window off the list and clears its highlight, which may be lit at that moment. It may
// be called for a window that is not flashing; the timer stops once the list is empty.
void TChatForm::StopFlashing(TChatForm* window)
{
    FFlashingTabs.removeAll(window);
    FDockPages->SetHighlighted(window == this ? FOwnSheet : static_cast<QWidget*>(window), false);
    if (FFlashingTabs.isEmpty())
        FFlashTimer->stop();
}

void TChatForm::FlashTimerTimer()
{
    // Windows destroyed since the last tick have turned into null pointers and are dropped before
    // the loop uses the entries.
    FFlashingTabs.removeIf([](const QPointer<TChatForm>& listed) { return listed.isNull(); });
    for (TChatForm* window : FFlashingTabs)
        FDockPages->SetHighlighted(window == this ? FOwnSheet : static_cast<QWidget*>(window), FFlashPhase == 1);
    // The phase alternates between 1 and 0, so the tabs are lit on every second tick.
    FFlashPhase = 1 - FFlashPhase;
}

// ---- presence ------------------------------------------------------------------------------

int TChatForm::TabPresence() const
{
    // Only a single party that is a user or group with presence the user
    // may see.
    if (FKind != ckChat && !FGroupTitle.isEmpty())
        return -1;
    // Yields -1 when there is nothing to show: no single party, an entity without presence, or a
    // presence that cannot be read.
    const TQVEntity entity = GetPartyEntity();
    IIMChatEnvironment& environment = IMChatEnvironment();
    if (IsNullEntity(entity) || !environment.EntityHasPresence(entity))
        return -1;
    t_client_presence presence{};
    if (!environment.GetEntityPresence(entity, presence))
        return -1;
    return static_cast<int>(presence.UserPresence);
}

// Chooses the window icon: the connection-lost icon when offline, the main icon if no single party
// with presence exists, otherwise the party's presence or the icon for an unknown one. The tab
// bars are repainted because their pictures are read anew on drawing.
void TChatForm::UpdatePresence()
{
    IIMChatEnvironment& environment = IMChatEnvironment();
    QIcon icon;
    if (environment.IsConnected())
    {
        const TQVEntity entity = GetPartyEntity();
        // Changed only while connected, so when the connection drops the tabs keep their room for
        // the picture and the captions do not jump.
        FOwnImageIndex = IsNullEntity(entity) ? -1 : 0;
        t_client_presence presence{};
        if (IsNullEntity(entity) || !environment.EntityHasPresence(entity))
        {
            if (const QIcon* main = GetMainIcon())
                icon = *main;
        }
        else if (environment.GetEntityPresence(entity, presence))
            GetPresenceIcon(static_cast<int>(presence.UserPresence), icon);
        else
            GetPresenceUnknownIcon(icon);
    }
    else
        AssignConnectionLostIcon(icon);
    setWindowIcon(icon);
    FDockPages->Tabs()->update();
    // The tab of a docked window is drawn by the host's bar, not by its own.
    if (FHost != nullptr)
        FHost->DockPages()->Tabs()->update();
}

// ---- the editors' context menu and links ---------------------------------------------------

QWidget* TChatForm::MenuEditor() const
{
    // The editor with the focus comes first; the one recorded by PopupPopup counts only when
    // neither has it. The menu items go through here, so they agree on their target.
    if (FTerminalText->hasFocus())
        return FTerminalText;
    if (FInputLines->hasFocus())
        return FInputLines;
    return FMenuEditor;
}

// Must be called before each opening of the shared menu, as the choice from the last time would
// otherwise still stand.
void TChatForm::PopupPopup(QWidget* editor)
{
    FMenuEditor = editor;
    // No pasting into the read-only transcript.
    FPaste->setVisible(editor == FInputLines);
}

void TChatForm::miCopyClick()
{
    QWidget* editor = MenuEditor();
    if (editor == FTerminalText)
        FTerminalText->copy();
    else if (editor == FInputLines)
        FInputLines->copy();
}

void TChatForm::miPasteClick()
{
    // The input is plain text: pasted formatting is dropped.
    if (MenuEditor() == FInputLines)
        FInputLines->paste();
}

void TChatForm::miClearClick()
{
    QWidget* editor = MenuEditor();
    if (editor == FTerminalText)
        FTerminalText->clear();
    else if (editor == FInputLines)
        FInputLines->clear();
}

void TChatForm::miSelectAllClick()
{
    QWidget* editor = MenuEditor();
    if (editor == FTerminalText)
        FTerminalText->selectAll();
    else if (editor == FInputLines)
        FInputLines->selectAll();
}

bool TChatForm::OpenLinkAt(const QPoint& point)
{
    const QString address = FTerminalText->anchorAt(point);
    // The address is tested again on opening, so OpenDocument receives only what passes the same
    // check as on insertion.
    if (address.isEmpty() || !IsSafeLink(address))
        return false;
    // The link's text is selected, as a double click on a word would.
    QTextCursor cursor = FTerminalText->cursorForPosition(point);
    const QTextBlock block = cursor.block();
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
    {
        // A block is split into fragments by format, and a link is one with its address as anchor.
        // Both ends count as inside, as a click near an edge can put the cursor on either: a
        // fragment at 10 of length 5 matches 10 to 15.
        const QTextFragment part = fragment.fragment();
        if (part.isValid() && part.charFormat().anchorHref() == address && part.position() <= cursor.position() &&
            cursor.position() <= part.position() + part.length())
        {
            cursor.setPosition(part.position());
            cursor.setPosition(part.position() + part.length(), QTextCursor::KeepAnchor);
            FTerminalText->setTextCursor(cursor);
            break;
        }
    }
    IMChatEnvironment().OpenDocument(address);
    return true;
}

// ---- creation ------------------------------------------------------------------------------

namespace
{
// The last step of every creation function. Key and parties must be set before, since icon and
// caption are made from them; the layout call also hides the tab row, as nothing is docked yet.
void FinishWindow(TChatForm* window, const QString& key)
{
    SetWindowKey(window, key);
    window->UpdatePresence();
    window->UpdateDockLayout(nullptr);
}
} // namespace

// Creates the window of a chat session, keyed by the session id. The caller gets it not yet shown
// and not yet active; AttachSession turns it on.
TChatForm* CreateChatWindow(TIMChat& engine, const TGUID& sessionGuid, TChatForm::TSender sender)
{
    auto* window = new TChatForm(engine, ckChat);
    window->FKey = GuidToStr(sessionGuid);
    window->FSessionGuid = sessionGuid;
    window->FSender = std::move(sender);
    window->FInputLimit = TChatForm::ChatInputLimit;
    TIMChatPartyAddress party;
    // An unknown session still gets one party, reset to a null entity and an empty name, so
    // nothing a failed lookup may have written is used.
    if (!IMChatEnvironment().FindChatSession(sessionGuid, party.Entity, party.Name))
    {
        party.Entity = NullEntity();
        party.Name.clear();
    }
    window->FParties = {party};
    FinishWindow(window, window->FKey);
    return window;
}

// Creates the window for a talk with one address. Popups and sounds are filed under its number, or
// under its URL when it has none.
TChatForm* CreateIMWindow(TIMChat& engine, const TLogAddr& address, TChatForm::TSender sender)
{
    auto* window = new TChatForm(engine, ckIM);
    const QString number = LogAddrNumber(address);
    window->FKey = number.isEmpty() ? LogAddrUrl(address) : number;
    window->FSender = std::move(sender);
    window->FInputLimit = TChatForm::IMInputLimit;
    TIMChatPartyAddress party;
    party.Name = LogAddrDisplay(address);
    if (party.Name.isEmpty())
        party.Name = TChatFormTexts::tr("Unknown user");
    party.Address = address;
    // Only a number can be resolved to an entity. If that fails the window works all the same,
    // with name and address but without the party's presence.
    TQVEntity entity = NullEntity();
    if (!number.isEmpty() && IMChatEnvironment().ResolveAddressToEntity(number, entity))
        party.Entity = entity;
    window->FParties = {party};
    FinishWindow(window, window->FKey);
    return window;
}

// Creates the window for a talk with several parties. No single address identifies it, so it gets
// a freshly made key; a title that is not empty replaces the list of names and keeps TabPresence
// from showing a picture.
TChatForm* CreateGroupIMWindow(TIMChat& engine, const QString& title, const TIMChatPartyAddressDynArray& parties,
                               TChatForm::TSender sender)
{
    auto* window = new TChatForm(engine, ckIM);
    window->FKey = NewNotificationKey();
    window->FGroupTitle = title;
    window->FParties = parties;
    window->FSender = std::move(sender);
    window->FInputLimit = TChatForm::IMInputLimit;
    FinishWindow(window, window->FKey);
    return window;
}
