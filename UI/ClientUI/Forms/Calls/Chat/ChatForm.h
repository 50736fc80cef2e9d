#pragma once

// The one window class for chats (kind 0, one chat session, found by its
// GUID) and instant messages (kind 1, one party or a fixed list of them):
// a read-only transcript of "says" lines above an input with a Send
// button. The engine (IMChat.h) creates, registers and finds the windows;
// a window reaches it for the placement test and its sending. The
// transcript shows at most TranscriptLimit characters, dropping the oldest
// paragraphs; the window keeps every line for the history file.
//
// A window can be dragged by its handle onto another floating window of
// its kind: it becomes a page of that window's DockPages (a tab with the
// party's presence picture), flashes its tab when a message arrives while
// another tab is shown, and leaves again when its tab is dragged out. The
// transcript marks http, https, ftp and mailto addresses as links; a
// double click opens one with the desktop's handler.
// User-interface thread only.

#include "IMChat.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAction;
class QFrame;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTextEdit;
class QTimer;
class TChatDockPages;

class TChatForm final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TranscriptLimit = 102400;
    static constexpr int ChatInputLimit = 199;
    static constexpr int IMInputLimit = 511;

    // Sends the window's text; false when it could not be sent.
    using TSender = std::function<bool(const QString& text)>;

    // A window of the kind (ckChat or ckIM; another is an assertion
    // failure) with its stored placement, cascaded off registered windows
    // of the same placement.
    TChatForm(TIMChat& engine, uint8_t kind);
    ~TChatForm() override;

    uint8_t Kind() const { return FKind; }
    bool IsActiveSession() const { return FActive; }
    const QString& Key() const { return FKey; }
    const TGUID& SessionGuid() const { return FSessionGuid; }
    TDateTime LastKeyTime() const { return FLastKeyTime; }
    bool Cascaded() const { return FCascaded; }

    void SetSender(TSender sender) { FSender = std::move(sender); }
    void AttachSession(TSender sender);
    void DetachSession();
    void ShowAndFocus();

    // "<prefix><name> says:" (bold for incoming lines), then the text, each
    // line a paragraph; the text as shown is returned.
    QString AddMessage(const QString& name, const QString& text, bool bold, TDateTime time);
    void AddIncomingMessage(const QString& name, const QString& text, TDateTime time);
    QString AddIMFromAddress(const TLogAddr& address, const QString& text, TDateTime time);
    void NotifyIncoming();

    QString GetTitle() const;
    int GetPartyCount() const { return static_cast<int>(FParties.size()); }
    const TIMChatPartyAddress& GetParty(int index) const { return FParties[index]; }
    TQVEntity GetPartyEntity() const;
    bool HasPartyAddress(const TLogAddr& address) const;
    bool IsSingleParty(const TLogAddr& address) const;
    bool IsSinglePartyEntity(const TQVEntity& entity) const;
    bool HasPartyEntity(const TQVEntity& entity) const;
    bool HasSameParties(const TIMChatPartyAddressDynArray& parties) const;

    // Every transcript line since the session attached (for the history
    // file), however many the window still shows.
    const QStringList& TranscriptLines() const { return FTranscriptLines; }
    QTextEdit* Transcript() const { return FTerminalText; }
    QPlainTextEdit* Input() const { return FInputLines; }
    QPushButton* SendButton() const { return FSendButton; }

    void btnSendClick();
    void UpdateSendButton();
    // The tab's caption (the title) and the window's: the title alone while
    // docked, else "Chat with %s" / "IM with %s" with the titles of the
    // windows docked into it (except a leaving one).
    void BuildCaption(const TChatForm* leaving = nullptr);
    void SavePlacement();
    void ApplyAppearance();
    // The transcript control made anew with its content.
    void RecreateTranscript();

    // ---- tabs and docking ----
    TChatDockPages* DockPages() const { return FDockPages; }
    QWidget* DockHandle() const { return FDockHandle; }
    // The window this one is docked into; null while floating.
    TChatForm* Host() const { return FHost; }
    // The windows docked into this one, in tab order.
    QList<TChatForm*> DockedWindows() const;
    // Takes the dragged window only when it is another window of this kind,
    // this one floats and the dragged one is not docked here already.
    bool DockPagesGetSiteInfo(const TChatForm* dragged) const;
    void DockPagesDockDrop(TChatForm* dropped);
    void DockPagesUnDock(TChatForm* leaving);
    void DockPagesChange(int index);
    void DockPagesDrawTab(QPainter& painter, int index, const QRect& rect, bool selected);
    void FormEndDock(TChatForm* target);
    void UpdateDockLayout(const TChatForm* leaving);
    // The floating window of this kind under the global point that would
    // take this one; null for none.
    TChatForm* DockTargetAt(const QPoint& global) const;
    // The handle's drag ended at the global point: docks into the window
    // there, or leaves the host when dropped outside it.
    void DockHandleDropped(const QPoint& global);
    // The active window with this one's tab shown.
    bool IsShownActive() const;
    // The window shown for this one: its host while docked.
    QWidget* ShownWindow();

    // ---- flashing tabs ----
    void StartFlashing(TChatForm* window);
    void StopFlashing(TChatForm* window);
    void FlashTimerTimer();
    bool IsFlashing(const TChatForm* window) const;
    QTimer* FlashTimer() const { return FFlashTimer; }

    // ---- presence ----
    void UpdatePresence();
    // The presence picture the window's tab shows; -1 for none.
    int TabPresence() const;
    int OwnImageIndex() const { return FOwnImageIndex; }

    // ---- the editors' context menu and links ----
    QMenu* Popup() const { return FPopup; }
    // Before the menu opens on the editor: Paste only for an editable one.
    void PopupPopup(QWidget* editor);
    void miCopyClick();
    void miPasteClick();
    void miClearClick();
    void miSelectAllClick();
    // A double click at the transcript's viewport point: opens the link
    // there; false when there is none or it may not be opened.
    bool OpenLinkAt(const QPoint& point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend TChatForm* CreateChatWindow(TIMChat&, const TGUID&, TChatForm::TSender);
    friend TChatForm* CreateIMWindow(TIMChat&, const TLogAddr&, TChatForm::TSender);
    friend TChatForm* CreateGroupIMWindow(TIMChat&, const QString&, const TIMChatPartyAddressDynArray&,
                                          TChatForm::TSender);

    void RestorePlacement();
    void ConfigureTranscript(QTextEdit* transcript);
    void InputLinesChange();
    void Retranslate();
    void OnNotify(uint32_t id, intptr_t param, void* data);
    // The editor the menu acts on: the focused one, else the one it opened on.
    QWidget* MenuEditor() const;
    bool HandleDockHandleEvent(QEvent* event);
    void AddDockedPage(TChatForm* window);
    TChatForm* WindowOfPage(int index) const;
    void InsertParagraphs(const QStringList& lines, bool header, bool bold);
    void DropOldestParagraphs();
    void PopupFailure(const QString& text);
    QString PlacementName() const;

    TIMChat& FEngine;
    uint8_t FKind;
    bool FActive = false;
    QString FKey;
    TGUID FSessionGuid{};
    TSender FSender;
    QString FGroupTitle;
    TIMChatPartyAddressDynArray FParties;
    TDateTime FLastKeyTime = 0;
    int FInputLimit = IMInputLimit;
    bool FCascaded = false;
    QRect FCascadedRect;
    QStringList FTranscriptLines;

    TChatDockPages* FDockPages = nullptr;
    QWidget* FOwnSheet = nullptr;
    QWidget* FDockHandle = nullptr;
    QPointer<TChatForm> FHost;
    QRect FFloatingGeometry;
    QPoint FHandlePressed;
    bool FHandleDragging = false;
    QTimer* FFlashTimer = nullptr;
    QList<QPointer<TChatForm>> FFlashingTabs;
    int FFlashPhase = 0;
    int FOwnImageIndex = -1;
    QMenu* FPopup = nullptr;
    QAction* FCopy = nullptr;
    QAction* FPaste = nullptr;
    QAction* FClear = nullptr;
    QAction* FSelectAll = nullptr;
    QPointer<QWidget> FMenuEditor;

    QFrame* FMainPanel = nullptr;
    QSplitter* FSplitter = nullptr;
    QTextEdit* FTerminalText = nullptr;
    QWidget* FInputLinesPanel = nullptr;
    QPlainTextEdit* FInputLines = nullptr;
    QPushButton* FSendButton = nullptr;
};

// New windows, not registered yet. A chat window names its party after
// the session; an IM window after the address's display text ("Unknown
// user" when empty); a group window has a title of its own.
TChatForm* CreateChatWindow(TIMChat& engine, const TGUID& sessionGuid, TChatForm::TSender sender);
TChatForm* CreateIMWindow(TIMChat& engine, const TLogAddr& address, TChatForm::TSender sender);
TChatForm* CreateGroupIMWindow(TIMChat& engine, const QString& title, const TIMChatPartyAddressDynArray& parties,
                               TChatForm::TSender sender);
