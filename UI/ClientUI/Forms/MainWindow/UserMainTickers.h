#pragma once

// The tickers below the main window's lists: the missed calls since the
// user last looked at the call log, and the new voice messages. Each
// ticker shows only while it has something to tell; the panel holding
// them shows while either does. TUserMainTickers builds the children of
// the three panels; the main window calls its updates from its
// notification handlers and answers the clicks. User-interface thread.

#include "INeighbourVoicemail.h"

#include <QString>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QWidget;
class THyperStaticText;
class TMediaPlayer;
class TQuickVoiceMail;
class TUserMainPaintBox;

// "1 missed call", "%d missed calls".
QString MissedCallsTickerText(int count);
// Nothing for 0, "You have a new voice message", "You have %d new voice
// messages".
QString VoiceMailTickerText(int count);

class TUserMainTickers final
{
public:
    // The panels: TickerPanel holding MissedCallsTickerPanel (32 pixels)
    // and VMTickerPanel (62, 31 while its quick-access line is collapsed);
    // the quick-access line plays in the player, which stays the caller's.
    TUserMainTickers(QWidget* tickerPanel, QWidget* missedPanel, QWidget* voiceMailPanel,
                     std::function<IVoicemailServices&()> services = VoicemailServices,
                     TMediaPlayer* player = nullptr);
    ~TUserMainTickers();

    std::function<void()> OnShowCallLog;
    std::function<void()> OnDismissMissedCalls;
    std::function<void()> OnShowVoiceMail;

    void UpdateMissedCallsTicker(int count);
    void UpdateVoiceMailTicker(int count);

    QWidget* TickerPanel() const { return FTicker; }
    QWidget* MissedCallsPanel() const { return FMissed; }
    QWidget* VoiceMailPanel() const { return FVoiceMail; }
    THyperStaticText* MissedCallsText() const { return FMissedText; }
    THyperStaticText* DismissText() const { return FDismissText; }
    THyperStaticText* VoiceMailText() const { return FVoiceMailText; }
    TQuickVoiceMail& QuickVoiceMail() const { return *FQuick; }

private:
    // The panel's height is the sum of the shown tickers'.
    void UpdateTickers();

    QWidget* FTicker;
    QWidget* FMissed;
    QWidget* FVoiceMail;
    TUserMainPaintBox* FMissedImage = nullptr;
    THyperStaticText* FMissedText = nullptr;
    THyperStaticText* FDismissText = nullptr;
    QFrame* FMissedBevel = nullptr;
    THyperStaticText* FVoiceMailText = nullptr;
    int FMissedCount = 0;
    int FVoiceMailCount = 0;
    std::unique_ptr<TQuickVoiceMail> FQuick;
};
