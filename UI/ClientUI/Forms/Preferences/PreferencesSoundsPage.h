#pragma once

// "Sounds": the grid of the eight event sounds over its own copy of them
// (TUserSoundsMediator; section "SoundsPreferences"), with "Default",
// which gives the current sound the default beep back (so does Delete in
// the file column), and "&Play", which tries the current sound on the
// media player and reads "Stop" while it plays (a timer looks every
// 500 ms whether it still does).
//
// The close notification closes an open file dialog. User-interface
// thread only.

#include "KovrinGrid.h"
#include "PreferencesPage.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>

class QPushButton;
class QTimer;
class TMediaPlayer;
class TUserSound;
class TUserSoundsMediator;

class TPreferencesSoundsPage final : public QObject, public TPreferencesPage
{
public:
    TPreferencesSoundsPage(TPreferencesDialogState& state, QWidget* page);
    ~TPreferencesSoundsPage() override;

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    void UpdateControls() override;

    TUserSoundsMediator& Mediator() const { return *FMediator; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The sound of the grid's current row, null without one.
    TUserSound* CurrentSound() const;
    void bPlayClick();
    void bDefaultClick();
    void PlayTimerTick();
    // The columns fitted to the grid's width, the rows to the wrapping.
    void LayoutGrid();
    void OnNotify(uint32_t id, intptr_t parameter, void* data);

    std::unique_ptr<TUserSoundsMediator> FMediator;
    TKovrinGrid* SoundsGrid = nullptr;
    QPointer<TKovrinGrid> FGrid;
    QPushButton* bDefault = nullptr;
    QPushButton* bPlay = nullptr;
    TMediaPlayer* MediaPlayer = nullptr;
    QTimer* PlayTimer = nullptr;
};
