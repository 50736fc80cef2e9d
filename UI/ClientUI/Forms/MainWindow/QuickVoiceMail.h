#pragma once

// The voice-mail ticker's quick-access line: the current new message
// (caller and time, its urgent or private flag), stepping to the previous
// and next new message, playing it in the main window's media player, and
// a popup to play, stop, step, keep, delete, add the caller to the address
// book and call back, all without the voicemail window. The line shows
// only while expanded. User-interface thread.

#include "INeighbourVoicemail.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class TMediaPlayer;
class THyperStaticText;
class TUserMainPaintBox;

class TQuickVoiceMail final : public QObject
{
    Q_OBJECT

public:
    // Its widgets go on the voice-mail ticker's panel; the ticker's text
    // gets the popup and the current message as its hint.
    TQuickVoiceMail(QWidget* panel, THyperStaticText* tickerText, std::function<IVoicemailServices&()> services,
                    TMediaPlayer* player);
    ~TQuickVoiceMail() override;

    // The panel's height changed (expanded or collapsed).
    std::function<void()> OnHeightChanged;
    std::function<void(const QString& name, const QString& number)> OnAddToAddressBook;
    // The dial dialog for a call to the address, at the screen point.
    std::function<void(const QString& address, const QPoint& at)> OnCallBack;
    // An error's text for the user (an error dialog unless set).
    std::function<void(const QString& text)> OnError;

    // 62 pixels expanded, 31 collapsed.
    int PanelHeight() const;
    bool Expanded() const { return FExpanded; }
    TVoiceMessageKey Current() const { return FCurrent; }
    const TVoiceMessageSummary& Summary() const { return FSummary; }

    void Update();
    // +1 to the previous (older) message, -1 to the next.
    void Step(int delta);
    void Stop();
    void ToggleList();
    void Play();
    void Delete();
    void Save();
    void AddToAddressBook();
    void CallBack();
    // The player's notice: playing shows the pause sign, anything else stops.
    void PlayerNotify();
    // The one-second tick: a player that ended by itself still holds its file.
    void Tick();
    // Hides the caller items the current message cannot use.
    void PreparePopup();

    QMenu* Popup() const { return FPopup; }
    QAction* ActPlay() const { return FPlay; }
    QAction* ActStop() const { return FStop; }
    QAction* ActPrev() const { return FPrev; }
    QAction* ActNext() const { return FNext; }
    QAction* ActSave() const { return FSave; }
    QAction* ActDelete() const { return FDelete; }
    QAction* ActAddToAddressBook() const { return FAddToAddressBook; }
    QAction* ActCallback() const { return FCallback; }
    THyperStaticText* ShowListText() const { return FShowList; }
    THyperStaticText* MessageText() const { return FMessage; }
    THyperStaticText* PrevText() const { return FPrevText; }
    THyperStaticText* NextText() const { return FNextText; }
    THyperStaticText* PlayText() const { return FPlayText; }

private:
    bool Playing() const;
    void ShowError(const QString& text);
    void CopySummary();

    QWidget* FPanel;
    THyperStaticText* FTickerText;
    std::function<IVoicemailServices&()> FServices;
    TMediaPlayer* FPlayer;
    bool FExpanded = false;
    TVoiceMessageKey FCurrent = 0;
    bool FHasCurrent = false;
    TVoiceMessageSummary FSummary;

    THyperStaticText* FShowList = nullptr;
    TUserMainPaintBox* FTypeBox = nullptr;
    THyperStaticText* FMessage = nullptr;
    THyperStaticText* FPrevText = nullptr;
    THyperStaticText* FNextText = nullptr;
    THyperStaticText* FPlayText = nullptr;
    QMenu* FPopup = nullptr;
    QAction* FPlay = nullptr;
    QAction* FStop = nullptr;
    QAction* FPrev = nullptr;
    QAction* FNext = nullptr;
    QAction* FSave = nullptr;
    QAction* FDelete = nullptr;
    QAction* FAddToAddressBook = nullptr;
    QAction* FCallback = nullptr;
};
