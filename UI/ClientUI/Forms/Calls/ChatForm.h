#pragma once

// The one window class for chats (kind 0, one chat session, found by its
// GUID) and instant messages (kind 1, one party or a fixed list of them):
// a read-only transcript of "says" lines above an input with a Send
// button. The engine (IMChat.h) creates, registers and finds the windows;
// a window reaches it for the placement test and its sending. The
// transcript shows at most TranscriptLimit characters, dropping the oldest
// paragraphs; the window keeps every line for the history file.
// User-interface thread only.

#include "IMChat.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QFrame;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTextEdit;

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
    // The placement as the window caption shows it.
    void BuildCaption();
    void SavePlacement();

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
    void ApplyAppearance();
    void InputLinesChange();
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
